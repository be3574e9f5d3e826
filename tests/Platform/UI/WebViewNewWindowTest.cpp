#include "Platform/UI/WebView.h"
#include "Platform/Foundation/UrlComponents.h"
#include "Platform/Services/UrlOpener.h"
#include "support/LogCapture.h"
#include "WebViewTestPages.h"

#include <gtest/gtest.h>

using namespace platform;
using namespace webviewtest;

// A phone's web view opens no windows: a tapped link that asks for one is
// followed in the page, asked about once as a tap on a link of the page (with
// the page as its initiator where an ordinary tap tells one), and what it
// leads to loads in place, history and all.
TEST(WebViewNewWindowTest, ATappedLinkToANewWindowIsDecidedAsATapAndLoadsInThePage)
{
    testsupport::runInRealWindow([] {
        QTemporaryDir dir;
        testsupport::LocalHttpServer server;
        const QByteArray other = "<html><body style='margin:0;background:#00a000'>other</body></html>";
        const auto serve = [&](const QString& path, const QByteArray& body) { return servePage(server, path, body); };
        const auto local = [&](const QString& name, const QByteArray& body) { return writePage(dir, name, body); };
        const QUrl appLink(QStringLiteral("faldimore://action/section/Catalog"));
        const QUrl webOther = serve(QStringLiteral("/other"), other);
        const QUrl watched = serve(QStringLiteral("/watched"), other);
        const QUrl localOther = local(QStringLiteral("other.html"), other);
        const QUrl pageOrigin = server.url(QStringLiteral("/"));
        struct Case {
            const char* name;
            QUrl page;
            QUrl target;
            // Whether the page's origin is told, as for an ordinary tap on the link.
            bool toldTheOrigin;
            bool loads;
        };
        const Case cases[] = {
            {"a web page's link to a web page", serve(QStringLiteral("/a"), newWindowLink(webOther)), webOther, false, true},
            {"a web page's link decided with its initiator", serve(QStringLiteral("/b"), newWindowLink(watched)), watched,
             true, true},
            {"a web page's link into the app", serve(QStringLiteral("/c"), newWindowLink(appLink)), appLink, true, false},
            {"a local page's link to a local page", local(QStringLiteral("d.html"), newWindowLink(localOther)), localOther,
             false, true},
            {"a local page's link into the app", local(QStringLiteral("e.html"), newWindowLink(appLink)), appLink, false,
             false},
        };
        PagesInWindow pages;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            view->setReadableFolder(dir.path());
            pages.show(view);
            view->load(c.page);
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(c.page); }));
            ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
            ASSERT_TRUE(runMainLoopUntil(
                [&] { return !delegate.about(c.target).empty() && (!c.loads || pages.shown() == otherColour); }, 30000))
                << "the link did nothing";
            // A round trip to the page gives a second question about the tap, were there one, time to come.
            evaluated(*view, QStringLiteral("1"));
            const auto questions = delegate.about(c.target);
            ASSERT_EQ(questions.size(), 1u);
            EXPECT_EQ(questions[0].type, WebNavigationType::linkClicked);
            EXPECT_TRUE(questions[0].isMainFrame);
            if (c.toldTheOrigin) {
                EXPECT_TRUE(questions[0].initiator && isSameOrigin(*questions[0].initiator, pageOrigin));
            } else {
                EXPECT_EQ(questions[0].initiator, std::nullopt);
            }
            EXPECT_EQ(view->url(), c.loads ? c.target : c.page);
            EXPECT_EQ(view->canGoBack(), c.loads);
            if (c.loads) {
                EXPECT_EQ(evaluated(*view, QStringLiteral("document.body.innerText")).toString(), QStringLiteral("other"));
            }
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
    });
}

// A window a script opens without a tap stays closed: nobody is asked about
// it and nothing loads, while a tap on the page's link is followed.
TEST(WebViewNewWindowTest, AWindowAScriptOpensWithoutATapStaysClosed)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        const auto serve = [&](const QString& path, const QByteArray& body) { return servePage(server, path, body); };
        const QUrl scripted = serve(QStringLiteral("/scripted"), "<html><body>scripted</body></html>");
        const QUrl other = serve(QStringLiteral("/other"), "<html><body style='background:#00a000'>other</body></html>");
        const QUrl page = serve(QStringLiteral("/page"),
                                newWindowLink(other, "<script>setTimeout(function () { window.open('/scripted'); "
                                                     "window.open('faldimore://action/section/Catalog'); "
                                                     "window.opened = true; }, 0);</script>"));
        PagesInWindow pages;
        QuestionsDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        pages.show(view);
        view->load(page);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
        ASSERT_TRUE(PagesInWindow::answers(*view, QStringLiteral("window.opened === true")));
        ASSERT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
        const QUrl appLink(QStringLiteral("faldimore://action/section/Catalog"));
        const auto scriptsWindows = [&] { return delegate.about(scripted).size() + delegate.about(appLink).size(); };
        runMainLoopUntil([&] { return delegate.finishedAt(other) || scriptsWindows() > 0; }, 30000);
        EXPECT_EQ(scriptsWindows(), 0u) << "asked about the script's windows";
        EXPECT_TRUE(server.requests(QStringLiteral("/scripted")).empty());
        EXPECT_TRUE(delegate.finishedAt(other)) << "the tapped link did nothing";
        view->setDelegate(nullptr);
    });
}
namespace {

// The link of newWindowLink(), without its target.
QByteArray plainLink(const QUrl& target)
{
    return newWindowLink(target).replace(" target='_blank'", "");
}

} // namespace

// Whatever the address, a tapped link that asks for a window of its own does
// what the same link does without it: mail, calls, messages and other
// programs' addresses go once the way of the app's hand-offs (never the
// engine's own, which would print them whole), a data page stays refused, and
// a web page loads as the page's own navigation, its Referer and all.
TEST(WebViewNewWindowTest, ALinkToANewWindowGoesWhereTheSameLinkWithoutItGoes)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        testsupport::LogCapture log;
        auto& desktop = UrlOpener::shared();
        const auto programs = [&] {
            desktop.recordForTesting({QStringLiteral("mailto"), QStringLiteral("tel"), QStringLiteral("sms"),
                                      QStringLiteral("zoommtg")});
        };
        // What a tap gives, and what the desktop is handed: a mail address never names files to attach.
        const std::pair<QUrl, QUrl> handedOff[] = {
            {QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi")), QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi"))},
            {QUrl(QStringLiteral("mailto:ann@example.test?attach=/etc/passwd&subject=Hi&Attachment=%2Fetc%2Fhostname")),
             QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi"))},
            // Fields as mail programs also split them: at "&amp;" and at ";".
            {QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi&amp;attach=/etc/passwd")),
             QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi&amp"))},
            {QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi;attach=/etc/passwd;body=b")),
             QUrl(QStringLiteral("mailto:ann@example.test?subject=Hi;body=b"))},
            {QUrl(QStringLiteral("tel:+15551234")), QUrl(QStringLiteral("tel:+15551234"))},
            {QUrl(QStringLiteral("sms:+15551234")), QUrl(QStringLiteral("sms:+15551234"))},
            {QUrl(QStringLiteral("zoommtg://join?confno=1")), QUrl(QStringLiteral("zoommtg://join?confno=1"))}};
        const QUrl dataPage(QStringLiteral("data:text/html,<body>data</body>"));
        PagesInWindow pages;
        int pageNumber = 0;
        const auto tapOn = [&](const QByteArray& html, const QUrl& target) {
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            pages.show(view);
            const QUrl page = servePage(server, QStringLiteral("/p%1").arg(++pageNumber), html);
            view->load(page);
            EXPECT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
            EXPECT_TRUE(pages.tapLink(*view)) << "the page never took a tap";
            EXPECT_TRUE(runMainLoopUntil([&] { return !delegate.about(target).empty(); })) << "the link did nothing";
            // A round trip to the page gives what the tap leads to time to come.
            evaluated(*view, QStringLiteral("1"));
            EXPECT_EQ(view->url(), page);
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        };
        for (const auto& [target, given] : handedOff) {
            SCOPED_TRACE(target.toString().toStdString());
            const QString told = QStringLiteral("A page handed a %1: address to the desktop").arg(target.scheme());
            const int toldBefore = log.count(told);
            for (const bool newWindow : {false, true}) {
                programs();
                tapOn(newWindow ? newWindowLink(target) : plainLink(target), target);
                ASSERT_TRUE(runMainLoopUntil([&] { return !desktop.openedUrls().empty(); }))
                    << (newWindow ? "in a new window" : "in place");
                EXPECT_EQ(desktop.openedUrls(), std::vector<QUrl>{given});
            }
            EXPECT_EQ(log.count(told) - toldBefore, 2);
        }
        // A frame of another site that sends a tap to a call is told of too.
        const QUrl call(QStringLiteral("tel:+15557654"));
        QUrl frame = servePage(server, QStringLiteral("/frame"),
                               "<html><body style='margin:0'><a href='tel:+15557654' target='_self' "
                               "style='display:block;height:200px;background:#08f'>call</a></body></html>");
        frame.setHost(QStringLiteral("localhost"));
        programs();
        tapOn("<html><body style='margin:0'><iframe src='" + frame.toEncoded() + "' style='border:0;width:375px;height:200px'>"
              "</iframe><div onclick='window.tapped = true' style='height:200px'></div></body></html>",
              call);
        ASSERT_TRUE(runMainLoopUntil([&] { return !desktop.openedUrls().empty(); }));
        EXPECT_EQ(desktop.openedUrls(), std::vector<QUrl>{call});
        EXPECT_TRUE(log.contains(QStringLiteral("A frame inside a page handed a tel: address to the desktop")));
        EXPECT_FALSE(log.contains(QStringLiteral("7654")));
        programs();
        tapOn(newWindowLink(dataPage), dataPage);
        EXPECT_TRUE(desktop.openedUrls().empty());
        desktop.resetForTesting();

        const QUrl target = server.url(QStringLiteral("/target"));
        server.reply(QStringLiteral("/target"), 200, "<html><body style='margin:0;background:#00a000'>t</body></html>",
                     {{"Content-Type", "text/html"}});
        QuestionsDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        pages.show(view);
        const QUrl page = servePage(server, QStringLiteral("/referring"), newWindowLink(target));
        view->load(page);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
        ASSERT_TRUE(pages.tapLink(*view));
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(target); }));
        const auto requests = server.requests(QStringLiteral("/target"));
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].headers.value(QStringLiteral("referer")), page.toString());
        view->setDelegate(nullptr);
    });
}

// A tapped form that asks for a window of its own is sent as the same form
// without its target: in place when it asks with GET, decided as a sent form
// of the page; one that sends a body is not sent (the page would lose it).
TEST(WebViewNewWindowTest, AFormToANewWindowIsSentInPlaceBodyAndAll)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        server.reply(QStringLiteral("/found"), 200, "<html><body>found</body></html>", {{"Content-Type", "text/html"}});
        PagesInWindow pages;
        struct Case {
            QByteArray method;
            // Where the new window is asked for: the form's target, or its button's;
            // or the button's script sends the form.
            QByteArray formTarget, buttonTarget;
        };
        int pageNumber = 0;
        for (const Case& c : {Case{"get", " target='_blank'", ""}, Case{"post", " target='_blank'", ""},
                              Case{"post", " target='_self'", " formtarget='results'"},
                              Case{"post", " target='_blank'", " type='button' onclick='this.form.submit()'"}}) {
            const QByteArray& method = c.method;
            SCOPED_TRACE(method.toStdString() + c.buttonTarget.toStdString());
            QuestionsDelegate delegate;
            auto view = std::make_shared<WebView>();
            view->setDelegate(&delegate);
            pages.show(view);
            const QUrl page = servePage(
                server, QStringLiteral("/form-%1").arg(++pageNumber),
                "<html><body style='margin:0'><form" + c.formTarget + " action='/found' method='" + method
                    + "'><input type='hidden' name='q' value='ann b'><button" + c.buttonTarget
                    + " style='display:block;width:375px;height:200px;border:0;background:#08f'>go</button>"
                      "</form><div onclick='window.tapped = true' style='height:200px'></div></body></html>");
            view->load(page);
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
            const size_t sentBefore = server.requests(QStringLiteral("/found")).size();
            ASSERT_TRUE(pages.tapLink(*view));
            QUrl found = server.url(QStringLiteral("/found"));
            if (method == "get")
                found.setQuery(QStringLiteral("q=ann+b"));
            ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(found); }));
            const auto asked = delegate.about(found);
            ASSERT_EQ(asked.size(), 1u);
            EXPECT_EQ(asked[0].type, WebNavigationType::formSubmitted);
            const auto requests = server.requests(QStringLiteral("/found"));
            ASSERT_EQ(requests.size(), sentBefore + 1);
            EXPECT_EQ(requests.back().method, QString::fromLatin1(method.toUpper()));
            EXPECT_EQ(requests.back().body, method == "post" ? QByteArray("q=ann+b") : QByteArray());
            EXPECT_EQ(requests.back().headers.value(QStringLiteral("referer")), page.toString());
            EXPECT_EQ(view->url(), found);
            view->setDelegate(nullptr);
            view->removeFromSuperview();
        }
    });
}

// Each tap on a button that opens a window without an address leaves at most
// one such window waiting for its address, however often it is tapped.
TEST(WebViewNewWindowTest, WindowsOpenedWithoutAnAddressDoNotPileUp)
{
    testsupport::runInRealWindow([] {
        testsupport::LocalHttpServer server;
        QuestionsDelegate delegate;
        auto view = std::make_shared<WebView>();
        view->setDelegate(&delegate);
        PagesInWindow pages;
        pages.show(view);
        const QUrl page = servePage(server, QStringLiteral("/opens"),
                                    "<html><body style='margin:0'><div onclick='window.open(); window.opened = "
                                    "(window.opened || 0) + 1' style='height:200px'></div>"
                                    "<div onclick='window.tapped = true' style='height:200px'></div></body></html>");
        view->load(page);
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finishedAt(page); }));
        ASSERT_TRUE(pages.tapLink(*view));
        for (int i = 1; i < 6; ++i)
            QTest::mouseClick(testsupport::nativePage(pages.host), Qt::LeftButton, {}, QPoint(40, 40));
        ASSERT_TRUE(PagesInWindow::answers(*view, QStringLiteral("window.opened === 6")));
        const auto windows = [&] {
            int count = 0;
            for (QObject* object : testsupport::nativePage(pages.host)->parentWidget()->findChildren<QObject*>())
                count += object->inherits("QWebEnginePage") ? 1 : 0;
            return count;
        };
        // The page itself and the window of the last tap.
        EXPECT_TRUE(runMainLoopUntil([&] { return windows() <= 2; })) << windows();
        view->setDelegate(nullptr);
    });
}
