#include "Platform/UI/WebView.h"
#include "WebViewTestPages.h"

#include <QNetworkProxy>
#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;

namespace {

// Records whom the page asks the user to sign in to; the user cancels.
class SignIns : public WebViewUIDelegate {
public:
    void webViewAskCredentials(WebView&, const QUrl& url, const QString& realm, CredentialsCompletion completion) override
    {
        asked.push_back({url, realm});
        completion(false, QString(), QString());
    }
    std::vector<std::pair<QUrl, QString>> asked;

    // A page in the window whose sign-ins this box records.
    std::shared_ptr<WebView> showPage(PagesInWindow& pages, WebViewDelegate& delegate)
    {
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        view->setUIDelegate(this);
        pages.show(view);
        return view;
    }
};

testsupport::LocalHttpServer::Reply refusal(const QByteArray& status, const QByteArray& header)
{
    return {.status = status.toInt(),
            .body = "<p>Refused</p>",
            .contentType = "text/html",
            .headers = {{header, "Basic realm=\"Your bank: confirm your card password\""}}};
}

} // namespace

// Only the page's own site may raise the sign-in box over the app, from any
// of its hosts and ports: a frame of another site, a 1-px one as much as any,
// gets its server's refusal.
TEST(WebViewSignInTest, OnlyThePagesOwnSiteRaisesTheSignInBox)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server, otherPort;
        for (auto* s : {&server, &otherPort})
            s->onPrefix(QStringLiteral("/secret"), [](const testsupport::LocalHttpServer::Request&) {
                return refusal("401", "WWW-Authenticate");
            });
        QUrl otherSite = server.url(QStringLiteral("/secret-other"));
        otherSite.setHost(QStringLiteral("localhost"));
        // Hosts under "localhost" are the machine itself.
        const auto onHost = [](QUrl url, const char* host) {
            url.setHost(QString::fromLatin1(host));
            return url;
        };
        // A page of the server at `path` that holds a 1-px frame of `frame`.
        const auto framing = [&](const char* path, const QByteArray& frame) {
            return servePage(server, QString::fromLatin1(path),
                             "<html><body><iframe src='" + frame + "' style='width:1px;height:1px;border:0'></iframe></body></html>");
        };
        struct Case {
            const char* name;
            QUrl page;
            QString secret;
            std::size_t asks;
        };
        const Case cases[] = {
            {"a 1-px frame of another site", framing("/with-other", otherSite.toEncoded()), QStringLiteral("/secret-other"), 0},
            {"a frame of the page's site", framing("/with-own", "/secret-own"), QStringLiteral("/secret-own"), 1},
            {"the page itself", server.url(QStringLiteral("/secret-page")), QStringLiteral("/secret-page"), 1},
            {"a frame of the page's site on another port",
             framing("/with-port", otherPort.url(QStringLiteral("/secret-port")).toEncoded()), QStringLiteral("/secret-port"), 1},
            {"a frame of another host of the page's site",
             onHost(framing("/with-host", onHost(server.url(QStringLiteral("/secret-host")), "sub.a.localhost").toEncoded()),
                    "a.localhost"),
             QStringLiteral("/secret-host"), 1},
            {"a frame of a neighbouring site",
             onHost(framing("/with-neighbour", onHost(server.url(QStringLiteral("/secret-neighbour")), "b.localhost").toEncoded()),
                    "a.localhost"),
             QStringLiteral("/secret-neighbour"), 0},
        };
        PagesInWindow pages;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QuestionsDelegate delegate;
            SignIns box;
            auto view = box.showPage(pages, delegate);
            view->load(c.page);
            // The page's load ends once its frames have.
            ASSERT_TRUE(runMainLoopUntil([&] {
                return server.requestCount(c.secret) + otherPort.requestCount(c.secret) >= 1
                    && (delegate.finishedAt(c.page) || (c.asks > 0 && box.asked.size() >= c.asks));
            }));
            evaluated(*view, QStringLiteral("1"));
            EXPECT_EQ(box.asked.size(), c.asks);
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
    });
}

// An address of another site that the page's own script leads it to, through
// a redirect, may ask while it is the page under way, not later from a frame
// of a page of the first site.
TEST(WebViewSignInTest, AnotherSitesAddressOnceShownAsksNoMoreFromAFrame)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        server.onPrefix(QStringLiteral("/secret"), [](const testsupport::LocalHttpServer::Request&) {
            return refusal("401", "WWW-Authenticate");
        });
        QUrl secret = server.url(QStringLiteral("/secret"));
        secret.setHost(QStringLiteral("localhost"));
        server.on(QStringLiteral("/go"), [secret](const testsupport::LocalHttpServer::Request&) {
            return testsupport::LocalHttpServer::Reply{.status = 302, .headers = {{"Location", secret.toEncoded()}}};
        });
        const QUrl leading = servePage(server, QStringLiteral("/leading"),
                                       "<html><body><script>location.href = '/go';</script></body></html>");
        const QUrl framing = servePage(server, QStringLiteral("/framing"),
                                       "<html><body><iframe src='" + secret.toEncoded()
                                           + "' style='width:1px;height:1px;border:0'></iframe></body></html>");
        PagesInWindow pages;
        QuestionsDelegate delegate;
        SignIns box;
        auto view = box.showPage(pages, delegate);
        view->load(leading);
        ASSERT_TRUE(runMainLoopUntil([&] { return !box.asked.empty(); }));
        EXPECT_EQ(box.asked.front().first, secret);
        view->load(framing);
        ASSERT_TRUE(runMainLoopUntil([&] {
            return server.requestCount(QStringLiteral("/secret")) >= 2 && delegate.finishedAt(framing);
        }));
        evaluated(*view, QStringLiteral("1"));
        EXPECT_EQ(box.asked.size(), 1u);
        view->setDelegate(nullptr);
    });
}

// A proxy that asks who the user is asks the user, once: the engine sends it
// no burst of empty credentials.
TEST(WebViewSignInTest, AProxyThatAsksWhoTheUserIsAsksOnce)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer proxy;
        // Only the page is behind the proxy's question: the engine's later asks (its icon) are not counted.
        const QString page = QStringLiteral("http://site.invalid/page");
        proxy.onPrefix(QStringLiteral("http://"), [page](const testsupport::LocalHttpServer::Request& request) {
            if (request.path == page)
                return refusal("407", "Proxy-Authenticate");
            return testsupport::LocalHttpServer::Reply{.status = 404};
        });
        QNetworkProxy::setApplicationProxy(QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), quint16(proxy.port())));
        PagesInWindow pages;
        RecordingDelegate delegate;
        SignIns box;
        auto view = box.showPage(pages, delegate);
        view->load(QUrl(page));
        ASSERT_TRUE(runMainLoopUntil([&] { return !box.asked.empty(); })) << proxy.requestCount(page) << " requests";
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.events.contains(QStringLiteral("fail")) || delegate.events.contains(QStringLiteral("finish page")); }))
            << delegate.events.join(u',').toStdString();
        evaluated(*view, QStringLiteral("1"));
        EXPECT_EQ(box.asked.size(), 1u);
        EXPECT_EQ(box.asked.front().first.host(), QStringLiteral("127.0.0.1"));
        EXPECT_EQ(proxy.requestCount(page), 1);
        view->setDelegate(nullptr);
        QNetworkProxy::setApplicationProxy(QNetworkProxy());
    });
}
