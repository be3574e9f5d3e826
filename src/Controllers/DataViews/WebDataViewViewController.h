#pragma once

#include "Controllers/DataViews/DataViewViewController.h"
#include "Platform/UI/ProgressView.h"
#include "Platform/UI/WebView.h"

#include <QUrl>
#include <optional>

namespace player {

// The web page whose address one field of the current record holds, over the
// content area with a thin progress bar along its top. Loads once the network
// is there; back walks the page's history before it leaves the screen. Links
// of the app's own scheme work only from the app's own pages.
class WebDataViewViewController : public DataViewViewController, private platform::WebViewDelegate {
public:
    static constexpr double progressBarHeight = 2.5;

    WebDataViewViewController(std::shared_ptr<DataView> dataView, std::shared_ptr<DataViewSection> section);
    ~WebDataViewViewController() override;

    std::shared_ptr<WebDataView> webDataView() const;
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<platform::ProgressView>& progressView() const { return progressView_; }

    // The web address a field's text names, trimmed: an http or https address
    // (the scheme in any case), or a bare address taken as https. None for
    // another scheme or what is not a web address.
    static std::optional<QUrl> address(const QString& fieldText);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void handle(const std::shared_ptr<Action>& action) override;

private:
    bool webViewShouldStartLoad(platform::WebView&, const QUrl& url, platform::WebNavigationType,
                                bool isMainFrame) override;
    void webViewDidProgress(platform::WebView&, double fraction) override;
    void webViewDidFinishLoad(platform::WebView&) override;
    // Loads now when online, else as soon as the network comes back.
    void loadWhenReachable(const QUrl& url);

    std::shared_ptr<platform::WebView> webView_ = std::make_shared<platform::WebView>();
    std::shared_ptr<platform::ProgressView> progressView_ = std::make_shared<platform::ProgressView>();
    std::optional<QUrl> waiting_;
};

} // namespace player
