// The browser engine behind platform::WebView, built as a library of its own
// and loaded by WebEngineLoader when the first page is needed.

#include "Platform/UI/WebEngineBackend.h"
#include "Platform/UI/WebView.h"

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

namespace platform {

namespace {

// The engine asks the delegate about addresses of a registered scheme only
// when a profile serves the scheme; nothing is served, the delegate decides.
class RefusingSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    void requestStarted(QWebEngineUrlRequestJob* job) override { job->fail(QWebEngineUrlRequestJob::RequestDenied); }
};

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

// Asks the client before each navigation.
class Page : public QWebEnginePage {
public:
    Page(QWebEngineProfile* profile, WebPageClient& client) : QWebEnginePage(profile), client_(client) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override
    {
        return client_.pageShouldStartLoad(url, navigationType(type), isMainFrame);
    }

private:
    WebPageClient& client_;
};

class EngineView : public QWebEngineView, public WebPageBackend {
public:
    EngineView(QWebEngineProfile* profile, WebPageClient& client, bool javaScriptEnabled)
    {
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
        connect(page, &QWebEnginePage::loadStarted, this, [&client] { client.pageDidStartLoad(); });
        connect(page, &QWebEnginePage::loadProgress, this, [&client](int percent) { client.pageDidProgress(percent); });
        connect(page, &QWebEnginePage::loadingChanged, this, [&client](const QWebEngineLoadingInfo& info) {
            switch (info.status()) {
            case QWebEngineLoadingInfo::LoadStartedStatus: return;
            case QWebEngineLoadingInfo::LoadSucceededStatus: client.pageDidFinishLoad(); return;
            case QWebEngineLoadingInfo::LoadStoppedStatus: client.pageDidStopLoad(info.url(), std::nullopt); return;
            case QWebEngineLoadingInfo::LoadFailedStatus: client.pageDidStopLoad(info.url(), info.errorString()); return;
            }
        });
    }

    QWidget* widget() override { return this; }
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
    void loadHtml(const QString& html, const QUrl& baseUrl) override { setHtml(html, baseUrl); }
    QUrl url() const override { return page()->url(); }
    bool canGoBack() const override { return history()->canGoBack(); }
    void goBack() override { back(); }
    void runJavaScript(const QString& script, std::function<void(const QVariant&)> completion) override
    {
        if (completion)
            page()->runJavaScript(script, [completion = std::move(completion)](const QVariant& result) { completion(result); });
        else
            page()->runJavaScript(script);
    }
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
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --log-level=3").trimmed());
    }

    void registerSchemes(const QList<QByteArray>& schemes)
    {
        for (const QByteArray& name : schemes) {
            if (schemes_.contains(name))
                continue;
            QWebEngineUrlScheme scheme(name);
            scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
            QWebEngineUrlScheme::registerScheme(scheme);
            schemes_.append(name);
        }
    }

    WebPageBackend* makePage(WebPageClient& client, bool acceptsAllCookies, bool javaScriptEnabled) override
    {
        return new EngineView(profile(acceptsAllCookies), client, javaScriptEnabled);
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
    }

private:
    // Pages that keep only the shown site's cookies share one profile, pages that
    // take every cookie another, so that the setting of one view leaves the others alone.
    QWebEngineProfile* profile(bool acceptsAllCookies)
    {
        QWebEngineProfile*& p = acceptsAllCookies ? acceptingAll_ : standard_;
        if (!p) {
            // Kept for the life of the process, like the pages that may outlive the application object.
            p = new QWebEngineProfile();
            auto* handler = new RefusingSchemeHandler(p);
            for (const QByteArray& scheme : schemes_)
                p->installUrlSchemeHandler(scheme, handler);
            if (!acceptsAllCookies)
                p->cookieStore()->setCookieFilter(
                    [](const QWebEngineCookieStore::FilterRequest& request) { return !request.thirdParty; });
        }
        return p;
    }

    QList<QByteArray> schemes_;
    bool warm_ = false;
    QWebEngineProfile* standard_ = nullptr;
    QWebEngineProfile* acceptingAll_ = nullptr;
};

} // namespace

} // namespace platform

extern "C" Q_DECL_EXPORT platform::WebEngineBackend* platformWebEngineBackend(const QList<QByteArray>& urlSchemes)
{
    // Never destroyed, like the profiles it keeps.
    static auto* engine = new platform::Engine;
    engine->registerSchemes(urlSchemes);
    return engine;
}
