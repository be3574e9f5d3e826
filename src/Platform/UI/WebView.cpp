#include "Platform/UI/WebView.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/Logger.h"
#include "Platform/Foundation/QtWorkarounds.h"
#include "Platform/Services/UrlOpener.h"
#include "Platform/UI/ColorChooser.h"
#include "Platform/UI/FileChooser.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/NativePageWindow.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/UI/Painter.h"
#include "Platform/UI/WebEngineLoader.h"
#include "Platform/UI/Window.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <vector>

namespace platform {

namespace {

// An address as the log shows it: no query, fragment or credentials, which may hold a page's tokens.
QString loggedAddress(const QUrl& url)
{
    return url.toString(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
}

// Never destroyed: views kept by process-wide registries unregister while the
// process ends, after every function-local static has gone.
std::vector<WebView*>& liveViews()
{
    static auto* views = new std::vector<WebView*>;
    return *views;
}

// How many calls from the engine into web views are under way on the stack.
int engineCalls = 0;

// The native windows of views that went while the engine was waiting inside
// their pages, hidden until it has left. Never destroyed, as liveViews().
std::vector<std::unique_ptr<NativePageWindow>>& leavingWindows()
{
    static auto* windows = new std::vector<std::unique_ptr<NativePageWindow>>;
    return *windows;
}

} // namespace

// A call from the engine may lead the delegate to take the view down (a link
// into the app that opens another screen): the view lives until the call has
// returned, and its page, which the engine is still inside, goes after that.
class WebView::EngineCall {
public:
    explicit EngineCall(WebView* view) : self_(view ? view->weak_from_this().lock() : nullptr) { ++engineCalls; }
    ~EngineCall()
    {
        // The view's last owner may be this call: the view ends while the call still counts.
        self_.reset();
        --engineCalls;
    }
    EngineCall(const EngineCall&) = delete;
    EngineCall& operator=(const EngineCall&) = delete;

private:
    std::shared_ptr<View> self_;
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
    // A script waiting for its dialog gets a cancel, and its alert goes.
    WebPageBackend* p = page();
    if (p)
        p->detachClient();
    if (*openDialogs_ > 0)
        uiDelegate().webViewDidClose(*this);
    // Its pickers go with it, not over the next screen.
    for (const auto& close : std::exchange(pickers_, {}))
        close();
    NativePageWindow* going = pageWindow_.get();
    // A web page can't be taken down once the application is gone (a screen kept
    // by a process-wide registry): the process is ending, so it is left be.
    if (!QCoreApplication::instance()) {
        (void)pageWindow_.release();
    } else if (going && p && p->afterWaits([going] {
                   std::erase_if(leavingWindows(), [going](const auto& w) { return w.get() == going; });
               })) {
        // The engine waits inside the page, answered or not, until its nested
        // loop has returned: the page goes only after that.
        pageWindow_->hide();
        leavingWindows().push_back(std::move(pageWindow_));
    } else if (engineCalls > 0 && going) {
        // The engine is inside this page: it goes once the engine's call has returned.
        pageWindow_->hide();
        DispatchQueue::main().async([later = std::shared_ptr<NativePageWindow>(std::move(pageWindow_))] {});
    } else {
        pageWindow_.reset();
    }
}

WebPageBackend* WebView::ensurePage()
{
    if (native_)
        return page_;
    WebEngineBackend* engine = WebEngineLoader::sharedInstance().engine();
    if (!engine)
        return nullptr;
    {
        const WebEngineLoader::StartingEngine starting;
        page_ = engine->makePage(*this, acceptsAllCookies_, javaScriptEnabled_);
    }
    page_->setReadableFolder(resolvedReadableFolder_);
    native_ = page_->widget();
    pageWindow_ = std::make_unique<NativePageWindow>(weak_from_this(), native_);
    placeNativeView();
    return page_;
}

WebPageBackend* WebView::page() const
{
    return native_ ? page_ : nullptr;
}

// As a load the engine failed: the view shows no page.
void WebView::failWithoutEngine()
{
    loading_ = false;
    pendingUrl_ = QUrl();
    std::weak_ptr<View> self = weak_from_this();
    DispatchQueue::main().async([self] {
        auto view = std::static_pointer_cast<WebView>(self.lock());
        if (view && view->delegate_)
            view->delegate_->webViewDidFailLoad(*view, QStringLiteral("The web engine is not available"));
    });
}

bool WebView::pageShouldStartLoad(const QUrl& url, WebNavigationType type, bool isMainFrame,
                                  const std::optional<QUrl>& initiator)
{
    const EngineCall call(this);
    const bool accepted = !delegate_ || delegate_->webViewShouldStartLoad(*this, url, type, isMainFrame, initiator);
    if (!accepted && isMainFrame)
        refused_ = url;
    return accepted;
}

bool WebView::pageDecidesWithInitiator(const QUrl& url)
{
    const EngineCall call(this);
    return delegate_ && delegate_->webViewNeedsInitiator(*this, url);
}

void WebView::pageDidStartLoad()
{
    const EngineCall call(this);
    loading_ = true;
    if (delegate_)
        delegate_->webViewDidStartLoad(*this);
}

void WebView::pageDidProgress(int percent)
{
    const EngineCall call(this);
    if (delegate_)
        delegate_->webViewDidProgress(*this, std::clamp(percent, 0, 100) / 100.0);
}

void WebView::pageDidFinishLoad()
{
    const EngineCall call(this);
    loading_ = false;
    if (delegate_)
        delegate_->webViewDidFinishLoad(*this);
}

void WebView::pageDidPaint()
{
    if (pageWindow_)
        pageWindow_->pageDidPaint();
}

void WebView::pageDidStopLoad(const QUrl& url, const std::optional<QString>& error)
{
    const EngineCall call(this);
    loading_ = false;
    // A navigation the delegate refused is its own decision, not a failure.
    if (!refused_.isEmpty() && url == refused_)
        return;
    if (delegate_ && error)
        delegate_->webViewDidFailLoad(*this, *error);
}

void WebView::pageDidLogConsoleMessage(const QString& message, const QUrl& source, int line)
{
    // Pages print addresses with their queries (a checkout's tokens): none reach the log.
    static const QRegularExpression query(QStringLiteral(R"(([a-zA-Z][a-zA-Z0-9+.-]*://[^\s?#'"]*)[?#][^\s'"]*)"));
    QString text = message;
    text.replace(query, QStringLiteral("\\1"));
    LOG_DEBUG(QStringLiteral("js: ") + text + QStringLiteral(" (")
              + loggedAddress(source) + u':'
              + QString::number(line) + u')');
}

void WebView::pageDidRefuseFile(const QUrl& url)
{
    logRefusedFile(url);
}

void WebView::logRefusedFile(const QUrl& url)
{
    LOG_WARNING(QStringLiteral("A page asked for a local file outside its folder; it was refused: ")
                + url.toString(QUrl::PreferLocalFile | QUrl::RemoveQuery | QUrl::RemoveFragment));
}

void WebView::logUnownedDownload(const QUrl& url)
{
    LOG_INFO(QStringLiteral("A download came after its page had gone; it was refused: ")
             + loggedAddress(url));
}

void WebView::logUnreadDownload(const QUrl& url)
{
    static std::atomic<bool> said{false};
    if (qtworkarounds::firstTime(said))
        LOG_WARNING(QStringLiteral("Qt is not as the player reads it: a download's page could not be read, so downloads "
                                   "are refused whose page cannot be read; the first: ")
                    + loggedAddress(url));
}

void WebView::pageDidRequestDownload(const QUrl& url, bool tapped, bool afterTap)
{
    // A phone's web view keeps no downloads: a web address the user tapped
    // for goes to the desktop's browser. Frames, scripts and timers get none.
    const QString address = loggedAddress(url);
    const QString scheme = url.scheme().toLower();
    const bool shown = window() && !isHidden();
    if (scheme != QStringLiteral("http") && scheme != QStringLiteral("https")) {
        LOG_WARNING(QStringLiteral("A page's download was not kept: ") + address);
        if (shown && (tapped || afterTap))
            tellRefusedDownload();
        return;
    }
    if (!tapped || !shown) {
        LOG_WARNING(QStringLiteral("A page's download that no tap of the user asked for was not kept: ") + address);
        if (shown && afterTap)
            tellRefusedDownload();
        return;
    }
    LOG_INFO(QStringLiteral("A page's download was handed to the desktop: ") + address);
    const EngineCall call(this);
    uiDelegate().webViewOpenExternally(*this, url);
}

void WebView::tellRefusedDownload()
{
    // The user can't tell a refusal from a broken button; a page that keeps
    // asking still gets one word.
    const QUrl page = url().adjusted(QUrl::RemoveFragment);
    if (toldRefusalAt_ == page)
        return;
    toldRefusalAt_ = page;
    const EngineCall call(this);
    uiDelegate().webViewDidRefuseDownload(*this);
}

void WebView::pageDidHandOff(const QUrl& url, bool fromFrame)
{
    // The scheme tells enough: the rest may be a number or an address.
    LOG_INFO(QStringLiteral("A %1 handed a %2: address to the desktop")
                 .arg(fromFrame ? QStringLiteral("frame inside a page") : QStringLiteral("page"), url.scheme()));
    const EngineCall call(this);
    uiDelegate().webViewOpenExternally(*this, url);
}

void WebView::pageDidRefuseCertificate(const QUrl& url, const QString& description)
{
    LOG_WARNING(QStringLiteral("A page's certificate was refused for ") + url.host() + QStringLiteral(": ") + description);
}

void WebView::pageAskUser(PageDialogKind kind, const QUrl& origin, const QString& message,
                          const QString& defaultText, std::function<void(bool, const QString&)> answer)
{
    // A page out of sight gets its answer at once: OK for an alert, a cancel otherwise.
    if (!dynamic_cast<Window*>(window()) || isHidden()) {
        DispatchQueue::main().async([answer, ok = kind == PageDialogKind::alert] { answer(ok, QString()); });
        return;
    }
    ++*openDialogs_;
    auto answered = std::make_shared<bool>(false);
    const EngineCall call(this);
    // The answer reaches the page as it is given, not later: whatever the
    // choice sets going next (a push's link shown in its turn) may take the
    // page down. Only one given inside this call waits for it to return.
    auto asking = std::make_shared<bool>(true);
    uiDelegate().webViewRunDialog(*this, kind, origin, message, defaultText,
                                  [answer, answered, asking, open = openDialogs_](bool ok, const QString& text) {
                                      if (std::exchange(*answered, true))
                                          return;
                                      --*open;
                                      if (*asking)
                                          DispatchQueue::main().async([answer, ok, text] { answer(ok, text); });
                                      else
                                          answer(ok, text);
                                  });
    *asking = false;
}

void WebView::pageAskCredentials(const QUrl& url, const QString& realm,
                                 std::function<void(bool, const QString&, const QString&)> answer)
{
    // A page out of sight is given none: it shows what the server answers without them.
    if (!dynamic_cast<Window*>(window()) || isHidden()) {
        DispatchQueue::main().async([answer] { answer(false, QString(), QString()); });
        return;
    }
    ++*openDialogs_;
    auto answered = std::make_shared<bool>(false);
    const EngineCall call(this);
    auto asking = std::make_shared<bool>(true);
    uiDelegate().webViewAskCredentials(
        *this, url, realm,
        [answer, answered, asking, open = openDialogs_](bool ok, const QString& user, const QString& password) {
            if (std::exchange(*answered, true))
                return;
            --*open;
            if (*asking)
                DispatchQueue::main().async([answer, ok, user, password] { answer(ok, user, password); });
            else
                answer(ok, user, password);
        });
    *asking = false;
}

void WebView::pageChooseFile(const QStringList& acceptedTypes,
                             std::function<void(const std::optional<QString>&)> answer)
{
    // A page out of sight chooses nothing, as it gets no dialog.
    if (!window() || isHidden()) {
        DispatchQueue::main().async([answer] { answer(std::nullopt); });
        return;
    }
    // The page's "accept" as the picker's patterns: ".pdf", "image/png", "image/*".
    const QMimeDatabase types;
    QStringList patterns;
    bool pictures = !acceptedTypes.isEmpty();
    for (const QString& given : acceptedTypes) {
        const QString type = given.trimmed().toLower();
        pictures = pictures && type.startsWith(QStringLiteral("image/"));
        if (type.startsWith(u'.')) {
            patterns << u'*' + type;
        } else if (type.endsWith(QStringLiteral("/*"))) {
            for (const QMimeType& known : types.allMimeTypes())
                if (known.name().startsWith(type.chopped(1)))
                    patterns << known.globPatterns();
        } else if (const QMimeType known = types.mimeTypeForName(type); known.isValid()) {
            patterns << known.globPatterns();
        }
    }
    patterns.removeDuplicates();
    QStringList filters;
    if (!patterns.isEmpty())
        filters << (pictures ? QStringLiteral("Pictures (%1)") : QStringLiteral("Files the page takes (%1)"))
                       .arg(patterns.join(u' '));
    filters << QStringLiteral("All Files (*)");
    pickers_.push_back(FileChooser::choose(pictures ? QStringLiteral("Choose a Picture") : QStringLiteral("Choose a Document"),
                                           filters, [answer](const std::optional<QString>& path) { answer(path); }));
}

void WebView::pageChooseColor(const QColor& initial, std::function<void(const std::optional<QColor>&)> answer)
{
    // A page out of sight chooses nothing, as it gets no dialog.
    if (!window() || isHidden()) {
        DispatchQueue::main().async([answer] { answer(std::nullopt); });
        return;
    }
    pickers_.push_back(ColorChooser::choose(initial, [answer](const std::optional<QColor>& colour) { answer(colour); }));
}

void WebView::pageAskPosition(std::function<void(const std::optional<Location>&, bool)> answer)
{
    const auto answerLater = [answer](const std::optional<Location>& location, bool refused) {
        DispatchQueue::main().async([answer, location, refused] { answer(location, refused); });
    };
    const EngineCall call(this);
    if (!delegate_) {
        answerLater(std::nullopt, true);
        return;
    }
    delegate_->webViewRequestPosition(*this, answerLater);
}

namespace {
WebViewUIDelegate* defaultUIDelegate = nullptr;
} // namespace

void WebViewUIDelegate::webViewOpenExternally(WebView&, const QUrl& url)
{
    UrlOpener::shared().openUrl(url);
}

WebViewUIDelegate& WebView::uiDelegate() const
{
    // Never destroyed: views kept by process-wide registries go after every static.
    static auto* showsNothing = new WebViewUIDelegate;
    if (uiDelegate_)
        return *uiDelegate_;
    return defaultUIDelegate ? *defaultUIDelegate : *showsNothing;
}

bool WebView::takeUserTap()
{
    WebPageBackend* p = page();
    return p && p->takeUserTap();
}

void WebView::setDefaultUIDelegate(WebViewUIDelegate* delegate)
{
    defaultUIDelegate = delegate;
}

void WebView::setReadableFolder(const QString& folder)
{
    readableFolder_ = folder;
    resolvedReadableFolder_ = folder.isEmpty() ? QString() : QFileInfo(folder).canonicalFilePath();
    if (auto* p = page())
        p->setReadableFolder(resolvedReadableFolder_);
}

void WebView::setJavaScriptEnabled(bool enabled)
{
    javaScriptEnabled_ = enabled;
    if (auto* p = page())
        p->setJavaScriptEnabled(enabled);
}

void WebView::load(const QUrl& url)
{
    pendingUrl_ = url;
    withPage([this, url](WebPageBackend* p) {
        if (p)
            p->load(url);
        else
            failWithoutEngine();
    });
}

void WebView::load(const HttpRequest& request)
{
    pendingUrl_ = request.url;
    withPage([this, request](WebPageBackend* p) {
        if (p)
            p->load(request);
        else
            failWithoutEngine();
    });
}

void WebView::loadHtmlString(const QString& html, const QUrl& baseUrl)
{
    pendingUrl_ = QUrl();
    withPage([this, html, baseUrl](WebPageBackend* p) {
        if (p)
            p->loadHtml(html, baseUrl);
        else
            failWithoutEngine();
    });
}

QUrl WebView::url() const
{
    auto* p = page();
    return p ? p->url() : pendingUrl_;
}

bool WebView::canGoBack() const
{
    auto* p = page();
    return p && p->canGoBack();
}

void WebView::goBack()
{
    if (canGoBack())
        page()->goBack();
}

void WebView::clearHistory()
{
    if (auto* p = page())
        p->clearHistory();
}

void WebView::evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> completion)
{
    withPage([script, completion = std::move(completion)](WebPageBackend* p) mutable {
        if (p && completion)
            p->runJavaScript(script, [completion = std::move(completion)](const QVariant& result) {
                const EngineCall call(nullptr);
                completion(result);
            });
        else if (p)
            p->runJavaScript(script, {});
        // Without a page the script has no result, as one the page could not run.
        else if (completion)
            DispatchQueue::main().async([completion = std::move(completion)] { completion(QVariant()); });
    });
}

void WebView::setDownloadPagesReadableForTesting(bool readable)
{
    if (WebEngineBackend* engine = WebEngineLoader::sharedInstance().engine())
        engine->setDownloadPagesReadableForTesting(readable);
}

void WebView::registerUrlScheme(const QByteArray& scheme)
{
    WebEngineLoader::sharedInstance().addUrlScheme(scheme);
}

namespace {
bool enginePreparing = false;
// The engine's start on the main thread has run, or failed: pages are made at once.
bool engineReady = false;
bool engineStarting = false;
// A view with kept work has been drawn since.
bool pendingDrawn = false;
// How long kept work waits at most for the screen to be drawn and for animations to end.
constexpr int waitForDrawingMs = 500;
constexpr int waitForAnimationsMs = 1500;
} // namespace

void WebView::withPage(std::function<void(WebPageBackend*)> work)
{
    // Offscreen runs show no page to anyone: nothing is drawn that could wait.
    if (native_ || engineReady || !NativeViewHost::hasAny()) {
        work(ensurePage());
        return;
    }
    pending_.push_back(std::move(work));
    startEngineSoon();
}

void WebView::runPendingWork()
{
    if (pending_.empty())
        return;
    auto work = std::move(pending_);
    pending_.clear();
    WebPageBackend* p = ensurePage();
    for (auto& w : work)
        w(p);
}

void WebView::runAllPendingWork()
{
    // The work may make or end other views.
    const std::vector<WebView*> views = liveViews();
    for (WebView* v : views)
        if (std::find(liveViews().begin(), liveViews().end(), v) != liveViews().end())
            v->runPendingWork();
}

void WebView::startEngineSoon()
{
    if (engineStarting)
        return;
    engineStarting = true;
    pendingDrawn = false;
    preloadEngine();
    auto* poll = new QTimer;
    poll->setInterval(10);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(poll, &QTimer::timeout, poll, [poll, waited] {
        const qint64 ms = waited.elapsed();
        if (WebEngineLoader::sharedInstance().isPreloading() || (!pendingDrawn && ms < waitForDrawingMs)
            || (Animator::runningCount() > 0 && ms < waitForAnimationsMs))
            return;
        poll->deleteLater();
        // Two waits of the main loop rather than one long one: the library, then the first page.
        WebEngineLoader::sharedInstance().engine();
        QTimer::singleShot(0, [] {
            engineReady = true;
            engineStarting = false;
            runAllPendingWork();
        });
    });
    poll->start();
}

void WebView::prepareEngineWhenIdle()
{
    // Offscreen runs show no page to anyone: they keep their start as it is.
    if (enginePreparing || !NativeViewHost::hasAny())
        return;
    enginePreparing = true;
    // Checked now and then until nothing moves on screen and no work runs behind it.
    auto* poll = new QTimer;
    poll->setInterval(100);
    QObject::connect(poll, &QTimer::timeout, poll, [poll] {
        if (Animator::runningCount() > 0 || DispatchQueue::backgroundWorkCount() > 0
            || WebEngineLoader::sharedInstance().isPreloading())
            return;
        poll->deleteLater();
        // Two short waits of the main loop rather than one long one: the library, then its first page.
        WebEngineBackend* engine = WebEngineLoader::sharedInstance().engine();
        QTimer::singleShot(0, [engine] {
            if (engine && !engineReady) {
                const WebEngineLoader::StartingEngine starting;
                engine->warmUp();
            }
            engineReady = true;
            runAllPendingWork();
        });
    });
    poll->start();
}

void WebView::preloadEngine()
{
    if (NativeViewHost::hasAny())
        WebEngineLoader::sharedInstance().preload();
}

bool WebView::isEngineReady()
{
    return engineReady;
}

void WebView::nativeHostsChanged()
{
    for (WebView* v : liveViews())
        v->placeNativeView();
}

void WebView::placeNativeView()
{
    if (!native_ || !pageWindow_)
        return;
    View* win = window();
    QWidget* host = NativeViewHost::widget(win);
    if (!host || isHidden()) {
        pageWindow_->hide();
        return;
    }
    const double scale = NativeViewHost::scale(win);
    const Rect r = convertRectTo(bounds(), win);
    const QRect geometry(qRound(r.x() * scale), qRound(r.y() * scale), qRound(r.width() * scale),
                         qRound(r.height() * scale));
    pageWindow_->place(host, geometry);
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
    if (!pending_.empty())
        pendingDrawn = true;
    // Moving a native widget while its host paints would paint again at once.
    if (native_ && NativeViewHost::widget(window())) {
        std::weak_ptr<View> self = weak_from_this();
        DispatchQueue::main().async([self] {
            if (auto view = std::static_pointer_cast<WebView>(self.lock()); view && view->pageWindow_) {
                view->placeNativeView();
                view->pageWindow_->updateOverlay();
            }
        });
    }
}

} // namespace platform
