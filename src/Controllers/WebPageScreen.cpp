/*
 * Shows a web page over a screen's content, with a progress bar, and acts as its own web view's
 * delegate from construction to destruction. loadAppPage records an address and marks the app's
 * load as asked. Each main-frame navigation of this screen's own view, other than an app link,
 * then passes through followAppLoad before WebProtocolManager decides on it with the current
 * appOrigins_. That list only grows through the redirects of that one load. Load events show,
 * advance and hide the bar.
 */
#include "Controllers/WebPageScreen.h"

#include "Managers/LocationManager.h"
#include "Managers/WebProtocolManager.h"
#include "Platform/Foundation/UrlComponents.h"
#include "Platform/UI/Layout/ConstraintMaker.h"

namespace player {

WebPageScreen::WebPageScreen()
{
    // The destructor clears this again, so a view still held through a copy of webView() no longer
    // points at a destroyed screen.
    webView_->setDelegate(this);
}

WebPageScreen::~WebPageScreen()
{
    webView_->setDelegate(nullptr);
}

void WebPageScreen::installPage(platform::View& root, platform::View* content)
{
    root.addSubview(webView_);
    root.addSubview(progressView_);
    // Without content both views stay in root with no constraints.
    if (!content)
        return;
    webView_->makeConstraints([&](platform::ConstraintMaker& make) { make.edges().equalTo(content); });
    progressView_->makeConstraints([&](platform::ConstraintMaker& make) {
        make.left().right().top().equalTo(content);
        make.height().equalTo(progressBarHeight);
    });
}

void WebPageScreen::loadAppPage(const QUrl& url)
{
    // Replaced rather than appended, so the origins of an earlier load drop out.
    appOrigins_ = {url};
    appLoadUrl_ = url;
    appLoad_ = AppLoad::asked;
    webView_->load(url);
}

void WebPageScreen::followAppLoad(const QUrl& url, platform::WebNavigationType type)
{
    const bool redirect = type == platform::WebNavigationType::redirect;
    if (appLoad_ == AppLoad::asked && !redirect && platform::isSameOrigin(url, appLoadUrl_)) {
        appLoad_ = AppLoad::underWay;
        return;
    }
    if (appLoad_ == AppLoad::underWay && redirect) {
        const QString scheme = url.scheme().toLower();
        // Other schemes are left out of the list, but the load stays under way.
        if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
            appOrigins_.push_back(url);
        return;
    }
    appLoad_ = AppLoad::over;
}

bool WebPageScreen::goBackInPage()
{
    if (!webView_->canGoBack())
        return false;
    webView_->goBack();
    return true;
}

bool WebPageScreen::webViewShouldStartLoad(platform::WebView& webView, const QUrl& url, platform::WebNavigationType type,
                                           bool isMainFrame, const std::optional<QUrl>& initiator)
{
    // Tracking runs first, so a redirect's origin is already in appOrigins_ when this very
    // navigation is judged.
    if (isMainFrame && &webView == webView_.get() && !WebProtocolManager::isAppLink(url))
        followAppLoad(url, type);
    return WebProtocolManager::shouldStartLoad(webView, url, type, isMainFrame, initiator, appOrigins_);
}

void WebPageScreen::webViewRequestPosition(platform::WebView&, PositionAnswer answer)
{
    // A fix of its own, as the app's own screens get one: refused only where
    // the app may not use the position.
    LocationManager::sharedInstance().getLocation(
        [answer](const std::optional<platform::Location>& location, const std::optional<LocationServiceError>& error) {
            // Refused is true only when there is no position and the error is an authorization
            // one; any other failure answers with no position and refused false.
            answer(location, !location && error && std::holds_alternative<LocationAuthorizationError>(*error));
        });
}

void WebPageScreen::webViewDidStartLoad(platform::WebView&)
{
    progressView_->setHidden(false);
}

void WebPageScreen::webViewDidProgress(platform::WebView&, double fraction)
{
    progressView_->setProgress(fraction, true);
}

void WebPageScreen::webViewDidFinishLoad(platform::WebView&)
{
    // Set to full without animation; the bar is not hidden here.
    progressView_->setProgress(1.0, false);
}

void WebPageScreen::webViewDidFailLoad(platform::WebView&, const QString&)
{
    progressView_->setHidden(true);
}

} // namespace player
