#pragma once

#include "Controllers/SectionViewController.h"
#include "Model/Section/WebSection.h"
#include "Platform/UI/ProgressView.h"
#include "Platform/UI/WebView.h"

namespace player {

// A web section: its remote page when the device is online, else its unpacked
// web archive, over the whole content area with a thin progress bar on top.
// While shown it takes the back action, which first walks the page's history.
class WebSectionViewController : public SectionViewController, private platform::WebViewDelegate {
public:
    explicit WebSectionViewController(std::shared_ptr<Section> section = nullptr);
    ~WebSectionViewController() override;

    // None when the screen shows no web section.
    std::shared_ptr<WebSection> webSection() const { return std::dynamic_pointer_cast<WebSection>(section); }
    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<platform::ProgressView>& progressView() const { return progressView_; }

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // The page takes care of the keyboard itself.
    void keyboardWillShow(const platform::Notification&) override {}
    void keyboardWillHide(const platform::Notification&) override {}
    void handle(const std::shared_ptr<Action>& action) override;

    // The entry page of an unpacked web archive: the folder named after the
    // archive in lower case without its extension, in the data folder; none
    // when the name would lead out of the data folder.
    static std::optional<QString> archiveEntryPath(const QString& zipName);

private:
    bool webViewShouldStartLoad(platform::WebView&, const QUrl& url, platform::WebNavigationType,
                                bool isMainFrame) override;
    void webViewDidProgress(platform::WebView&, double fraction) override;
    void webViewDidFinishLoad(platform::WebView&) override;

    std::shared_ptr<platform::WebView> webView_ = std::make_shared<platform::WebView>();
    std::shared_ptr<platform::ProgressView> progressView_ = std::make_shared<platform::ProgressView>();
};

} // namespace player
