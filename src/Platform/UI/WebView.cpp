#include "Platform/UI/WebView.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/Painter.h"

#include <QCoreApplication>
#include <QWebEngineCookieStore>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <algorithm>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Never destroyed: views kept by process-wide registries unregister while the
// process ends, after every function-local static has gone.
std::vector<WebView*>& liveViews()
{
    static auto* views = new std::vector<WebView*>;
    return *views;
}

// The engine will not start as root with its sandbox on; the player then runs without it.
void prepareEngine()
{
    static const bool prepared = [] {
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        return true;
    }();
    (void)prepared;
}

std::vector<QByteArray>& registeredSchemes()
{
    static std::vector<QByteArray> schemes;
    return schemes;
}

// The engine asks the delegate about addresses of a registered scheme only
// when a profile serves the scheme; nothing is served, the delegate decides.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

// Pages that keep only the shown site's cookies share one profile, pages that
// take every cookie another, so that the setting of one view leaves the others alone.
QWebEngineProfile* profile(bool acceptsAllCookies)
{
    static QWebEngineProfile* standard = nullptr;
    static QWebEngineProfile* acceptingAll = nullptr;
    QWebEngineProfile*& p = acceptsAllCookies ? acceptingAll : standard;
    if (!p) {
        // Kept for the life of the process, like the pages that may outlive the application object.
        p = new QWebEngineProfile();
        auto* handler = new RefusingSchemeHandler(p);
        for (const QByteArray& scheme : registeredSchemes())
            p->installUrlSchemeHandler(scheme, handler);
        if (!acceptsAllCookies)
            p->cookieStore()->setCookieFilter(
                [](const QWebEngineCookieStore::FilterRequest& request) { return !request.thirdParty; });
    }
    return p;
}

WebNavigationType navigationType(QWebEnginePage::NavigationType type)
{
    switch (type) {
    case QWebEnginePage::NavigationTypeLinkClicked: return WebNavigationType::linkClicked;
    case QWebEnginePage::NavigationTypeFormSubmitted: return WebNavigationType::formSubmitted;
    case QWebEnginePage::NavigationTypeBackForward: return WebNavigationType::backForward;
    case QWebEnginePage::NavigationTypeReload: return WebNavigationType::reload;
    case QWebEnginePage::NavigationTypeRedirect: return WebNavigationType::redirect;
    default: return WebNavigationType::other;
    }
}

} // namespace

// Asks the view's delegate before each navigation.
class WebView::Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, WebView& owner) : QWebEnginePage(profile), owner_(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        WebViewDelegate* d = owner_.delegate();
        const bool accepted = !d || d->webViewShouldStartLoad(owner_, url, navigationType(type), isMainFrame);
        if (!accepted && isMainFrame)
            owner_.refused_ = url;
        return accepted;
    }

private:
    WebView& owner_;
};

WebView::WebView()
{
    setBackgroundColor(Color::white(1));
    liveViews().push_back(this);
}

WebView::~WebView()
{
    auto& views = liveViews();
    views.erase(std::remove(views.begin(), views.end(), this), views.end());
    // A web page can't be taken down once the application is gone (a screen kept
    // by a process-wide registry): the process is ending, so it is left be.
    if (QCoreApplication::instance())
        delete native_.data();
}

void WebView::ensurePage()
{
    if (native_)
        return;
    prepareEngine();
    native_ = new QWebEngineView();
    // A phone's web view has no menu of the browser's own (back, reload, save, view source).
    native_->setContextMenuPolicy(Qt::NoContextMenu);
    auto* page = new Page(profile(acceptsAllCookies_), *this);
    page->setParent(native_);
    native_->setPage(page);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, javaScriptEnabled_);
    QObject::connect(page, &QWebEnginePage::loadStarted, native_, [this] {
        loading_ = true;
        if (delegate_)
            delegate_->webViewDidStartLoad(*this);
    });
    QObject::connect(page, &QWebEnginePage::loadProgress, native_, [this](int percent) {
        if (delegate_)
            delegate_->webViewDidProgress(*this, std::clamp(percent, 0, 100) / 100.0);
    });
    QObject::connect(page, &QWebEnginePage::loadingChanged, native_, [this](const QWebEngineLoadingInfo& info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus: return;
        case QWebEngineLoadingInfo::LoadSucceededStatus:
            loading_ = false;
            if (delegate_)
                delegate_->webViewDidFinishLoad(*this);
            return;
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus:
            loading_ = false;
            // A navigation the delegate refused is its own decision, not a failure.
            if (!refused_.isEmpty() && info.url() == refused_)
                return;
            if (delegate_ && info.status() == QWebEngineLoadingInfo::LoadFailedStatus)
                delegate_->webViewDidFailLoad(*this, info.errorString());
            return;
        }
    });
    placeNativeView();
}

void WebView::setJavaScriptEnabled(bool enabled)
{
    javaScriptEnabled_ = enabled;
    if (native_)
        native_->page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
}

void WebView::load(const QUrl& url)
{
    ensurePage();
    native_->load(url);
}

void WebView::load(const HttpRequest& request)
{
    ensurePage();
    QWebEngineHttpRequest engineRequest(request.url);
    const QByteArray method = request.method.toUpper().toLatin1();
    engineRequest.setMethod(method == "POST" ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
    for (const auto& [name, value] : request.headers)
        engineRequest.setHeader(name, value);
    engineRequest.setPostData(request.body);
    native_->load(engineRequest);
}

void WebView::loadHtmlString(const QString& html, const QUrl& baseUrl)
{
    ensurePage();
    native_->setHtml(html, baseUrl);
}

QUrl WebView::url() const
{
    return native_ ? native_->page()->url() : QUrl();
}

bool WebView::canGoBack() const
{
    return native_ && native_->history()->canGoBack();
}

void WebView::goBack()
{
    if (canGoBack())
        native_->back();
}

void WebView::evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> completion)
{
    ensurePage();
    if (completion)
        native_->page()->runJavaScript(script, [completion](const QVariant& result) { completion(result); });
    else
        native_->page()->runJavaScript(script);
}

void WebView::registerUrlScheme(const QByteArray& scheme)
{
    QWebEngineUrlScheme urlScheme(scheme);
    urlScheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(urlScheme);
    registeredSchemes().push_back(scheme);
}

void WebView::nativeHostsChanged()
{
    for (WebView* v : liveViews())
        v->placeNativeView();
}

void WebView::placeNativeView()
{
    if (!native_)
        return;
    View* win = window();
    QWidget* host = NativeViewHost::widget(win);
    if (!host || isHidden()) {
        native_->hide();
        if (!host && native_->parentWidget())
            native_->setParent(nullptr);
        return;
    }
    if (native_->parentWidget() != host)
        native_->setParent(host);
    const double scale = NativeViewHost::scale(win);
    const Rect r = convertRectTo(bounds(), win);
    const QRect geometry(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale),
                         qRound(r.height() * scale));
    if (native_->geometry() != geometry)
        native_->setGeometry(geometry);
    if (!native_->isVisible())
        native_->show();
}

void WebView::didMoveToWindow()
{
    placeNativeView();
}

void WebView::didChangeHidden()
{
    // A hidden view is not drawn, so drawing can't take the native page away.
    placeNativeView();
}

void WebView::layoutSubviews()
{
    View::layoutSubviews();
    placeNativeView();
}

void WebView::draw(Painter& painter, const Rect& rect)
{
    View::draw(painter, rect);
    // Moving a native widget while its host paints would paint again at once.
    if (native_ && NativeViewHost::widget(window())) {
        std::weak_ptr<View> self = weak_from_this();
        DispatchQueue::main().async([self] {
            if (auto view = std::static_pointer_cast<WebView>(self.lock()))
                view->placeNativeView();
        });
    }
}

} // namespace platform
