/*
 * Fixture for a web section pushed onto the app's navigation stack in a real desktop window,
 * showing a green page served by a local server. SetUp waits up to 60 s for that page to finish
 * loading and then for green at the web view's centre. The tests check where a toast from an app
 * link is painted and that a refused download after a real XTest tap is reported with a toast.
 * They also check that Return and Escape choose an alert's actions whether the key reaches the
 * page's native window or the host's. The helpers map view points to host pixels and find the
 * native window under a point.
 */
#include "Controllers/WebPageUIDelegate.h"
#include "Controllers/WebSectionViewController.h"
#include "Factories/SectionFactory.h"
#include "Model/Section/WebSection.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Toast.h"
#include "support/SectionsInAppWindow.h"
#include "support/XTestInput.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;
using platform::Point;
using platform::View;

namespace {

// The same colour as the page's #00c000 background.
const QRgb pageGreen = qRgb(0, 192, 0);

// True when every channel is within the tolerance: (10, 180, 5) against pageGreen differs by 10,
// 12 and 5, all within 24.
bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Matches the toast's dark box: every channel below 70.
bool dark(QRgb c)
{
    return qRed(c) < 70 && qGreen(c) < 70 && qBlue(c) < 70;
}

// The app's window on the desktop with a web section on top of its stack,
// showing a green page of a local server with an app link for a toast.
class OverPageTest : public SectionsInAppWindow {
protected:
    void SetUp() override
    {
        SectionsInAppWindow::SetUp();
        // With a fatal failure in the base SetUp, the server, app or host may not be usable.
        if (HasFatalFailure())
            return;
        // The link has no content and no size; it is only ever clicked by script.
        server.on(QStringLiteral("/page"), [](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{
                .body = "<html><body style='margin:0;height:100vh;background:#00c000'>"
                        "<a id='toast' href='faldimore://action/toast/Saved'></a></body></html>",
                .contentType = "text/html"};
        });
        auto section = std::make_shared<WebSection>(0);
        section->urlString = server.url(QStringLiteral("/page")).toString();
        // The cast gives null when the factory returns another controller type; that is asserted
        // next.
        screen = std::dynamic_pointer_cast<WebSectionViewController>(SectionFactory::sectionViewController(section));
        ASSERT_NE(screen, nullptr);
        // Pushed without animation and laid out at once, so the web view has its final frame
        // before loading is checked.
        navigation->pushViewController(screen, false);
        app.window()->layoutIfNeeded();
        // Both conditions are needed: the URL can match while the page is still loading.
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] { return screen->webView()->url() == server.url(QStringLiteral("/page")) && !screen->webView()->isLoading(); },
            60000));
        // Loading is not enough; the green must also be painted on screen.
        ASSERT_TRUE(screenShows(*host, centerOf(*web()), [](QRgb c) { return near(c, pageGreen); }))
            << "the page never showed";
    }
    void TearDown() override
    {
        // screen is null when SetUp stopped before creating it, and then there is nothing to pop.
        if (screen)
            navigation->popViewController(false);
        screen.reset();
        SectionsInAppWindow::TearDown();
    }

    View* web() const { return screen->webView().get(); }

    // Converts into the view's window and scales by the display scale: a window point (40, 40) at
    // scale 2 becomes host pixel (80, 80).
    QPoint hostPoint(const View& view, const Point& inView) const
    {
        const Point p = view.convertPointTo(inView, view.window());
        return QPoint(qRound(p.x * host->displayScale()), qRound(p.y * host->displayScale()));
    }
    QPoint centerOf(const View& view) const
    {
        return hostPoint(view, Point(view.bounds().width() / 2, view.bounds().height() / 2));
    }
    // Where X delivers input at a point of the host: the innermost native window there.
    QWindow* windowAt(const QPoint& point) const
    {
        // Child windows are compared in global coordinates, since each has its own origin.
        const QPoint global = host->mapToGlobal(point);
        QWindow* target = host->windowHandle();
        // Only visible windows that have a parent count; a later match in the list replaces an
        // earlier one, and with none the host's own window is the result.
        for (QWindow* w : QGuiApplication::allWindows())
            if (w->isVisible() && w->parent() && QRect(w->mapToGlobal(QPoint()), w->size()).contains(global))
                target = w;
        return target;
    }

    std::shared_ptr<WebSectionViewController> screen;
};

TEST_F(OverPageTest, AnAppLinkToastFromTheAppsPageIsPaintedAtTheBottomOfTheWebView)
{
    // A script click, not real input, so the page's own trusted-click checks play no part here.
    screen->webView()->evaluateJavaScript(QStringLiteral("document.getElementById('toast').click()"));
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return platform::Toast::current(web()) != nullptr; }, 60000))
        << "the app link showed no toast";
    View* toast = platform::Toast::current(web());
    // At the bottom of the web view, inside it.
    const platform::Rect frame = toast->convertRectTo(toast->bounds(), web());
    // The toast's bottom sits 10 points above the web view's bottom, to within half a point.
    EXPECT_NEAR(frame.maxY(), web()->bounds().height() - 10, 0.5);
    EXPECT_GT(frame.minY(), web()->bounds().height() / 2);
    EXPECT_NEAR(frame.midX(), web()->bounds().width() / 2, 0.5);

    // On the screen: the toast's dark box over the page, the page above it.
    EXPECT_TRUE(screenShows(*host, hostPoint(*toast, Point(4, toast->bounds().height() / 2)), dark))
        << "the toast is not painted over the page";
    // 8 points above the toast, at the same left edge, the page's green still shows.
    EXPECT_TRUE(near(screenPixel(grabScreen(), *host, hostPoint(*web(), Point(4, frame.minY() - 8))), pageGreen));
}

// The user taps the page while a hidden frame of another site tries a
// download; it stays in the app, and a toast over the page says so, so that
// the tap does not look lost.
TEST_F(OverPageTest, ADownloadRefusedAfterATapIsToldOverThePage)
{
    XTestInput finger;
    // Real X input is needed: the page reports only trusted clicks.
    ASSERT_TRUE(finger.usable());
    server.on(QStringLiteral("/ad.bin"), [](const LocalHttpServer::Request&) {
        // The body is served as an attachment, so loading it is a download.
        return LocalHttpServer::Reply{.body = "PK", .headers = {{"Content-Disposition", "attachment"}}};
    });
    // The frame tries the download every 300 ms with no user action.
    server.on(QStringLiteral("/ad"), [](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{
            .body = "<html><body><a id=d download href='/ad.bin'></a>"
                    "<script>setInterval(function () { document.getElementById('d').click(); }, 300);</script></body></html>",
            .contentType = "text/html"};
    });
    // The ad comes from another site.
    QUrl ad = server.url(QStringLiteral("/ad"));
    // Another host name for the same server makes the frame's origin differ from the page's.
    ad.setHost(QStringLiteral("localhost"));
    // A 2-pixel frame holds the ad; a capture-phase listener sends a beacon to /tapped on every
    // trusted click.
    server.on(QStringLiteral("/with-ad"), [ad](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{.body = "<html><body style='margin:0;height:100vh;background:#00c000'><iframe src='"
                                              + ad.toEncoded() + "' style='border:0;width:2px;height:2px'></iframe>"
                                              "<script>addEventListener('click', function (e) {"
                                              " if (e.isTrusted) navigator.sendBeacon('/tapped'); }, true);</script>"
                                              "</body></html>",
                                      .contentType = "text/html"};
    });
    // This delegate is removed again at the end of the test.
    screen->webView()->setUIDelegate(&WebPageUIDelegate::sharedInstance());
    screen->webView()->load(server.url(QStringLiteral("/with-ad")));
    const QPoint onPage = hostPoint(*web(), Point(40, 40));
    ASSERT_TRUE(screenShows(*host, onPage, [](QRgb c) { return near(c, pageGreen); })) << "the page never showed";
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/ad.bin")) >= 1; }));
    // Downloads refused while no tap has been taken show no toast.
    EXPECT_EQ(platform::Toast::current(web()), nullptr);

    // Tapped again until the page takes a tap.
    QElapsedTimer pace;
    // A click at most every 2 s, until the server has seen a tap.
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        if (server.requestCount(QStringLiteral("/tapped")) > 0)
            return true;
        if (!pace.isValid() || pace.elapsed() > 2000) {
            finger.click(host->mapToGlobal(onPage));
            pace.start();
        }
        return false;
    })) << "the page never took a tap";
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return platform::Toast::current(web()) != nullptr; }, 60000))
        << "the refusal was not told";
    View* toast = platform::Toast::current(web());
    EXPECT_TRUE(screenShows(*host, hostPoint(*toast, Point(4, toast->bounds().height() / 2)), dark))
        << "the toast is not painted over the page";
    screen->webView()->setUIDelegate(nullptr);
}

TEST_F(OverPageTest, ReturnAndEscapeCloseAnAlertOverAPage)
{
    // The page takes a click first, as a user who was reading it.
    QWindow* page = windowAt(centerOf(*web()));
    // Without a separate native window for the page, the keys below would only ever reach the
    // host.
    ASSERT_NE(page, host->windowHandle()) << "no native window for the page";
    // The host point is mapped to the page window's own coordinates.
    QTest::mouseClick(page, Qt::LeftButton, Qt::NoModifier, page->mapFromGlobal(host->mapToGlobal(centerOf(*web()))));

    // Keys reach the page's window or the host's, whichever X gives them to.
    const std::pair<int, const char*> keys[] = {{Qt::Key_Return, "Yes"}, {Qt::Key_Escape, "No"}};
    // Four runs: each key sent to each of the two windows.
    for (QWindow* target : {page, host->windowHandle()}) {
        for (const auto& [key, chosen] : keys) {
            SCOPED_TRACE(std::string(target == page ? "page " : "host ") + chosen);
            QStringList ran;
            auto alert = platform::AlertController::make(QStringLiteral("Leave?"), std::nullopt,
                                                         platform::AlertControllerStyle::alert);
            alert->addAction(platform::AlertAction::make(QStringLiteral("Yes"), platform::AlertActionStyle::defaultStyle,
                                                         [&](platform::AlertAction& a) { ran << a.title(); }));
            alert->addAction(platform::AlertAction::make(QStringLiteral("No"), platform::AlertActionStyle::cancel,
                                                         [&](platform::AlertAction& a) { ran << a.title(); }));
            screen->present(alert, false);
            View* button = alert->buttonForAction(alert->actions().front().get());
            ASSERT_NE(button, nullptr);
            // The alert is known to be on screen once the button's pixels are light, with red and
            // green above 200.
            ASSERT_TRUE(screenShows(*host, hostPoint(*button, Point(8, button->bounds().height() / 2)),
                                    [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200; }))
                << "the alert never showed";
            QTest::keyClick(target, Qt::Key(key));
            EXPECT_TRUE(platform::runMainLoopUntil([&] { return !ran.isEmpty(); }, 60000))
                << "the key did not reach the alert";
            // Exactly the chosen action ran, once.
            EXPECT_EQ(ran, QStringList{QString::fromLatin1(chosen)});
            EXPECT_EQ(screen->presentedViewController(), nullptr);
            // Dismissed by hand if still presented, so the next run can present its alert.
            if (screen->presentedViewController())
                screen->dismiss(false);
            // Gone from the screen too.
            EXPECT_TRUE(screenShows(*host, centerOf(*web()), [](QRgb c) { return near(c, pageGreen); }));
        }
    }
}

} // namespace
