#pragma once

#include "Platform/Foundation/HttpClient.h"
#include "Platform/Location/Location.h"

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <optional>

class QWidget;

namespace platform {

enum class WebNavigationType;

// The browser engine lives in a library of its own, loaded when the first web
// view needs a page, so that apps without web pages never start it. These are
// the only types the player and that library share: nothing here may need a
// symbol of either side.

// The origin told for a document that has none of its own (a sandboxed or a
// data: frame): "null", the same origin as no other.
inline QUrl opaqueOrigin()
{
    return QUrl(QStringLiteral("null"));
}

// What a script of a page asks the user: alert(), confirm(), prompt().
enum class PageDialogKind { alert, confirm, prompt };

// What a page tells the view that shows it.
class WebPageClient {
public:
    // `initiator`: the origin of the document that started the navigation, when
    // the engine tells it (for addresses of the registered schemes, and those
    // decided with their initiator); opaqueOrigin() for a document without
    // one, absent when no document started it (the app's own loads).
    virtual bool pageShouldStartLoad(const QUrl& url, WebNavigationType type, bool isMainFrame,
                                     const std::optional<QUrl>& initiator) = 0;
    // Whether a navigation of the page itself to this web address is decided
    // only once the engine requests it, when it tells the initiator.
    virtual bool pageDecidesWithInitiator(const QUrl& url) = 0;
    virtual void pageDidStartLoad() = 0;
    virtual void pageDidProgress(int percent) = 0;
    virtual void pageDidFinishLoad() = 0;
    // The page has drawn its first picture, or ended its first load without one.
    virtual void pageDidPaint() = 0;
    // The load of `url` stopped before its end: failed with the engine's description, or stopped.
    virtual void pageDidStopLoad(const QUrl& url, const std::optional<QString>& error) = 0;
    // A message of the page's console, from the document at `source`.
    virtual void pageDidLogConsoleMessage(const QString& message, const QUrl& source, int line) = 0;
    // The page's top document asks where the device is: `answer` is called
    // once, never inside this call, with the position, or without one whether
    // the page is refused.
    virtual void pageAskPosition(std::function<void(const std::optional<Location>&, bool refused)> answer) = 0;
    // The page's navigation to `url`, of a scheme that another program opens,
    // which the engine never opens itself (`fromFrame`: a frame inside the page asked).
    virtual void pageDidHandOff(const QUrl& url, bool fromFrame) = 0;
    // The engine refused the certificate of the site at `url`.
    virtual void pageDidRefuseCertificate(const QUrl& url, const QString& description) = 0;
    // The page started a download of `url`; the engine keeps nothing of it.
    // `tapped`: a tap of the user in the page (or in a frame of its site)
    // started it, and no other download took that tap. `afterTap`: not so,
    // but a tap of the last moments got no download yet.
    virtual void pageDidRequestDownload(const QUrl& url, bool tapped, bool afterTap) = 0;
    // The page asked for a local file outside the folder it may read; it got nothing.
    virtual void pageDidRefuseFile(const QUrl& url) = 0;
    // A script of the document from `origin` waits for the user: `answer` is
    // called once, never inside this call, with whether OK was chosen and the
    // text given; a call after the page went does nothing.
    virtual void pageAskUser(PageDialogKind kind, const QUrl& origin, const QString& message,
                             const QString& defaultText, std::function<void(bool, const QString&)> answer) = 0;
    // The server at `url` asks who the user is, for its `realm`: `answer` is
    // called once, never inside this call, with whether the user gave a user
    // name and a password, and those.
    virtual void pageAskCredentials(const QUrl& url, const QString& realm,
                                    std::function<void(bool, const QString& user, const QString& password)> answer) = 0;
    // A file input of the page asks the user for a file of `acceptedTypes` (as
    // its "accept" lists them: MIME types, "image/*", ".pdf"; empty: any):
    // `answer` is called once, never inside this call, with the path chosen or none.
    virtual void pageChooseFile(const QStringList& acceptedTypes,
                                std::function<void(const std::optional<QString>&)> answer) = 0;
    // A colour input of the page asks the user for a colour, starting at
    // `initial`: `answer` is called once, never inside this call, with the
    // colour chosen or none.
    virtual void pageChooseColor(const QColor& initial, std::function<void(const std::optional<QColor>&)> answer) = 0;

protected:
    ~WebPageClient() = default;
};

// One native page. Its widget owns it: deleting the widget ends the page.
class WebPageBackend {
public:
    virtual QWidget* widget() = 0;
    virtual void setJavaScriptEnabled(bool enabled) = 0;
    virtual void load(const QUrl& url) = 0;
    virtual void load(const HttpRequest& request) = 0;
    virtual void loadHtml(const QString& html, const QUrl& baseUrl) = 0;
    virtual QUrl url() const = 0;
    virtual bool canGoBack() const = 0;
    virtual void goBack() = 0;
    // Forgets every page before the one shown.
    virtual void clearHistory() = 0;
    virtual void runJavaScript(const QString& script, std::function<void(const QVariant&)> completion) = 0;
    // The resolved folder whose files the page may read; empty for none.
    virtual void setReadableFolder(const QString& folder) = 0;
    // Whether the user tapped in the page's top document within the last
    // moments, as long as the engine's own activation lasts, with a tap not
    // used for this yet; uses it up.
    virtual bool takeUserTap() = 0;
    // The client is going away: the page tells it nothing more, refuses every
    // navigation from now on and is kept only until its widget goes.
    virtual void detachClient() = 0;
    // Whether the engine is inside a call of the page that waits for the user
    // (a script's dialog, a file picker): the page may not go before that
    // call has returned. Then `then` runs on a turn of the main loop after
    // the engine has left every such call; otherwise it is dropped.
    virtual bool afterWaits(std::function<void()> then) = 0;

protected:
    ~WebPageBackend() = default;
};

class WebEngineBackend {
public:
    // The page has no parent widget yet; the client must outlive it or detach itself.
    virtual WebPageBackend* makePage(WebPageClient& client, bool acceptsAllCookies, bool javaScriptEnabled) = 0;
    // Where pages keep their cookies and stored data across launches, and
    // their cache; before the first page. Empty: kept in memory only.
    virtual void setStorageFolders(const QString& data, const QString& cache) = 0;
    // Starts what the first page would start (the engine's context, its
    // profile, its processes) so that the first page opens as fast as later ones.
    virtual void warmUp() = 0;
    // Told of each local file that a page, or a worker it started, asked for
    // outside the folders its pages may read; it got nothing.
    virtual void setFileRefusalHandler(std::function<void(const QUrl&)> handler) = 0;
    // Told of each download refused with no page to ask: its page had gone
    // by the time its file answered.
    virtual void setUnownedDownloadHandler(std::function<void(const QUrl&)> handler) = 0;
    // Told of each download refused because which page asked for it could
    // not be read from Qt without risking a crash.
    virtual void setUnreadDownloadHandler(std::function<void(const QUrl&)> handler) = 0;
    // Off: every download is taken as one whose page cannot be read, as an
    // unforeseen Qt would give it.
    virtual void setDownloadPagesReadableForTesting(bool readable) = 0;
    // What the engine reads of Qt's inner workings that the running Qt does
    // not lay out so, a line each; the engine goes on without it.
    virtual QStringList qtWorkaroundsOff() = 0;
    // The process ends: every page goes and the profiles with them, so that
    // what they keep (cookies, stored data) is written as the engine's context
    // ends, among the routines Qt runs as the application goes. No page may
    // be made afterwards.
    virtual void close() = 0;

protected:
    ~WebEngineBackend() = default;
};

// The library's one exported function. Registers the URL schemes it has not
// registered yet, which must happen before the engine makes its first page,
// and returns the process's engine, the same each time.
using WebEngineEntryPoint = WebEngineBackend* (*)(const QList<QByteArray>& urlSchemes);
inline constexpr const char* webEngineEntryPointName = "platformWebEngineBackend";

} // namespace platform
