#pragma once

#include "Managers/WebProtocolManager.h"
#include "Platform/UI/WebViewProgressView.h"
#include "Platform/UI/WebView.h"

#include <memory>

namespace player {

// The page of a screen that shows one web page over its content area, with a
// thin progress bar along its top; navigations follow the app's own rules.
class WebPageScreen : public platform::WebViewDelegate {
public:
    static constexpr double progressBarHeight = 2.5;

    WebPageScreen();
    ~WebPageScreen() override;
    WebPageScreen(const WebPageScreen&) = delete;
    WebPageScreen& operator=(const WebPageScreen&) = delete;

    const std::shared_ptr<platform::WebView>& webView() const { return webView_; }
    const std::shared_ptr<platform::WebViewProgressView>& progressView() const { return progressView_; }

protected:
    // Lays the page over `content`, the bar along its top; without content the
    // two are only added to `root`.
    void installPage(platform::View& root, platform::View* content);
    // Loads an address the app names: the pages of its origin, and of the
    // origins its server's redirects of this load lead to, become the app's
    // own in this screen, so that they may use the app's links. Those of an
    // earlier such load are not any more.
    void loadAppPage(const QUrl& url);
    // One step back in the page's own history; false when it has none.
    bool goBackInPage();

    bool webViewShouldStartLoad(platform::WebView&, const QUrl& url, platform::WebNavigationType type,
                                bool isMainFrame, const std::optional<QUrl>& initiator) override;
    // The app's, when it may use the position and has one.
    void webViewRequestPosition(platform::WebView&, PositionAnswer answer) override;
    void webViewDidStartLoad(platform::WebView&) override;
    void webViewDidProgress(platform::WebView&, double fraction) override;
    void webViewDidFinishLoad(platform::WebView&) override;
    // The page stays blank and the bar goes until another load starts.
    void webViewDidFailLoad(platform::WebView&, const QString& errorDescription) override;

    std::shared_ptr<platform::WebView> webView_ = std::make_shared<platform::WebView>();

private:
    // Follows the app's own load through its redirects; every other navigation ends it.
    void followAppLoad(const QUrl& url, platform::WebNavigationType type);

    WebProtocolManager::AppOrigins appOrigins_;
    // Where the app's latest load stands: asked for, its navigation under way
    // (the server's redirects are its own), or over.
    enum class AppLoad { over, asked, underWay };
    AppLoad appLoad_ = AppLoad::over;
    QUrl appLoadUrl_;
    std::shared_ptr<platform::WebViewProgressView> progressView_ = std::make_shared<platform::WebViewProgressView>();
};

} // namespace player
