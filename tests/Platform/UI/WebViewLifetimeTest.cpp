#include "Platform/UI/WebView.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "WebViewTestPages.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;

namespace {

// Owns its view, and lets it go while it decides about the address it waits
// for, as a screen that a link of its page takes down.
class ReleasingDelegate : public WebViewDelegate {
public:
    bool webViewNeedsInitiator(WebView&, const QUrl& url) override { return url == target; }
    bool webViewShouldStartLoad(WebView&, const QUrl& url, WebNavigationType, bool, const std::optional<QUrl>&) override
    {
        if (url != target)
            return true;
        owner->removeFromSuperview();
        owner.reset();
        asked = true;
        // Runs once whatever the release left for later has run.
        DispatchQueue::main().async([this] { settled = true; });
        return accept;
    }

    std::shared_ptr<WebView> owner = std::make_shared<WebView>();
    QUrl target;
    bool accept = false;
    bool asked = false;
    bool settled = false;
};

} // namespace

// A page's link may take its own view down through the delegate's answer (a
// link into the app that opens another screen), in the same window (a
// script's click) or a new one (the user's tap): whichever way the engine
// asks (a local page, an address of the app's scheme on a web page, or an
// address decided with its initiator), nothing is touched once it has gone,
// and the engine serves the next view as before.
TEST(WebViewLifetimeTest, ADelegateThatLetsTheViewGoWhileItDecidesTakesNothingDown)
{
    testsupport::runInRealWindow([] {
        QTemporaryDir dir;
        testsupport::LocalHttpServer server;
        const auto linkTo = [](const QUrl& target) {
            return "<html><body><a id='go' href='" + target.toString().toUtf8()
                   + "'>go</a><script>setTimeout(function () { document.getElementById('go').click(); }, 20);</script>"
                     "</body></html>";
        };
        const auto serve = [&](const QString& path, const QByteArray& body) { return servePage(server, path, body); };
        const auto local = [&](const QString& name, const QByteArray& body) { return writePage(dir, name, body); };
        const QUrl appLink(QStringLiteral("myapp://action/section/Next"));
        const QUrl appWindowLink(QStringLiteral("faldimore://action/section/Next"));
        const QUrl localNext = local(QStringLiteral("next.html"), "<html><body>next</body></html>");
        const QUrl watched = serve(QStringLiteral("/watched"), "<html><body>watched</body></html>");
        enum class Opens { inPlaceByScript, newWindowByTap };
        struct Case {
            const char* name;
            Opens opens;
            QUrl page;
            QUrl target;
            bool accept;
        };
        const Case cases[] = {
            {"a local page's link into the app, refused", Opens::inPlaceByScript,
             local(QStringLiteral("a.html"), linkTo(appLink)), appLink, false},
            {"a local page's link to a local page, taken", Opens::inPlaceByScript,
             local(QStringLiteral("b.html"), linkTo(localNext)), localNext, true},
            {"a web page's link into the app, refused", Opens::inPlaceByScript,
             serve(QStringLiteral("/app"), linkTo(appLink)), appLink, false},
            {"a web page's link decided with its initiator", Opens::inPlaceByScript,
             serve(QStringLiteral("/web"), linkTo(watched)), watched, false},
            {"a local page's new-window link into the app", Opens::newWindowByTap,
             local(QStringLiteral("c.html"), newWindowLink(appWindowLink)), appWindowLink, false},
            {"a local page's new-window link to a local page, taken", Opens::newWindowByTap,
             local(QStringLiteral("d.html"), newWindowLink(localNext)), localNext, true},
            {"a web page's new-window link into the app", Opens::newWindowByTap,
             serve(QStringLiteral("/app-window"), newWindowLink(appWindowLink)), appWindowLink, false},
            {"a web page's new-window link decided with its initiator, taken", Opens::newWindowByTap,
             serve(QStringLiteral("/web-window"), newWindowLink(watched)), watched, true},
        };
        PagesInWindow pages;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            ReleasingDelegate delegate;
            delegate.target = c.target;
            delegate.accept = c.accept;
            std::weak_ptr<WebView> view = delegate.owner;
            delegate.owner->setDelegate(&delegate);
            delegate.owner->setReadableFolder(dir.path());
            if (c.opens == Opens::newWindowByTap)
                pages.show(delegate.owner);
            delegate.owner->load(c.page);
            if (c.opens == Opens::newWindowByTap) {
                ASSERT_TRUE(pages.tapLink(*delegate.owner)) << "the page never took a tap";
            }
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.asked && delegate.settled; }))
                << "the page's link never reached the delegate";
            EXPECT_TRUE(view.expired());
        }

        // The engine goes on serving pages.
        RecordingDelegate next;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&next);
        view->setReadableFolder(dir.path());
        view->load(localNext);
        EXPECT_TRUE(runMainLoopUntil([&] { return next.events.contains(QStringLiteral("finish next.html")); }));
        view->setDelegate(nullptr);
    });
}
