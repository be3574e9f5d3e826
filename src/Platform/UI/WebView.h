#pragma once

#include "Platform/Foundation/HttpClient.h"
#include "Platform/UI/View.h"
#include "Platform/UI/WebEngineBackend.h"

#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace platform {

class NativePageWindow;
class WebView;

// `redirect`: the server answered the previous navigation with another address.
enum class WebNavigationType { linkClicked, formSubmitted, backForward, reload, redirect, other };

// Told about the loads of a web view. Not owned: clear the web view's delegate
// before the delegate goes away.
class WebViewDelegate {
public:
    virtual ~WebViewDelegate() = default;
    // Asked before every load, the first one included, for the page and for
    // the frames inside it; false keeps the page as it is. `initiator` is the
    // origin of the document that started the navigation, told for addresses
    // of the registered schemes asked for on a page of the web (none when the
    // app itself loads one, nor on a local page), and for the addresses below;
    // opaqueOrigin() when that document has no origin of its own (a sandboxed
    // or a data: frame). A tapped link that asks for a window of its own
    // (target "_blank") is asked about as a tap on a link of the page and
    // loads in this view; a window a script opens without a tap stays closed.
    virtual bool webViewShouldStartLoad(WebView&, const QUrl&, WebNavigationType, bool isMainFrame,
                                        const std::optional<QUrl>& initiator)
    {
        return true;
    }
    // Whether the delegate needs the initiator to decide about a navigation of
    // the page itself (not a redirect) to this http or https address: it is
    // then asked once the engine requests the address, with the initiator
    // (none for the app's own loads, opaqueOrigin() for a document without an
    // origin).
    virtual bool webViewNeedsInitiator(WebView&, const QUrl&) { return false; }
    // The page's top document asks where the device is, each time its script
    // asks: `answer` once, with the position, or without one whether the page
    // is refused (else the position is not to be had now). Refused by default,
    // as a page always is about notifications, the camera and the microphone,
    // and frames inside a page are about the position.
    using PositionAnswer = std::function<void(const std::optional<Location>& location, bool refused)>;
    virtual void webViewRequestPosition(WebView&, PositionAnswer answer) { answer(std::nullopt, true); }
    virtual void webViewDidStartLoad(WebView&) {}
    // A fraction from 0 to 1 while a page loads.
    virtual void webViewDidProgress(WebView&, double) {}
    virtual void webViewDidFinishLoad(WebView&) {}
    // The page's load failed (not one the delegate refused); the description is the engine's.
    virtual void webViewDidFailLoad(WebView&, const QString& errorDescription) {}
};

// What a page asks of the user, which the app presents: a web view shows no
// UI of its own. Not owned. Asked only while the page is in sight; each
// completion is called once, and one called after the view went does nothing.
class WebViewUIDelegate {
public:
    virtual ~WebViewUIDelegate() = default;
    // A script's alert(), confirm() or prompt() from the document at `origin`
    // waits for `completion`: whether OK was chosen, and the text given. The
    // script waits meanwhile; answered at once here: OK for an alert, a cancel
    // otherwise, as for a page out of sight.
    using DialogCompletion = std::function<void(bool ok, const QString& text)>;
    virtual void webViewRunDialog(WebView&, PageDialogKind kind, const QUrl& origin, const QString& message,
                                  const QString& defaultText, DialogCompletion completion)
    {
        completion(kind == PageDialogKind::alert, QString());
    }
    // The server of the page's document at `url` asks who the user is, for its
    // `realm`; the page waits meanwhile for `completion`: whether the user
    // signed in, with the user name and the password. Answered at once here
    // with a cancel, as for a page out of sight: the page shows what the
    // server answers without them.
    using CredentialsCompletion = std::function<void(bool ok, const QString& user, const QString& password)>;
    virtual void webViewAskCredentials(WebView&, const QUrl& url, const QString& realm, CredentialsCompletion completion)
    {
        completion(false, QString(), QString());
    }
    // The view goes: the dialogs it asked for that are still open go too.
    virtual void webViewDidClose(WebView&) {}
    // An address the page hands to a program of the desktop: a mail, call or
    // message link, or a download the user tapped. Here by UrlOpener, without
    // a word on the screen.
    virtual void webViewOpenExternally(WebView&, const QUrl& url);
    // A download the page started soon after a tap of the user was refused: no
    // tap asked for it. Once per page shown; nothing by default.
    virtual void webViewDidRefuseDownload(WebView&) {}
};

// A browser engine's page shown at this view's place. The page is a native
// window laid over the window's desktop widget at the view's frame, under an
// overlay with whatever the view tree draws above this view; without a desktop
// widget (offscreen) the page still loads, and the view paints white.
// The engine is loaded with the first page; when it can't be, loads fail.
// In a real window the engine's first start stops the main loop for a while:
// a load asked for before it ran waits until the view tree has been drawn and
// nothing animates, so that the screen shows first and the page follows.
class WebView : public View, private WebPageClient {
public:
    WebView();
    ~WebView() override;

    WebViewDelegate* delegate() const { return delegate_; }
    void setDelegate(WebViewDelegate* delegate) { delegate_ = delegate; }

    // Who presents what the page asks of the user: this view's own, else the
    // app's for every view, else one that shows nothing.
    WebViewUIDelegate& uiDelegate() const;
    void setUIDelegate(WebViewUIDelegate* delegate) { uiDelegate_ = delegate; }
    static void setDefaultUIDelegate(WebViewUIDelegate* delegate);

    // Whether pages may set every cookie, those of other sites included; the
    // default keeps only the cookies of the site shown. Takes effect with the
    // first load.
    bool acceptsAllCookies() const { return acceptsAllCookies_; }
    void setAcceptsAllCookies(bool accepts) { acceptsAllCookies_ = accepts; }

    // Whether pages run their scripts; on by default. Applies to the next
    // load and to every navigation of the page from then on.
    bool javaScriptEnabled() const { return javaScriptEnabled_; }
    void setJavaScriptEnabled(bool enabled);

    // The local files the pages may read, by navigation (of the page or of a
    // frame) or by request (pictures, scripts, fetches, folder listings): those
    // whose resolved path lies in this folder, links and ".." followed. Without
    // a folder, pages read no local file. Every other one is refused, with a
    // log line. Takes effect at once.
    QString readableFolder() const { return readableFolder_; }
    void setReadableFolder(const QString& folder);

    void load(const QUrl& url);
    // Loads with the request's method (GET or POST), headers and body; its
    // time-outs and cache policy are the engine's.
    void load(const HttpRequest& request);
    // Shows the markup as the page at `baseUrl`, against which its relative
    // addresses resolve. The delegate is asked about it as a "data" address.
    void loadHtmlString(const QString& html, const QUrl& baseUrl = QUrl());
    // The address of the page shown, or of the one loading.
    QUrl url() const;
    bool isLoading() const { return loading_; }
    bool canGoBack() const;
    void goBack();
    // Forgets the pages before the one shown: back then has nowhere to go.
    void clearHistory();
    // Runs the script in the page shown; the completion, if any, gets its result.
    void evaluateJavaScript(const QString& script, std::function<void(const QVariant&)> completion = {});

    // Whether the user tapped in the page shown within the last moments, with
    // a tap not used for this yet: for what a page may ask only on a tap.
    // Uses the tap up.
    bool takeUserTap();

    // Before the application object exists: links to addresses of this scheme
    // reach the delegate's decision, with the document that started them,
    // instead of failing as of an unknown scheme.
    static void registerUrlScheme(const QByteArray& scheme);

    // Readies the engine when the main loop is next idle, so that the first
    // page opens as fast as later ones: for apps that will show pages.
    static void prepareEngineWhenIdle();
    // Starts what may be readied away from the main thread at once: for apps
    // that will show pages, as soon as that is known.
    static void preloadEngine();
    // Whether the engine's start on the main thread has run (or failed).
    static bool isEngineReady();
    // The log line for a local file a page, or a worker it started, was refused.
    static void logRefusedFile(const QUrl& url);
    // The log line for a download refused because its page had gone.
    static void logUnownedDownload(const QUrl& url);
    // The log line, once a run, for downloads refused because Qt's word of
    // their page could not be read.
    static void logUnreadDownload(const QUrl& url);
    // See WebEngineBackend::setDownloadPagesReadableForTesting; starts the engine.
    static void setDownloadPagesReadableForTesting(bool readable);

    // Places the native pages again after a host came, went or changed its scale.
    static void nativeHostsChanged();

    void didMoveToWindow() override;
    void didChangeHidden() override;
    void layoutSubviews() override;
    void draw(Painter& painter, const Rect& rect) override;

protected:
    // Painted each frame so that the native page follows the view wherever it moves.
    bool keepsPainting() const override { return false; }

private:
    class EngineCall;

    bool pageShouldStartLoad(const QUrl& url, WebNavigationType type, bool isMainFrame,
                             const std::optional<QUrl>& initiator) override;
    bool pageDecidesWithInitiator(const QUrl& url) override;
    void pageDidStartLoad() override;
    void pageDidProgress(int percent) override;
    void pageDidFinishLoad() override;
    void pageDidPaint() override;
    void pageDidStopLoad(const QUrl& url, const std::optional<QString>& error) override;
    void pageDidLogConsoleMessage(const QString& message, const QUrl& source, int line) override;
    void pageDidRefuseFile(const QUrl& url) override;
    void pageAskPosition(std::function<void(const std::optional<Location>&, bool)> answer) override;
    void pageDidRequestDownload(const QUrl& url, bool tapped, bool afterTap) override;
    void pageDidHandOff(const QUrl& url, bool fromFrame) override;
    void pageDidRefuseCertificate(const QUrl& url, const QString& description) override;
    void pageAskUser(PageDialogKind kind, const QUrl& origin, const QString& message, const QString& defaultText,
                     std::function<void(bool, const QString&)> answer) override;
    void pageAskCredentials(const QUrl& url, const QString& realm,
                            std::function<void(bool, const QString&, const QString&)> answer) override;
    void pageChooseFile(const QStringList& acceptedTypes,
                        std::function<void(const std::optional<QString>&)> answer) override;
    void pageChooseColor(const QColor& initial, std::function<void(const std::optional<QColor>&)> answer) override;

    // The page, made when the engine is there; null otherwise.
    WebPageBackend* ensurePage();
    // Runs `work` with the page (null without an engine), or keeps it until
    // the engine's first start has run.
    void withPage(std::function<void(WebPageBackend*)> work);
    void runPendingWork();
    static void startEngineSoon();
    static void runAllPendingWork();
    WebPageBackend* page() const;
    void failWithoutEngine();
    void placeNativeView();
    void tellRefusedDownload();

    WebViewDelegate* delegate_ = nullptr;
    bool acceptsAllCookies_ = false;
    bool javaScriptEnabled_ = true;
    QString readableFolder_;
    // readableFolder_ resolved; empty when it is not there.
    QString resolvedReadableFolder_;
    bool loading_ = false;
    // The last address the delegate refused: the engine reports it as a failed load.
    QUrl refused_;
    // The page's widget, which owns the page: a host that goes takes both along.
    QPointer<QWidget> native_;
    std::unique_ptr<NativePageWindow> pageWindow_;
    WebViewUIDelegate* uiDelegate_ = nullptr;
    // How many of the page's dialogs wait for their answer; shared with the
    // answers, which may come after the view went.
    std::shared_ptr<int> openDialogs_ = std::make_shared<int>(0);
    // What closes each picker the page opened.
    std::vector<std::function<void()>> pickers_;
    WebPageBackend* page_ = nullptr;
    // Asked of the page before the engine had started, in order.
    std::vector<std::function<void(WebPageBackend*)>> pending_;
    QUrl pendingUrl_;
    // The page that was last told of a refused download.
    std::optional<QUrl> toldRefusalAt_;
};

} // namespace platform
