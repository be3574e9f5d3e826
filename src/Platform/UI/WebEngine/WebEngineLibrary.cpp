// The browser engine behind platform::WebView, built as a library of its own
// and loaded by WebEngineLoader when the first page is needed.

#include "Platform/Foundation/QtWorkarounds.h"
#include "Platform/Services/MailAttachments.h"
#include "Platform/UI/WebEngine/DownloadGate.h"
#include "Platform/UI/WebEngine/Site.h"
#include "Platform/UI/WebEngineBackend.h"
#include "Platform/UI/WebView.h"

#include <QAuthenticator>
#include <QChildEvent>
#include <QColorDialog>
#include <QWebEngineCertificateError>
#include <QWebEngineCookieStore>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEngineHttpRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QStandardPaths>
#include <QDir>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEngineScriptCollection>
#include <QPointer>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <vector>
#include <cstddef>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <unistd.h>

namespace platform {

namespace {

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

// The schemes registered with the engine, served by the scheme handler.
QList<QByteArray>& registeredSchemes()
{
    static auto* schemes = new QList<QByteArray>;
    return *schemes;
}

class Page;

// A navigation to an address of a registered scheme from a page of the web,
// or one the client decides with its initiator, let through at its start so
// that the engine requests it: only the request tells which document (the page
// or a frame) started it. Matched to its request by address.
struct PendingNavigation {
    QPointer<Page> page;
    QUrl url;
    WebNavigationType type;
    bool isMainFrame;
    // Where the request is made: the page, or a window its link opened, which
    // goes once the navigation is decided.
    QPointer<QWebEnginePage> requester;
};

std::vector<PendingNavigation>& pendingNavigations()
{
    static auto* pending = new std::vector<PendingNavigation>;
    return *pending;
}

// Takes the first pending navigation to the address (requested by that page,
// when one is given) out of the list.
std::optional<PendingNavigation> takePending(const QUrl& url, const QWebEnginePage* requester = nullptr)
{
    auto& pending = pendingNavigations();
    const auto found = std::find_if(pending.begin(), pending.end(), [&](const PendingNavigation& p) {
        return p.url == url && (!requester || p.requester.data() == requester);
    });
    if (found == pending.end())
        return std::nullopt;
    PendingNavigation navigation = *found;
    pending.erase(found);
    return navigation;
}

// As a registered scheme's request tells it: "null" for an opaque origin.
std::optional<QUrl> initiatorOf(const QUrl& origin)
{
    // A browser-started load (the app's own) has none.
    return origin.isEmpty() ? std::nullopt : std::optional<QUrl>(origin);
}

// A web request tells an opaque origin (a sandboxed or a data: frame's) as no
// origin at all, like a load that no document started. Only the app's own
// loads are typed: no document can start one.
std::optional<QUrl> initiatorOf(const QWebEngineUrlRequestInfo& info)
{
    if (!info.initiator().isEmpty())
        return info.initiator();
    if (info.navigationType() == QWebEngineUrlRequestInfo::NavigationTypeTyped)
        return std::nullopt;
    return opaqueOrigin();
}

// Whether the local file lies in `folder` (resolved), once links and ".." are
// followed; a file that is not there is judged by its folder.
bool liesIn(const QString& folder, const QUrl& url)
{
    if (folder.isEmpty() || (!url.host().isEmpty() && url.host().toLower() != QStringLiteral("localhost")))
        return false;
    const QFileInfo file(url.path());
    QString path = file.canonicalFilePath();
    if (path.isEmpty()) {
        const QString parent = QFileInfo(file.absolutePath()).canonicalFilePath();
        if (parent.isEmpty() || file.fileName() == QStringLiteral(".."))
            return false;
        path = parent + u'/' + file.fileName();
    }
    return path == folder || path.startsWith(folder + u'/');
}

// Whether the engine hands a navigation to the address to another program:
// mail, calls, messages, other apps.
bool isHandedOff(const QUrl& url)
{
    static const QStringList shown = {QStringLiteral("http"),  QStringLiteral("https"),      QStringLiteral("file"),
                                      QStringLiteral("blob"),  QStringLiteral("data"),       QStringLiteral("about"),
                                      QStringLiteral("javascript"), QStringLiteral("filesystem")};
    const QString scheme = url.scheme().toLower();
    return !scheme.isEmpty() && !shown.contains(scheme) && !registeredSchemes().contains(scheme.toLatin1());
}

bool isFileUrl(const QUrl& url)
{
    return url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) == 0;
}

// The resolved folders that the process's pages may read: those of the one app it holds.
QStringList& readableFolders()
{
    static auto* folders = new QStringList;
    return *folders;
}

// Told of every local file a page, or anything it started, was refused.
std::function<void(const QUrl&)>& fileRefusals()
{
    static auto* handler = new std::function<void(const QUrl&)>;
    return *handler;
}

// Told of every download refused with no page to tell.
std::function<void(const QUrl&)>& unownedDownloads()
{
    static auto* handler = new std::function<void(const QUrl&)>;
    return *handler;
}

bool& downloadPagesReadable()
{
    static bool readable = true;
    return readable;
}

// Told of every download refused because Qt's word of its page could not be read.
std::function<void(const QUrl&)>& unreadDownloads()
{
    static auto* handler = new std::function<void(const QUrl&)>;
    return *handler;
}

// Every request the engine asks about for a profile whose pages read local
// files, whatever made it (a page, a frame, a worker): the rule holds for all
// of them in one place. Installed with the first local document, it makes
// every request of the profile wait for the main thread.
class FileGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        if (!isFileUrl(url) || std::any_of(readableFolders().cbegin(), readableFolders().cend(),
                                            [&](const QString& folder) { return liesIn(folder, url); }))
            return;
        info.block(true);
        if (fileRefusals())
            fileRefusals()(url);
    }
};

// Closes the window a link opened for the navigation, once that is decided.
void closeRequester(const PendingNavigation& navigation);

// Asks the client about the page's own web navigations that it decides with
// their initiator, as the engine requests them, in the page or in a window a
// link of the page opened; tells the page who asked for each of its documents
// and downloads. It makes every request wait for the main thread.
class NavigationWatch : public QWebEngineUrlRequestInterceptor {
public:
    NavigationWatch(Page* page, QWebEnginePage* requester);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    Page* page_;
    QWebEnginePage* requester_;
};

// The window a tap on a link asks for (target="_blank"), never shown: a phone's
// web view follows the link in its own page. The window's one navigation is
// decided as the page's tap on the link, which the window's request tells the
// initiator of; what the client lets load loads in the page.
class OpenedWindow : public QWebEnginePage {
public:
    // Goes with the page at the latest.
    OpenedWindow(QWebEngineProfile* profile, Page* opener);

    // Whether the window has asked to load anything yet.
    bool hasNavigated() const { return asked_; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    QPointer<Page> opener_;
    bool asked_ = false;
};

// Asks the client before each navigation; about an address of a registered
// scheme, or one the client decides with its initiator, once the engine
// requests it.
class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, WebPageClient& client) : QWebEnginePage(profile), client_(&client)
    {
        // A window a script opens on its own, without a tap, stays closed.
        connect(this, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest& request) {
            if (!client_ || !request.isUserInitiated())
                return;
            // One opened without an address waits for the script to give it one:
            // a newer one takes its place.
            if (waiting_ && !waiting_->hasNavigated())
                waiting_->deleteLater();
            request.openIn(waiting_ = new OpenedWindow(this->profile(), this));
        });
        connect(this, &QWebEnginePage::certificateError, this, [this](const QWebEngineCertificateError& error) {
            if (client_)
                client_->pageDidRefuseCertificate(error.url(), error.description());
        });
        // Every request is answered, at once: a page waits for the answer before
        // its own time-out starts. The position comes from the app (below).
        connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl& origin, Feature feature) {
            setFeaturePermission(origin, feature, PermissionDeniedByUser);
        });
        // A server that asks who the user is asks the user, once per answer; as
        // a cancel, no answer shows the server's own page. The engine's default
        // would send empty credentials, again and again.
        connect(this, &QWebEnginePage::authenticationRequired, this, [this](const QUrl& url, QAuthenticator* authenticator) {
            // A frame of another site, seen or not, gets its server's own answer:
            // the box over the app would speak for it.
            if (!isTopSiteOrDocument(url)) {
                *authenticator = QAuthenticator();
                return;
            }
            std::optional<std::pair<QString, QString>> given;
            if (client_)
                given = await([&](Answer answer) { client_->pageAskCredentials(url, authenticator->realm(), answer); });
            if (!given) {
                *authenticator = QAuthenticator();
                return;
            }
            authenticator->setUser(given->first);
            authenticator->setPassword(given->second);
            carrySignIn();
        });
        // A proxy that asks who the user is asks the user too, once per answer.
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [this](const QUrl&, QAuthenticator* authenticator, const QString& proxyHost) {
                    QUrl proxy;
                    proxy.setScheme(QStringLiteral("http"));
                    proxy.setHost(proxyHost);
                    std::optional<std::pair<QString, QString>> given;
                    if (client_ && proxy.isValid())
                        given = await([&](Answer answer) { client_->pageAskCredentials(proxy, authenticator->realm(), answer); });
                    if (!given) {
                        *authenticator = QAuthenticator();
                        return;
                    }
                    authenticator->setUser(given->first);
                    authenticator->setPassword(given->second);
                    carrySignIn();
                });
        answerPositionQuestions();
        sendFormsInPlace();
        watchTaps();
        connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
            downloads_.noteDocument(nowMs(), url);
            shownSinceTarget_ = true;
        });
        // Only a request tells which document asked for a download.
        setUrlRequestInterceptor(watch_ = new NavigationWatch(this, this));
    }
    ~Page() override
    {
        *alive_ = false;
        forget(this);
        for (const auto& dialog : dialogs_)
            dialog->finish(false, {}, {});
    }

    // Null once the client has gone: the page then only waits for its widget to go.
    WebPageClient* client() const { return client_; }
    void detachClient()
    {
        client_ = nullptr;
        forget(this);
        // A script waiting for its dialog gets a cancel.
        for (const auto& dialog : std::exchange(dialogs_, {}))
            dialog->finish(false, {}, {});
    }
    void setMainFrameTarget(const QUrl& url)
    {
        mainFrameTarget_ = url;
        shownSinceTarget_ = false;
    }

    bool afterWaits(std::function<void()> then)
    {
        if (waits_ == 0 && !signingIn_)
            return false;
        afterWaits_.push_back(std::move(then));
        return true;
    }

    void setReadableFolder(const QString& folder)
    {
        readableFolder_ = folder;
        if (!folder.isEmpty() && !readableFolders().contains(folder))
            readableFolders().append(folder);
    }
    // Whether the page may read the local file; tells the client when not.
    bool mayRead(const QUrl& url)
    {
        if (liesIn(readableFolder_, url))
            return true;
        if (client_)
            client_->pageDidRefuseFile(url);
        return false;
    }
    // Only a local document reads local files: its requests are watched from
    // before it loads.
    void guardFiles()
    {
        watchesFiles_ = true;
        if (!profile()->findChild<FileGuard*>(QString(), Qt::FindDirectChildrenOnly))
            profile()->setUrlRequestInterceptor(new FileGuard(profile()));
    }

    static void forget(Page* page)
    {
        auto& pending = pendingNavigations();
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                                     [page](const PendingNavigation& p) { return !p.page || p.page == page; }),
                      pending.end());
    }

    // Decides a navigation whose request `requester` makes: this page, or a
    // window a link of it opened, whose navigation loads here if at all.
    // Whether the requester's navigation goes on.
    bool decide(const QUrl& url, WebNavigationType type, bool isMainFrame, QWebEnginePage* requester)
    {
        const QString scheme = url.scheme().toLower();
        if (isFileUrl(url)) {
            if (!mayRead(url))
                return false;
            guardFiles();
        }
        if (isMainFrame && type != WebNavigationType::redirect
            && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))
            && client_->pageDecidesWithInitiator(url)) {
            // A window a link opened is watched from its first such navigation
            // on: a watch makes every request of it wait for the main thread.
            if (requester != this)
                requester->setUrlRequestInterceptor(new NavigationWatch(this, requester));
            else
                watchesFiles_ = true;
            pendingNavigations().push_back({this, url, type, isMainFrame, requester});
            return true;
        }
        // The engine never requests these schemes for a local document: about
        // those the client is asked now, without an initiator.
        if (registeredSchemes().contains(url.scheme().toLatin1()) && !this->url().isLocalFile()) {
            // Served nothing, so never shown: the page's target stays where it was.
            pendingNavigations().push_back({this, url, type, isMainFrame, requester});
            return true;
        }
        // The client may take the page down: it then goes only once this call has returned.
        QPointer<Page> self(this);
        const bool accepted = client_->pageShouldStartLoad(url, type, isMainFrame, std::nullopt);
        // The app hands these over by its own way, which checks for a program
        // and keeps the address out of the output: the engine never does.
        if (isHandedOff(url)) {
            if (accepted && self && client_)
                client_->pageDidHandOff(url, !isMainFrame);
            return false;
        }
        if (requester != this) {
            if (accepted)
                openInPlace(url);
            return false;
        }
        if (accepted && isMainFrame)
            setMainFrameTarget(url);
        return accepted;
    }

    // A page's questions for the position go to the app, each when the script
    // asks, as a phone's web view asks the system: the engine's own would wait
    // for a positioning service of the desktop's. Frames inside the page are
    // refused at once. The script tells the app by a console line; the answer
    // comes back through a function only its own document knows the key of.
    // What the script calls is taken before the page's own scripts run: a page
    // that silences its console, or wraps its timers, still gets its answers.
    void answerPositionQuestions()
    {
        addDocumentScript(QStringLiteral("position"), QStringLiteral(R"((function () {
  var geolocation = navigator.geolocation, asks = {}, next = 0;
  if (!geolocation) return;
  var bind = Function.prototype.bind, tell = bind.call(console.debug, console);
  var setTimeout = bind.call(window.setTimeout, window), clearTimeout = bind.call(window.clearTimeout, window);
  var top = window === window.top, doc = Math.random().toString(36).slice(2);
  var words = ['', 'User denied Geolocation', 'Position unavailable', 'Timeout expired'];
  function fail(failure, code) {
    if (failure) failure({code: code, message: words[code], PERMISSION_DENIED: 1, POSITION_UNAVAILABLE: 2, TIMEOUT: 3});
  }
  function request(id) {
    var a = asks[id];
    if (!a) return;
    if (a.limit !== null) a.timer = setTimeout(function () { if (asks[id] === a) { if (!a.watch) delete asks[id]; fail(a.failure, 3); } }, a.limit);
    tell('%1' + doc + ' ' + id);
  }
  function ask(success, failure, options, watch) {
    var id = ++next;
    if (!top) { setTimeout(function () { fail(failure, 1); }, 0); return id; }
    var limit = options && isFinite(options.timeout) && options.timeout >= 0 ? options.timeout : null;
    asks[id] = {success: success, failure: failure, watch: watch, limit: limit, timer: null};
    request(id);
    return id;
  }
  Object.defineProperty(window, '%2', {value: function (key, id, fix, refused) {
    var a = asks[id];
    if (key !== doc || !a) return;
    clearTimeout(a.timer);
    if (!a.watch || refused) delete asks[id];
    if (fix && typeof a.success === 'function') a.success({timestamp: fix.timestamp, coords: {latitude: fix.latitude, longitude: fix.longitude,
      accuracy: fix.accuracy, altitude: null, altitudeAccuracy: null, heading: null, speed: null}});
    else if (!fix) fail(a.failure, refused ? 1 : 2);
    if (asks[id] === a) setTimeout(function () { request(id); }, %3);
  }});
  geolocation.getCurrentPosition = function (s, f, o) { ask(s, f, o, false); };
  geolocation.watchPosition = function (s, f, o) { return ask(s, f, o, true); };
  geolocation.clearWatch = function (id) { if (asks[id]) { clearTimeout(asks[id].timer); delete asks[id]; } };
})();)")
                                                          .arg(positionQuestion(), positionAnswerFunction())
                                                          .arg(watchIntervalMs));
    }

    // A form sent to a new window goes where the same form without its target
    // goes, body and all: in a window of its own the engine would send it
    // unseen, and the page could not show what it answered.
    void sendFormsInPlace()
    {
        addDocumentScript(QStringLiteral("forms"), QStringLiteral(R"((function () {
  function opensWindow(target) {
    if (!target || /^_(self|parent|top)$/i.test(target)) return false;
    if (/^_blank$/i.test(target)) return true;
    try { return !(window.frames[target] || window.top.frames[target]); } catch (e) { return true; }
  }
  function inPlace(form, button) {
    if (button && button.hasAttribute('formtarget')) {
      if (opensWindow(button.getAttribute('formtarget'))) button.setAttribute('formtarget', '_self');
    } else if (opensWindow(form.getAttribute('target'))) {
      form.setAttribute('target', '_self');
    }
  }
  document.addEventListener('submit', function (event) { inPlace(event.target, event.submitter); }, true);
  // A script's submit() fires no submit event.
  var submit = HTMLFormElement.prototype.submit;
  HTMLFormElement.prototype.submit = function () { inPlace(this, null); return submit.apply(this, arguments); };
})();)"));
    }

    // The user's taps, told by every document of the page, frames too, from
    // where no script of the page reaches (the app's world): a script's click
    // is not trusted. The report carries a key only that world knows, so that a
    // page cannot tell a tap of its own.
    void watchTaps()
    {
        QWebEngineScript script;
        script.setName(QStringLiteral("taps"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::ApplicationWorld);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(QStringLiteral(R"((function () {
  var tell = console.debug.bind(console), key = '%1';
  addEventListener('click', function (e) {
    if (!e.isTrusted) return;
    var a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    var href = a && typeof a.href === 'string' ? a.href : '';
    tell(key + JSON.stringify([location.origin, href, location.href]));
  }, true);
})();)")
                                 .arg(tapReport()));
        scripts().insert(script);
    }

    // A report of the tap script: [the document's origin, the tapped link, the document].
    void noteTap(const QString& report)
    {
        const QJsonArray fields = QJsonDocument::fromJson(report.toUtf8()).array();
        if (fields.size() != 3)
            return;
        downloads_.noteTap(nowMs(), fields[0].toString(), QUrl(fields[1].toString()), QUrl(fields[2].toString()));
        lastTap_ = Tap{nowMs(), DownloadGate::plain(QUrl(fields[2].toString()))};
    }

    bool takeUserTap()
    {
        if (!lastTap_ || nowMs() - lastTap_->at >= DownloadGate::tapLifeMs
            || lastTap_->document != DownloadGate::plain(url()))
            return false;
        lastTap_.reset();
        return true;
    }

    // Tells the client of a download, with whether a tap asked for it, using
    // that tap up, and whether an unanswered tap came just before.
    void requestDownload(const QUrl& url)
    {
        const DownloadGate::Verdict verdict = downloads_.decide(nowMs(), url);
        if (client_)
            client_->pageDidRequestDownload(url, verdict.tapped, verdict.afterTap);
    }

    // The engine requests a document, or a file, for the page: who asked is
    // told only here.
    void noteRequest(const QUrl& url, const std::optional<QUrl>& initiator, bool topDocument)
    {
        downloads_.noteRequest(url, initiator);
        if (topDocument) {
            topDocuments_.push_back(DownloadGate::plain(url));
            if (topDocuments_.size() > 16)
                topDocuments_.erase(topDocuments_.begin());
        }
    }
    // Whether the address is of the top document's site (its other hosts and
    // ports too), or one the top page (or a download) requested.
    bool isTopSiteOrDocument(const QUrl& url) const
    {
        const QString site = siteOf(url);
        if (!site.isEmpty() && site == siteOf(this->url()))
            return true;
        return std::find(topDocuments_.begin(), topDocuments_.end(), DownloadGate::plain(url)) != topDocuments_.end();
    }
    bool watchesFiles() const { return watchesFiles_; }

    static qint64 nowMs()
    {
        static const QElapsedTimer clock = [] {
            QElapsedTimer started;
            started.start();
            return started;
        }();
        return clock.elapsed();
    }

    // A key of this run's, known to the tap script only.
    static const QString& tapReport()
    {
        static const QString key = QStringLiteral("\x02tap ")
            + QString::number(QRandomGenerator::system()->generate64(), 36)
            + QString::number(QRandomGenerator::system()->generate64(), 36) + u' ';
        return key;
    }

    // Runs `source` in every document of the page, frames too, before the page's own scripts.
    void addDocumentScript(const QString& name, const QString& source)
    {
        QWebEngineScript script;
        script.setName(name);
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(source);
        scripts().insert(script);
    }

    // A question of the page's script for the position: "<key> <number>".
    void askPosition(const QString& question)
    {
        const QString key = question.section(u' ', 0, 0);
        bool number = false;
        const int id = question.section(u' ', 1, 1).toInt(&number);
        if (!number || key.isEmpty() || !client_)
            return;
        QPointer<Page> self(this);
        client_->pageAskPosition([self, key, id](const std::optional<Location>& location, bool refused) {
            if (!self)
                return;
            QJsonValue fix;
            if (location) {
                const QDateTime taken = location->timestamp.isValid() ? location->timestamp : QDateTime::currentDateTimeUtc();
                fix = QJsonObject{{QStringLiteral("latitude"), location->latitude},
                                  {QStringLiteral("longitude"), location->longitude},
                                  {QStringLiteral("accuracy"), std::max(location->horizontalAccuracy, 0.0)},
                                  {QStringLiteral("timestamp"), double(taken.toMSecsSinceEpoch())}};
            }
            const QString arguments = QString::fromUtf8(
                QJsonDocument(QJsonArray{key, id, fix, refused}).toJson(QJsonDocument::Compact));
            self->runJavaScript(QStringLiteral("window.%1 && window.%1(...%2)").arg(positionAnswerFunction(), arguments),
                                QWebEngineScript::MainWorld);
        });
    }

    static QString positionQuestion() { return QStringLiteral("\x01position? "); }
    static QString positionAnswerFunction() { return QStringLiteral("__playerPositionAnswer"); }
    // How often a watch asks again.
    static constexpr int watchIntervalMs = 2000;

    // Loads what a window opened by the page's link was let load, without
    // asking again; later, as the engine is inside the window's navigation.
    void loadOpened(const QUrl& url)
    {
        QTimer::singleShot(0, this, [this, url] {
            if (!client_)
                return;
            openedTarget_ = url;
            // Started by the page's document, as the tap's own navigation: it
            // tells the same Referer and sends the same cookies. The app's world
            // runs with the page's scripts off too, and no page script reaches it.
            const QString target = QString::fromUtf8(QJsonDocument(QJsonArray{url.toString(QUrl::FullyEncoded)})
                                                         .toJson(QJsonDocument::Compact));
            runJavaScript(QStringLiteral("location.assign(%1[0])").arg(target), QWebEngineScript::ApplicationWorld);
        });
    }

    // Follows, as a tap on the same link without its target would, what a
    // window the page's link opened was let load.
    void openInPlace(const QUrl& url)
    {
        const QString scheme = url.scheme().toLower();
        // A link may not take the page to the others (data:, about:).
        if (scheme == QStringLiteral("http") || scheme == QStringLiteral("https") || scheme == QStringLiteral("file")
            || scheme == QStringLiteral("blob"))
            loadOpened(url);
    }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType engineType, bool isMainFrame) override
    {
        if (!client_)
            return false;
        // Only the top document under way may ask as the page: one it showed
        // before is as any other site's once a frame asks for it.
        if (isMainFrame && engineType != NavigationTypeRedirect)
            topDocuments_.clear();
        // Decided already, in the window the page's link opened; only the next
        // navigation can be that one.
        if (isMainFrame && !openedTarget_.isEmpty() && std::exchange(openedTarget_, QUrl()) == url) {
            downloads_.noteNavigation(nowMs(), url, false, true);
            setMainFrameTarget(url);
            return true;
        }
        // The engine calls a page's own change of address while it loads a
        // redirect too; a redirect is the server's answer to a navigation the
        // page has not shown yet.
        WebNavigationType type = navigationType(engineType);
        downloads_.noteNavigation(nowMs(), url, type == WebNavigationType::redirect, isMainFrame);
        // A page that changed its own address since (history.pushState) has shown too.
        if (isMainFrame && type == WebNavigationType::redirect && (this->url() == mainFrameTarget_ || shownSinceTarget_))
            type = WebNavigationType::other;
        return decide(url, type, isMainFrame, this);
    }

    // A script's dialog is the app's own alert. The engine waits for the answer
    // in these calls, as its own desktop dialogs do in their nested loop: the
    // loop here runs every event, so taps, timers and other pages go on.
    void javaScriptAlert(const QUrl& origin, const QString& message) override
    {
        ask(PageDialogKind::alert, origin, message, QString());
    }
    bool javaScriptConfirm(const QUrl& origin, const QString& message) override
    {
        return ask(PageDialogKind::confirm, origin, message, QString()).has_value();
    }
    bool javaScriptPrompt(const QUrl& origin, const QString& message, const QString& defaultValue,
                          QString* result) override
    {
        const auto text = ask(PageDialogKind::prompt, origin, message, defaultValue);
        if (text && result)
            *result = *text;
        return text.has_value();
    }

    // The user's own picker, as the app's: the engine's is a desktop dialog.
    // One file, also where the input takes several: a phone's picker gives one.
    QStringList chooseFiles(FileSelectionMode mode, const QStringList&, const QStringList& acceptedMimeTypes) override
    {
        if (!client_ || mode == QWebEnginePage::FileSelectUploadFolder)
            return {};
        const auto path = await([&](Answer answer) {
            client_->pageChooseFile(acceptedMimeTypes, [answer](const std::optional<QString>& chosen) {
                answer(chosen.has_value(), chosen.value_or(QString()), {});
            });
        });
        if (!path || path->first.isEmpty())
            return {};
        return {path->first};
    }

    // The engine would print these on standard error, addresses and all.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString& sourceId) override
    {
        if (message.startsWith(tapReport())) {
            noteTap(message.mid(tapReport().size()));
            return;
        }
        if (message.startsWith(positionQuestion())) {
            askPosition(message.mid(positionQuestion().size()));
            return;
        }
        if (client_)
            client_->pageDidLogConsoleMessage(message, QUrl(sourceId), line);
    }

private:
    struct Dialog {
        QEventLoop loop;
        bool done = false;
        bool accepted = false;
        QString text;
        QString secret;
        void finish(bool ok, const QString& given, const QString& givenSecret)
        {
            if (done)
                return;
            done = true;
            accepted = ok;
            text = given;
            secret = givenSecret;
            loop.quit();
        }
    };

    // The text given (empty for alert and confirm) once OK was chosen.
    std::optional<QString> ask(PageDialogKind kind, const QUrl& origin, const QString& message,
                               const QString& defaultText)
    {
        if (!client_)
            return std::nullopt;
        const auto given = await([&](Answer answer) {
            client_->pageAskUser(kind, origin, message, defaultText,
                                 [answer](bool ok, const QString& text) { answer(ok, text, {}); });
        });
        return given ? std::optional<QString>(given->first) : std::nullopt;
    }

    using Answer = std::function<void(bool ok, const QString& text, const QString& secret)>;
    // Starts the question and waits for its answer (the text and the secret
    // once OK was chosen), running every event meanwhile.
    std::optional<std::pair<QString, QString>> await(const std::function<void(Answer)>& start)
    {
        auto dialog = std::make_shared<Dialog>();
        dialogs_.push_back(dialog);
        ++waits_;
        std::weak_ptr<Dialog> weak = dialog;
        start([weak](bool ok, const QString& text, const QString& secret) {
            if (const auto d = weak.lock())
                d->finish(ok, text, secret);
        });
        // The page may go while it waits: nothing of it is touched after.
        QPointer<Page> self(this);
        if (!dialog->done)
            dialog->loop.exec();
        if (self) {
            dialogs_.erase(std::remove(dialogs_.begin(), dialogs_.end(), dialog), dialogs_.end());
            if (--waits_ == 0 && !afterWaits_.empty())
                leaveWhenSettled();
        }
        if (!dialog->accepted)
            return std::nullopt;
        return std::pair(dialog->text, dialog->secret);
    }

    // What waited for the engine to leave runs once this call has returned and
    // the page's script has gone on with its answer, and what that started (a
    // picture, a fetch and what its reply leads to, a form, as a beacon would)
    // has had a moment to go out: taken down sooner, the page would lose it.
    // A page that goes on asking (a timer's fetches) is not waited for, and a
    // script that never lets the page answer is waited for a while only.
    void leaveWhenSettled()
    {
        auto left = std::make_shared<bool>(false);
        const auto leave = [this, left] {
            if (waits_ > 0 || std::exchange(*left, true))
                return;
            runAfterWaits();
        };
        // The app's world runs after the task the answer resumed, whatever the page's settings.
        // The engine also answers as it takes the page apart, once this is gone.
        runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                      [this, alive = alive_, leave](const QVariant&) {
                          if (*alive)
                              QTimer::singleShot(settleAfterAnswerMs, this, leave);
                      });
        QTimer::singleShot(settleLimitMs, this, leave);
    }
    static constexpr int settleLimitMs = 10000;
    static constexpr int settleAfterAnswerMs = 1000;

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    void runAfterWaits()
    {
        if (waits_ > 0 || signingIn_)
            return;
        // Each may take the page down.
        for (auto& then : std::exchange(afterWaits_, {}))
            then();
    }

    // The engine sends the user's sign-in once the question's call has
    // returned, with the load it answers: a page taken down meanwhile would
    // take the sign-in with it. The page goes once that load has ended, or
    // after a while when it never does.
    void carrySignIn()
    {
        const quint64 load = ++signIns_;
        signingIn_ = true;
        const auto done = [this, load] {
            if (load != signIns_ || !signingIn_)
                return;
            signingIn_ = false;
            runAfterWaits();
        };
        // Left for the next turn: what waited may take the page down, which
        // must not happen inside the page's own signal.
        if (!signInWatch_)
            signInWatch_ = connect(this, &QWebEnginePage::loadFinished, this, [this] {
                QTimer::singleShot(0, this, [this] {
                    signingIn_ = false;
                    runAfterWaits();
                });
            });
        QTimer::singleShot(signInCarryMs, this, done);
    }

    static constexpr int signInCarryMs = 15000;
    WebPageClient* client_;
    // The script dialogs and file pickers waiting, innermost last.
    std::vector<std::shared_ptr<Dialog>> dialogs_;
    // How many calls of the engine wait in the page's nested loops, and what
    // waits for the engine to have left them all.
    int waits_ = 0;
    std::vector<std::function<void()>> afterWaits_;
    // A sign-in given is on its way with its load.
    bool signingIn_ = false;
    quint64 signIns_ = 0;
    QMetaObject::Connection signInWatch_;
    NavigationWatch* watch_ = nullptr;
    // The resolved folder whose files the page may read; empty for none.
    QString readableFolder_;
    // Where the page's latest navigation was bound.
    QUrl mainFrameTarget_;
    // Whether the page's address changed since that navigation was bound.
    bool shownSinceTarget_ = false;
    // The address an opened window's navigation was let load here.
    QUrl openedTarget_;
    // Whether the page's requests of local files are judged: a local document's, or one decided with its initiator.
    bool watchesFiles_ = false;
    DownloadGate downloads_;
    // What the engine requested as the top document (or a download) since
    // the page's latest navigation started: its address and its redirects.
    std::vector<QUrl> topDocuments_;
    // The latest window a tap opened.
    QPointer<OpenedWindow> waiting_;
    // The user's latest tap not yet used by something a page may ask for only on a tap.
    struct Tap {
        qint64 at = 0;
        QUrl document;
    };
    std::optional<Tap> lastTap_;
};

OpenedWindow::OpenedWindow(QWebEngineProfile* profile, Page* opener)
    : QWebEnginePage(profile, opener), opener_(opener)
{
}

// Sends a form of the page that asked for a new window in the page, as the
// same form without its target, once its request tells its method: one that
// sends a body would lose it in the page, and is not sent.
class OpenedFormWatch : public QWebEngineUrlRequestInterceptor {
public:
    OpenedFormWatch(OpenedWindow* window, Page* opener)
        : QWebEngineUrlRequestInterceptor(window), window_(window), opener_(opener)
    {
    }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        if (info.resourceType() != QWebEngineUrlRequestInfo::ResourceTypeMainFrame)
            return;
        info.block(true);
        if (done_)
            return;
        done_ = true;
        window_->deleteLater();
        WebPageClient* client = opener_ ? opener_->client() : nullptr;
        if (!client || info.requestMethod() != "GET")
            return;
        // The client may take the page down.
        QPointer<Page> page(opener_);
        const QUrl url = info.requestUrl();
        if (client->pageShouldStartLoad(url, WebNavigationType::formSubmitted, true, initiatorOf(info)) && page)
            page->loadOpened(url);
    }

private:
    OpenedWindow* window_;
    QPointer<Page> opener_;
    bool done_ = false;
};

bool OpenedWindow::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    // Only the link's or the form's own navigation is the page's.
    const bool first = !asked_ && isMainFrame
        && (type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted);
    asked_ = true;
    if (first && opener_ && opener_->client()) {
        const QString scheme = url.scheme().toLower();
        if (type == NavigationTypeFormSubmitted
            && (scheme == QStringLiteral("http") || scheme == QStringLiteral("https"))) {
            setUrlRequestInterceptor(new OpenedFormWatch(this, opener_));
            return true;
        }
        if (opener_->decide(url, navigationType(type), true, this))
            return true;
    }
    deleteLater();
    return false;
}

void closeRequester(const PendingNavigation& navigation)
{
    if (navigation.requester && navigation.requester.data() != navigation.page.data())
        navigation.requester->deleteLater();
}

// Serves nothing: a navigation the client lets load fails as of an unknown
// address, one it refuses is cancelled and leaves the page as it is.
class SchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override
    {
        const auto navigation = takePending(job->requestUrl());
        // Not a navigation (an image, a fetch): nobody is asked.
        if (!navigation) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        closeRequester(*navigation);
        // The page, or its client, went since the navigation started.
        WebPageClient* client = navigation->page ? navigation->page->client() : nullptr;
        if (!client) {
            job->fail(QWebEngineUrlRequestJob::RequestAborted);
            return;
        }
        // The client may take the page, and the request with it, down.
        QPointer<QWebEngineUrlRequestJob> guard(job);
        const bool load = client->pageShouldStartLoad(
            navigation->url, navigation->type, navigation->isMainFrame, initiatorOf(job->initiator()));
        if (guard)
            guard->fail(load ? QWebEngineUrlRequestJob::RequestDenied : QWebEngineUrlRequestJob::RequestAborted);
    }
};

NavigationWatch::NavigationWatch(Page* page, QWebEnginePage* requester)
    : QWebEngineUrlRequestInterceptor(requester), page_(page), requester_(requester)
{
}

void NavigationWatch::interceptRequest(QWebEngineUrlRequestInfo& info)
{
    // The engine lets a local document read every local file.
    if (isFileUrl(info.requestUrl()) && (page_->watchesFiles() || requester_ != page_) && !page_->mayRead(info.requestUrl())) {
        info.block(true);
        return;
    }
    const auto type = info.resourceType();
    // A download is requested as a document is.
    if (requester_ == page_
        && (type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame || type == QWebEngineUrlRequestInfo::ResourceTypeSubFrame))
        page_->noteRequest(info.requestUrl(), initiatorOf(info), type == QWebEngineUrlRequestInfo::ResourceTypeMainFrame);
    // The app's own schemes are the scheme handler's to ask about: refused
    // here, the stop that keeps the page would take with it what the page
    // and the app's script in it started meanwhile.
    if (type != QWebEngineUrlRequestInfo::ResourceTypeMainFrame
        || registeredSchemes().contains(info.requestUrl().scheme().toLatin1()))
        return;
    const auto navigation = takePending(info.requestUrl(), requester_);
    if (!navigation)
        return;
    closeRequester(*navigation);
    WebPageClient* client = page_->client();
    if (!client) {
        info.block(true);
        return;
    }
    // The client may take the page down: it then goes only once this call has returned.
    QPointer<Page> page(page_);
    const bool load = client->pageShouldStartLoad(navigation->url, navigation->type, true, initiatorOf(info));
    if (requester_ != page_) {
        // An opened window's navigation loads in the page, if at all.
        info.block(true);
        if (load && page)
            page->loadOpened(navigation->url);
        return;
    }
    if (load) {
        if (page)
            page->setMainFrameTarget(navigation->url);
        return;
    }
    info.block(true);
    // A blocked request would end in an error page in place of the page: the
    // navigation is stopped, which leaves the page as it was.
    if (page)
        page->triggerAction(QWebEnginePage::Stop);
}

class EngineView;

// Told when a child widget of the view is first shown.
class ShowWatch : public QObject {
public:
    ShowWatch(QObject* parent, std::function<void(QWidget*)> shown) : QObject(parent), shown_(std::move(shown)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            watched->removeEventFilter(this);
            shown_(static_cast<QWidget*>(watched));
        }
        return false;
    }

private:
    std::function<void(QWidget*)> shown_;
};

// Keeps a list the page opens (a <select>'s) inside the app's window: the
// engine places it by the desktop's screen, below its field, past a phone's
// window as often as not.
class PopupFence : public QObject {
public:
    // Told once it shows: placed already.
    explicit PopupFence(QWidget* popup) : QObject(popup), popup_(popup)
    {
        popup->installEventFilter(this);
        keepInside();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Show || event->type() == QEvent::Move || event->type() == QEvent::Resize)
            keepInside();
        return false;
    }

private:
    void keepInside()
    {
        const QWidget* host = popup_->parentWidget() ? popup_->parentWidget()->window() : nullptr;
        if (!host || host == popup_)
            return;
        const QRect area(host->mapToGlobal(QPoint(0, 0)), host->size());
        QRect inside = popup_->geometry();
        inside.setSize(inside.size().boundedTo(area.size()));
        inside.moveRight(std::min(inside.right(), area.right()));
        inside.moveBottom(std::min(inside.bottom(), area.bottom()));
        inside.moveLeft(std::max(inside.left(), area.left()));
        inside.moveTop(std::max(inside.top(), area.top()));
        if (inside != popup_->geometry())
            popup_->setGeometry(inside);
    }

    QWidget* popup_;
};

// Every page the engine made that is still there.
std::vector<EngineView*>& liveViews()
{
    static auto* views = new std::vector<EngineView*>;
    return *views;
}

class EngineView : public QWebEngineView, public WebPageBackend {
public:
    EngineView(QWebEngineProfile* profile, WebPageClient& client, bool javaScriptEnabled) : client_(&client)
    {
        liveViews().push_back(this);
        // A phone's web view has no menu of the browser's own (back, reload, save, view source).
        setContextMenuPolicy(Qt::NoContextMenu);
        auto* page = new Page(profile, client);
        page->setParent(this);
        setPage(page);
        page->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, javaScriptEnabled);
        // A failed load leaves the page blank, as a phone's web view does: the
        // screen tells the failure in the app's own words.
        page->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
        // No desktop scroll bars with arrow buttons in a phone's page.
        page->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, false);
        // A local page loads the web's pictures, scripts, styles and frames, as
        // on a phone; the local files it may read are narrowed by its page.
        page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        // PDFs show in the page, by the engine's own viewer.
        page->settings()->setAttribute(QWebEngineSettings::PluginsEnabled, true);
        page->settings()->setAttribute(QWebEngineSettings::PdfViewerEnabled, true);
        // The engine tells the contents' size as its first picture of the page
        // comes. A load that failed may bring none; one that succeeded brings it
        // soon after its end, or the page has nothing to show but its background.
        connect(page, &QWebEnginePage::contentsSizeChanged, this, [this] { didPaint(); });
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            if (!ok)
                didPaint();
            else if (!painted_)
                QTimer::singleShot(500, this, [this] { didPaint(); });
        });
        connect(page, &QWebEnginePage::loadStarted, this, [this] {
            if (client_)
                client_->pageDidStartLoad();
        });
        connect(page, &QWebEnginePage::loadProgress, this, [this](int percent) {
            if (client_)
                client_->pageDidProgress(percent);
        });
        connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
            if (!client_)
                return;
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus: return;
            case QWebEngineLoadingInfo::LoadSucceededStatus: client_->pageDidFinishLoad(); return;
            case QWebEngineLoadingInfo::LoadStoppedStatus: client_->pageDidStopLoad(info.url(), std::nullopt); return;
            case QWebEngineLoadingInfo::LoadFailedStatus: client_->pageDidStopLoad(info.url(), info.errorString()); return;
            }
        });
    }

    ~EngineView() override
    {
        auto& views = liveViews();
        views.erase(std::remove(views.begin(), views.end(), this), views.end());
    }

    void didPaint()
    {
        if (painted_ || !client_)
            return;
        painted_ = true;
        client_->pageDidPaint();
    }

    void detachClient() override
    {
        client_ = nullptr;
        static_cast<Page*>(page())->detachClient();
    }

protected:
    // The engine opens a colour input's dialog as a desktop dialog of the
    // view's own, wider than a phone's window: it never shows, and the user's
    // own picker answers in its place.
    void childEvent(QChildEvent* event) override
    {
        if (event->added() && event->child()->isWidgetType()) {
            if (!showWatch_)
                showWatch_ = new ShowWatch(this, [this](QWidget* widget) {
                    if (auto* dialog = qobject_cast<QColorDialog*>(widget))
                        chooseColor(dialog);
                    else if (widget->windowType() == Qt::Popup)
                        new PopupFence(widget);
                });
            event->child()->installEventFilter(showWatch_);
        }
        QWebEngineView::childEvent(event);
    }

public:
    QWidget* widget() override { return this; }
    bool takeUserTap() override { return static_cast<Page*>(page())->takeUserTap(); }
    bool afterWaits(std::function<void()> then) override
    {
        return static_cast<Page*>(page())->afterWaits(std::move(then));
    }
    void setJavaScriptEnabled(bool enabled) override
    {
        page()->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, enabled);
    }
    void load(const QUrl& url) override { QWebEngineView::load(url); }
    void load(const HttpRequest& request) override
    {
        QWebEngineHttpRequest engineRequest(request.url);
        const QByteArray method = request.method.toUpper().toLatin1();
        engineRequest.setMethod(method == "POST" ? QWebEngineHttpRequest::Post : QWebEngineHttpRequest::Get);
        for (const auto& [name, value] : request.headers)
            engineRequest.setHeader(name, value);
        engineRequest.setPostData(request.body);
        QWebEngineView::load(engineRequest);
    }
    void loadHtml(const QString& html, const QUrl& baseUrl) override
    {
        if (isFileUrl(baseUrl))
            static_cast<Page*>(page())->guardFiles();
        setHtml(html, baseUrl);
    }
    void setReadableFolder(const QString& folder) override { static_cast<Page*>(page())->setReadableFolder(folder); }
    QUrl url() const override { return page()->url(); }
    bool canGoBack() const override { return history()->canGoBack(); }
    void goBack() override { back(); }
    void clearHistory() override { history()->clear(); }
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> completion) override
    {
        if (completion)
            page()->runJavaScript(script, [completion = std::move(completion)](const QVariant& result) { completion(result); });
        else
            page()->runJavaScript(script);
    }

private:
    void chooseColor(QColorDialog* dialog)
    {
        // Shown to the engine, so that it waits for the answer, but neither on
        // the screen nor holding the page's window.
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        dialog->setWindowModality(Qt::NonModal);
        QPointer<QColorDialog> asked(dialog);
        const auto answer = [asked](const std::optional<QColor>& colour) {
            if (!asked)
                return;
            if (colour) {
                asked->setCurrentColor(*colour);
                asked->accept();
            } else {
                asked->reject();
            }
        };
        if (client_)
            client_->pageChooseColor(dialog->currentColor(), answer);
        else
            QTimer::singleShot(0, dialog, [answer] { answer(std::nullopt); });
    }

    WebPageClient* client_;
    bool painted_ = false;
    ShowWatch* showWatch_ = nullptr;
};

class Engine : public WebEngineBackend {
public:
    Engine()
    {
        // The engine will not start as root with its sandbox on; the player then runs without it.
        if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
            qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        // The engine's own diagnostics (its processes write them to standard
        // error) stay out of the player's output, but for fatal ones.
        QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
        if (!flags.contains("--log-level"))
            flags += " --log-level=3";
        // A shared worker belongs to no page, and the engine asks no watch
        // about its requests: one that a local page started would read every
        // local file. Pages have none.
        const QByteArray disabled = "--disable-blink-features=";
        if (const qsizetype at = flags.indexOf(disabled); at >= 0)
            flags.insert(at + disabled.size(), "SharedWorker,");
        else
            flags += ' ' + disabled + "SharedWorker";
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags.trimmed());
    }

    void registerSchemes(const QList<QByteArray>& schemes)
    {
        for (const QByteArray& name : schemes) {
            if (registeredSchemes().contains(name))
                continue;
            QWebEngineUrlScheme scheme(name);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
            QWebEngineUrlScheme::registerScheme(scheme);
            registeredSchemes().append(name);
        }
    }

    WebPageBackend* makePage(WebPageClient& client, bool acceptsAllCookies, bool javaScriptEnabled) override
    {
        return new EngineView(profile(acceptsAllCookies), client, javaScriptEnabled);
    }

    void setStorageFolders(const QString& data, const QString& cache) override
    {
        storageFolder_ = data;
        cacheFolder_ = cache;
    }

    void warmUp() override
    {
        if (warm_)
            return;
        warm_ = true;
        // A blank page, never shown: loading it starts the engine's context and
        // processes; they stay once it goes.
        auto* page = new QWebEnginePage(profile(false));
        QObject::connect(page, &QWebEnginePage::loadFinished, page, &QObject::deleteLater);
        page->load(QUrl(QStringLiteral("about:blank")));
        warmPage_ = page;
    }

    void setFileRefusalHandler(std::function<void(const QUrl&)> handler) override
    {
        fileRefusals() = std::move(handler);
    }

    void setUnownedDownloadHandler(std::function<void(const QUrl&)> handler) override
    {
        unownedDownloads() = std::move(handler);
    }

    void setUnreadDownloadHandler(std::function<void(const QUrl&)> handler) override
    {
        unreadDownloads() = std::move(handler);
    }

    void setDownloadPagesReadableForTesting(bool readable) override { downloadPagesReadable() = readable; }

    QStringList qtWorkaroundsOff() override
    {
        QStringList off;
        if (const auto why = qtworkarounds::download::layoutOff())
            off << *why;
        return off;
    }

    void close() override
    {
        // A profile may go only once no page uses it; the views' pages are
        // theirs, and a window a link opened goes with its page.
        while (!liveViews().empty()) {
            EngineView* view = liveViews().back();
            view->detachClient();
            delete view;
        }
        delete warmPage_.data();
        delete std::exchange(standard_, nullptr);
        delete std::exchange(acceptingAll_, nullptr);
    }

private:
    // Pages that keep only the shown site's cookies share one profile, pages that
    // take every cookie another, so that the setting of one view leaves the others alone.
    QWebEngineProfile* profile(bool acceptsAllCookies)
    {
        QWebEngineProfile*& p = acceptsAllCookies ? acceptingAll_ : standard_;
        if (!p) {
            // Kept until the process ends: close() lets them go, and the engine
            // writes what they keep as its context ends.
            const QString name = acceptsAllCookies ? QStringLiteral("AllCookies") : QStringLiteral("SiteCookies");
            p = storageFolder_.isEmpty() ? new QWebEngineProfile() : new QWebEngineProfile(name);
            if (!storageFolder_.isEmpty()) {
                p->setPersistentStoragePath(storageFolder_ + u'/' + name);
                p->setCachePath(cacheFolder_ + u'/' + name);
                p->setPersistentCookiesPolicy(QWebEngineProfile::AllowPersistentCookies);
                takeBackFirstPreferences(name);
            }
            auto* handler = new SchemeHandler(p);
            for (const QByteArray& scheme : registeredSchemes())
                p->installUrlSchemeHandler(scheme, handler);
            // Left unanswered, a request is refused and deleted by the engine as
            // this returns. A cancelled one would be kept by the profile until it
            // ends, one for every refusal of a page that asks without end, each
            // pointing at its page long gone.
            QObject::connect(p, &QWebEngineProfile::downloadRequested, p, [](QWebEngineDownloadRequest* download) {
                const auto page = downloadPagesReadable()
                                      ? qtworkarounds::download::pageOf(download, downloadLayoutUsable())
                                      : std::nullopt;
                // Which page asked could not be read, and Qt's own answer may crash: none gets it.
                if (!page) {
                    if (unreadDownloads())
                        unreadDownloads()(download->url());
                    return;
                }
                // A window the page's link opened tells the page.
                QObject* owner = *page;
                if (!owner && unownedDownloads())
                    unownedDownloads()(download->url());
                while (owner && !dynamic_cast<Page*>(owner))
                    owner = owner->parent();
                if (auto* page = static_cast<Page*>(owner); page && page->client())
                    page->requestDownload(download->url());
            });
            if (!acceptsAllCookies)
                p->cookieStore()->setCookieFilter(
                    [](const QWebEngineCookieStore::FilterRequest& request) { return !request.thirdParty; });
        }
        return p;
    }

    // A named profile writes its preferences under the process's data location
    // before it is given its place in the home: take them away again. The
    // player gives each app a location of its own, so no other app's are touched.
    static void takeBackFirstPreferences(const QString& name)
    {
        const QString shared =
            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/QtWebEngine");
        QDir folder(shared + u'/' + name);
        folder.remove(QStringLiteral("user_prefs.json"));
        QDir().rmdir(folder.path());
        QDir().rmdir(shared);
    }

    static bool downloadLayoutUsable()
    {
        static const bool usable = !qtworkarounds::download::layoutOff();
        return usable;
    }

    bool warm_ = false;
    QPointer<QWebEnginePage> warmPage_;
    QString storageFolder_;
    QString cacheFolder_;
    QWebEngineProfile* standard_ = nullptr;
    QWebEngineProfile* acceptingAll_ = nullptr;
};

} // namespace

} // namespace platform

extern "C" Q_DECL_EXPORT platform::WebEngineBackend* platformWebEngineBackend(const QList<QByteArray>& urlSchemes)
{
    // Never destroyed: its close() lets the pages and profiles go as the process ends.
    static auto* engine = new platform::Engine;
    engine->registerSchemes(urlSchemes);
    return engine;
}
