#include "Controllers/PayPalViewController.h"

#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/NativeViewHost.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/Window.h"
#include "support/FramedPages.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/RealWindow.h"
#include "support/RecordingPayment.h"
#include "support/TestHome.h"
#include "support/XTestInput.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>
#include <QWidget>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// A link that leads the whole page to the return address, over all of a page or frame.
const QByteArray returnLink = "<html><body style='margin:0'><a href='http://ReturnURL/' target='_top' "
                              "style='display:block;width:300px;height:300px;background:#08f'>pay</a></body></html>";

// Serves, on another host than the payment server's, a frame at PATH whose
// one frame shows the return link without an origin of its own, and a payment
// page at PAGE that shows that frame: a nested frame of another site.
void serveOpaqueReturnLink(LocalHttpServer& server, const QString& page, const QString& path, const QByteArray& inner)
{
    const auto html = [&](const QString& at, const QByteArray& body) {
        server.on(at, [body](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
        });
    };
    const auto framing = [](const QByteArray& attributes) {
        return "<html><body style='margin:0'><iframe " + attributes
            + " style='border:0;width:320px;height:320px'></iframe></body></html>";
    };
    QUrl frame = server.url(path);
    frame.setHost(QStringLiteral("localhost"));
    html(page, framing("src='" + frame.toString().toUtf8() + "'"));
    html(path, framing(inner));
}

// A link over all of a page or frame, to `target`, in the whole page.
QByteArray topLink(const QUrl& target)
{
    return "<html><body style='margin:0'><a href='" + target.toString().toUtf8()
        + "' target='_top' style='display:block;width:300px;height:300px;background:#08f'>go</a></body></html>";
}

TEST(PaymentFrameTest, ThePagesOwnWayEndsThePaymentThroughAnyHostNeverAFrameLeadingThePage)
{
    LocalHttpServer server;
    serveOwnAndFramedLink(server, returnLink);
    // Another site (a bank's check) on a server of its own: it sends the page
    // on to the return address, or, as a frame of the payment page, leads the
    // whole page where it would.
    LocalHttpServer bank;
    const auto bankUrl = [&](const char* path) {
        QUrl url = bank.url(QString::fromLatin1(path));
        url.setHost(QStringLiteral("localhost"));
        return url;
    };
    const auto html = [](LocalHttpServer& at, const char* path, const QByteArray& body) {
        at.on(QString::fromLatin1(path), [body](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.body = body, .contentType = "text/html"};
        });
    };
    const auto framing = [](const QUrl& frame) {
        return "<html><body style='margin:0'><iframe src='" + frame.toString().toUtf8()
            + "' style='border:0;width:320px;height:320px'></iframe></body></html>";
    };
    bank.reply(QStringLiteral("/check"), 302, "", {{"Location", "http://ReturnURL/"}});
    html(bank, "/bounceLink", topLink(bankUrl("/check")));
    html(bank, "/leadLink", topLink(bankUrl("/lead")));
    html(bank, "/lead", "<script>location.href = 'http://ReturnURL/';</script>");
    html(server, "/viaBank", topLink(bankUrl("/check")));
    html(server, "/framedBounce", framing(bankUrl("/bounceLink")));
    html(server, "/framedLead", framing(bankUrl("/leadLink")));
    // The server's own answer to a link of its page: a redirect to the return.
    server.on(QStringLiteral("/pay"), [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{
            .body = "<html><body style='margin:0'><a href='/confirm' style='display:block;width:300px;height:300px;"
                    "background:#08f'>pay</a></body></html>",
            .contentType = "text/html"};
    });
    server.reply(QStringLiteral("/confirm"), 302, "", {{"Location", "http://ReturnURL/"}});
    // A wallet's frame that sends the whole page back to the server's own
    // page, where the user then pays.
    html(bank, "/homeLink", topLink(server.url(QStringLiteral("/pay"))));
    html(server, "/framedHome", framing(bankUrl("/homeLink")));
    // A link of the app's own scheme on the payment page.
    html(server, "/appLink", "<html><body style='margin:0'><a href='faldimore://action/set/%7Bvar.paid%7D%3D1' "
                             "style='display:block;width:300px;height:300px;background:#08f'>app</a></body></html>");
    // A data: frame and a frame sandboxed without allow-same-origin (but
    // allowed to lead the whole page) have no origin of their own.
    serveOpaqueReturnLink(server, QStringLiteral("/framedData"), QStringLiteral("/dataFrame"),
                          "src='data:text/html," + QUrl::toPercentEncoding(returnLink) + "'");
    serveOpaqueReturnLink(server, QStringLiteral("/framedSandbox"), QStringLiteral("/sandboxFrame"),
                          "sandbox='allow-top-navigation allow-scripts' src='/frame'");

    platform::Window window;
    auto root = std::make_shared<platform::ViewController>();
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    QWidget host;
    host.resize(375, 667);
    platform::NativeViewHost::attach(&window, &host, 1.0);
    host.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&host, 60000));
    XTestInput mouse;
    ASSERT_TRUE(mouse.usable());

    auto payment = std::make_shared<RecordingPayment>();
    const QString asked = QStringLiteral("Loading URL: http://returnurl/");
    const QString opaque = QStringLiteral("came from a frame without an origin of its own");
    const QString led = QStringLiteral("came at the end of a way that a frame inside the payment page led");
    struct Case {
        const char* path;
        bool completes;
        QString why; // the warning of a return that does not count
        QUrl stays = {}; // where such a page stays, when not on its first address
        QString awaited = {}; // what the page asks for last, when not the return
    };
    const Case cases[] = {
        {"/own", true, {}},
        {"/pay", true, {}},
        // Through another host that redirects to the return: where the user paid.
        {"/viaBank", true, {}},
        {"/framed", false, QStringLiteral("came from a frame inside the payment page")},
        {"/framedData", false, opaque},
        {"/framedSandbox", false, opaque},
        // A frame of another site leads the whole page on a way that ends at the return.
        {"/framedBounce", false, led},
        {"/framedLead", false, led, bankUrl("/lead")},
        // Led by a frame to the server's own page: the user's own pay there counts.
        {"/framedHome", true, {}},
        {"/appLink", false, QStringLiteral("The payment page asked for an app link"), {},
         QStringLiteral("Loading URL: faldimore://action/set/")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture log;
        payment->outcomes.clear();
        const QUrl address = server.url(QString::fromLatin1(c.path));
        auto page = std::make_shared<PayPalViewController>(address, QJsonObject{});
        page->delegate = payment;
        root->present(page, false);
        window.layoutIfNeeded();
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] { return page->webView()->url() == address && !page->webView()->isLoading(); }));
        // Clicks of the X server's pointer, paced, until the page has drawn the
        // link and one reached it.
        QElapsedTimer pace;
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                if (!pace.isValid() || pace.elapsed() > 300) {
                    pace.start();
                    if (QWidget* widget = nativePage(host))
                        mouse.click(widget->mapToGlobal(QPoint(40, 40)));
                }
                return log.contains(c.awaited.isEmpty() ? asked : c.awaited);
            }));
        // Whatever the page's answer posted has run.
        bool ran = false;
        platform::DispatchQueue::main().async([&] { ran = true; });
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return ran; }));
        EXPECT_EQ(payment->outcomes, c.completes ? QStringList{QStringLiteral("completed")} : QStringList{});
        if (!c.completes) {
            // Still the payment page, as it was.
            EXPECT_EQ(root->presentedViewController(), page.get());
            EXPECT_EQ(page->webView()->url(), c.stays.isEmpty() ? address : c.stays);
            EXPECT_TRUE(log.contains(c.why)) << log.messages().join(QStringLiteral("\n")).toStdString();
            EXPECT_EQ(page->presentedViewController(), nullptr) << "the page told of an error";
        }
        if (root->presentedViewController())
            root->dismiss(false);
    }
    platform::NativeViewHost::detach(&window);
}

// Whether the screen shows, somewhere in `rect` of the window on `host`, a
// pixel that is not the page's pure green: the wheel's grey spokes.
bool showsSpokes(const QWidget& host, const platform::Rect& rect)
{
    const QImage screen = grabScreen();
    for (int y = int(rect.minY()); y < int(rect.maxY()); ++y)
        for (int x = int(rect.minX()); x < int(rect.maxX()); ++x)
            if (qRed(screenPixel(screen, host, QPoint(x, y))) > 40)
                return true;
    return false;
}

TEST(PaymentFrameTest, AWheelTurnsAboveThePaymentPageWhileThePaymentServerAnswers)
{
    LocalHttpServer server;
    const QByteArray green = "<html><body style='margin:0;background:#0f0'></body></html>";
    server.on(QStringLiteral("/first"), [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = "<html><body style='margin:0;background:#0f0'><script>"
                                              "setTimeout(function () { location.href = '/next'; }, 500);</script></body></html>",
                                      .contentType = "text/html"};
    });
    server.on(QStringLiteral("/next"), server.held([green](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = green, .contentType = "text/html"};
    }));
    // The app's own window, which paints the view tree again whenever it changes.
    TestHome home;
    platform::Application app{std::make_shared<platform::ApplicationDelegate>()};
    app.launch();
    auto root = std::make_shared<platform::ViewController>();
    app.window()->setRootViewController(root);
    auto host = showAppWindow(app);
    ASSERT_TRUE(host);

    auto page = std::make_shared<PayPalViewController>(server.url(QStringLiteral("/first")), QJsonObject{});
    root->present(page, false);
    app.window()->layoutIfNeeded();
    const platform::Rect wheel = page->loadingIndicator()->frame();
    const auto pageGreen = [](QRgb c) { return qRed(c) < 40 && qGreen(c) > 215 && qBlue(c) < 40; };
    // The server's first page is on the screen; its next one is awaited with the wheel over the first.
    ASSERT_TRUE(screenShows(*host, QPoint(20, 300), pageGreen));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/next")) == 1; }));
    EXPECT_TRUE(page->loadingIndicator()->isAnimating());
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return showsSpokes(*host, wheel); }))
        << "the wheel is not painted above the page";

    // The page has come: the wheel is gone from the screen too.
    server.release();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return !page->loadingIndicator()->isAnimating(); }));
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return !showsSpokes(*host, wheel); }));
    EXPECT_TRUE(pageGreen(screenPixel(grabScreen(), *host, QPoint(20, 300))));
    root->dismiss(false);
    app.window()->setUpdateRequestHandler(nullptr);
    host.reset();
}

} // namespace
