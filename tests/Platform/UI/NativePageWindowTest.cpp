/*
 * Checks, in a real window, how web views with native page windows show on screen and take input.
 * Each test runs inside runInRealWindow, launches an Application with a root ViewController and
 * shows it through showAppWindow. It then points a WebView at a LocalHttpServer whose held routes
 * keep their reply back until release(), so a load can be caught while it is still in progress.
 * BarDelegate turns load callbacks into ProgressView changes and records finished paths, and
 * runMainLoopUntil polls that record. hostPoint and centerOf turn view points into host pixels for
 * screenShows and grabScreen, and clickOnScreen and windowAt send synthetic input to the child
 * native window under a point.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/ProgressView.h"
#include "Platform/UI/Toast.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/WebEngineLoader.h"
#include "Platform/UI/WebView.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"

#include <QGuiApplication>
#include <QTest>
#include <QWindow>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::grabScreen;
using testsupport::screenPixel;
using testsupport::screenShows;

namespace {

// The #00c000 background of the "/slow" page, used to recognise that page on screen.
const QRgb pageGreen = qRgb(0, 192, 0);

// Connects WebView load callbacks to a progress bar: progress sets the fraction, a start shows the
// bar and a finish hides it again.
class BarDelegate : public WebViewDelegate {
public:
    explicit BarDelegate(ProgressView& bar) : bar_(bar) {}
    void webViewDidProgress(WebView&, double fraction) override { bar_.setProgress(fraction); }
    void webViewDidStartLoad(WebView&) override { bar_.setHidden(false); }
    void webViewDidFinishLoad(WebView& view) override
    {
        // Records the finished URL's path so a test can wait for one particular load rather than
        // any load.
        finished.append(view.url().path());
        bar_.setHidden(true);
    }
    // Paths of finished loads in the order they finished; tests poll this with runMainLoopUntil.
    QStringList finished;

private:
    // A reference, so the bar must outlive this delegate; the test unsets the delegate before
    // either goes away.
    ProgressView& bar_;
};

// Compares red, green and blue separately and ignores alpha. For example, (0,192,0) against
// (10,180,5) differs by 10, 12 and 5, all within 24, so it counts as near.
bool near(QRgb a, QRgb b, int tolerance = 24)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
           && std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// Converts the point into the view's window coordinates, then multiplies by the host's display
// scale and rounds. For example, if a view's origin sits at window point (0,100) and the scale is
// 2, the in-view point (370,2) becomes host pixel (740,204).
QPoint hostPoint(const WindowHost& host, const View& view, const Point& inView)
{
    const Point p = view.convertPointTo(inView, view.window());
    // Window points are multiplied by the display scale because screen pixels and the host's
    // native coordinates are in device pixels, not view points.
    return QPoint(qRound(p.x * host.displayScale()), qRound(p.y * host.displayScale()));
}

QPoint centerOf(const WindowHost& host, const View& view)
{
    // Takes the centre of the bounds, not of the frame, so a 375x500 web view is probed at
    // (187.5,250) in its own space before conversion.
    return hostPoint(host, view, Point(view.bounds().width() / 2, view.bounds().height() / 2));
}

// Where X delivers input at a point of the host: the innermost native window there.
QWindow* windowAt(const WindowHost& host, const QPoint& point)
{
    // Works in global coordinates so the host and every child window can be compared against the
    // same point.
    const QPoint global = host.mapToGlobal(point);
    // Falls back to the host's own window when no child window covers the point.
    QWindow* target = host.windowHandle();
    // Considers only visible windows that have a parent; a later match in allWindows order
    // replaces an earlier one.
    for (QWindow* w : QGuiApplication::allWindows())
        if (w->isVisible() && w->parent() && QRect(w->mapToGlobal(QPoint()), w->size()).contains(global))
            target = w;
    return target;
}

// Sends a left click to the window found by windowAt, at the same screen spot expressed in that
// window's local coordinates.
void clickOnScreen(const WindowHost& host, const QPoint& point)
{
    QWindow* target = windowAt(host, point);
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFromGlobal(host.mapToGlobal(point)));
}

} // namespace

// The progress bar while a slow page loads, a toast and an alert over the page
// are on the screen, the alert's button takes the click, and the host keeps its window.
TEST(NativePageWindowTest, WhatIsDrawnOverAPageShowsAndTakesTaps)
{
    // All of the work runs inside the real-window harness, so the ASSERTs inside the lambda return
    // from the lambda only.
    testsupport::runInRealWindow([] {
        // Resets the device so that the orientation check near the end starts from a known state.
        Device::current().resetForTesting();
        Application app(std::make_shared<ApplicationDelegate>());
        ASSERT_TRUE(app.configure({"player"}));
        app.launch();
        auto screen = std::make_shared<ViewController>();
        app.window()->setRootViewController(screen);
        const auto shown = testsupport::showAppWindow(app);
        ASSERT_TRUE(shown);
        WindowHost& host = *shown;
        // Kept so the end of the test can show that the host's native window was never recreated.
        const WId hostWindow = host.winId();

        auto web = std::make_shared<WebView>();
        // The progress bar's frame below overlaps the top 4 points of the web view, and it is
        // added after the web view, so it must draw over the page.
        web->setFrame(Rect(0, 100, 375, 500));
        auto bar = std::make_shared<ProgressView>();
        bar->setFrame(Rect(0, 100, 375, 4));
        // A red track makes the unfilled right end of the bar recognisable on screen while a load
        // is still partly done.
        bar->setTrackTintColor(Color(1, 0, 0));
        screen->view()->addSubview(web);
        screen->view()->addSubview(bar);
        // The delegate lives on the stack, which is why it is unset before the lambda returns.
        BarDelegate delegate(*bar);
        web->setDelegate(&delegate);

        testsupport::LocalHttpServer server;
        // Clicking this page's body turns it from #00c000 to #0000c0, which lets the test see
        // whether a click reached the page.
        const QByteArray green = "<html><body style='margin:0;height:100vh;background:#00c000' "
                                 "onclick=\"this.style.background='#0000c0'\"></body></html>";
        server.on(QStringLiteral("/first"), [](const auto&) {
            return testsupport::LocalHttpServer::Reply{200, "<html><body style='background:#c0c0c0'></body></html>",
                                                       "text/html"};
        });
        // held() keeps the reply back until server.release(), so this load stays in progress while
        // the bar is checked.
        server.on(QStringLiteral("/slow"),
                  server.held([&](const auto&) { return testsupport::LocalHttpServer::Reply{200, green, "text/html"}; }));
        web->load(server.url(QStringLiteral("/first")));
        // The grey first page must finish and show before the slow load starts; otherwise the bar
        // check could run before any page window exists.
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finished.contains(QStringLiteral("/first")); }, 60000));
        ASSERT_TRUE(screenShows(host, centerOf(host, *web), [](QRgb c) { return near(c, qRgb(192, 192, 192)); }))
            << "the page never showed";
        web->load(server.url(QStringLiteral("/slow")));
        // Probes point (370,2) of the bar, where the red track shows until the progress fill
        // reaches it.
        EXPECT_TRUE(screenShows(host, hostPoint(host, *bar, Point(370, 2)), [](QRgb c) { return near(c, qRgb(255, 0, 0)); }))
            << "the progress bar is hidden under the loading page";
        // Lets the held "/slow" reply go, so the load can finish and the green page can appear.
        server.release();
        ASSERT_TRUE(runMainLoopUntil([&] { return delegate.finished.contains(QStringLiteral("/slow")); }, 60000));
        ASSERT_TRUE(screenShows(host, centerOf(host, *web), [](QRgb c) { return near(c, pageGreen); }));

        auto toast = Toast::show(screen->view().get(), QStringLiteral("Saved"), 30, ToastPosition::center);
        // Four points in from the toast's left edge, a green channel under 60 means the toast, not
        // the green page, is on the screen.
        EXPECT_TRUE(screenShows(host, hostPoint(host, *toast, Point(4, toast->bounds().height() / 2)),
                                [](QRgb c) { return qGreen(c) < 60; }))
            << "the toast is hidden under the page";
        // Removes the toast so that it cannot cover the alert or the page in the checks that
        // follow.
        toast->removeFromSuperview();

        bool chosen = false;
        auto alert = AlertController::make(QStringLiteral("Payment"), QStringLiteral("It failed"), AlertControllerStyle::alert);
        // The handler sets chosen only when this cancel action runs, which is how the test tells
        // that the click reached the button.
        auto close = AlertAction::make(QStringLiteral("Close"), AlertActionStyle::cancel, [&](AlertAction&) { chosen = true; });
        alert->addAction(close);
        screen->present(alert, false);
        // The on-screen view for the action; without it there is nothing to probe or click.
        View* button = alert->buttonForAction(close.get());
        ASSERT_NE(button, nullptr);
        // Near-white at 8 points into the button means the alert's button is drawn above the page.
        EXPECT_TRUE(screenShows(host, hostPoint(host, *button, Point(8, button->bounds().height() / 2)),
                                [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) > 200; }))
            << "the alert is hidden under the page";
        // Beside the alert the page is dimmed by its backdrop, once.
        EXPECT_TRUE(screenShows(host, hostPoint(host, *web, Point(10, 490)),
                                [](QRgb c) { return qGreen(c) > 40 && qGreen(c) < 170; }));

        // Clicks through the native input path, so the click lands on whichever window covers the
        // button's centre.
        clickOnScreen(host, centerOf(host, *button));
        EXPECT_TRUE(runMainLoopUntil([&] { return chosen; }, 60000)) << "the alert's button did not take the click";
        // The page is still green, not blue: the click went to the alert and not through it to the
        // page.
        EXPECT_TRUE(screenShows(host, centerOf(host, *web), [](QRgb c) { return near(c, pageGreen); }));
        // With nothing over it, the page takes the click.
        clickOnScreen(host, centerOf(host, *web));
        EXPECT_TRUE(screenShows(host, centerOf(host, *web), [](QRgb c) { return near(c, qRgb(0, 0, 192)); }));

        // Keys that reach the page's window while a screen covers the page are the app's (Ctrl+Left turns the device).
        auto cover = AlertController::make(QStringLiteral("Again"), std::nullopt, AlertControllerStyle::alert);
        cover->addAction(AlertAction::make(QStringLiteral("Close"), AlertActionStyle::cancel));
        // Presented without animation, so the cover is on screen as soon as the next check sees
        // it.
        screen->present(cover, false);
        // Waits until the page is covered before sending the key, so the key cannot reach the
        // uncovered page.
        ASSERT_TRUE(screenShows(host, centerOf(host, *web), [](QRgb c) { return !near(c, qRgb(0, 0, 192)); }));
        const auto orientation = Device::current().orientation();
        // Sends the key to whatever window lies at the page's centre, which may be the page's
        // native window, not the host.
        QTest::keyClick(windowAt(host, centerOf(host, *web)), Qt::Key_Left, Qt::ControlModifier);
        EXPECT_NE(Device::current().orientation(), orientation) << "the key stayed with the covered page";

        // The native window id is the same as at the start, so no step in this test made the
        // window again.
        EXPECT_EQ(host.winId(), hostWindow) << "the window was made again";
        // Unsets the delegate before the stack-held delegate goes out of scope, then resets the
        // device for later tests.
        web->setDelegate(nullptr);
        Device::current().resetForTesting();
    });
}

// Until the engine has drawn the page, the screen shows the view tree there
// (the web view's own background), never the page's native window with
// whatever its buffers held; then the page takes its place.
TEST(NativePageWindowTest, APageTakesItsPlaceOnlyOnceItHasDrawn)
{
    testsupport::runInRealWindow([] {
        Application app(std::make_shared<ApplicationDelegate>());
        ASSERT_TRUE(app.configure({"player"}));
        app.launch();
        auto screen = std::make_shared<ViewController>();
        app.window()->setRootViewController(screen);
        const auto shown = testsupport::showAppWindow(app);
        ASSERT_TRUE(shown);
        WindowHost& host = *shown;

        auto web = std::make_shared<WebView>();
        web->setFrame(Rect(0, 100, 375, 500));
        // Yellow is the colour that has to show in the page's place until the page has drawn.
        web->setBackgroundColor(Color(1, 1, 0));
        screen->view()->addSubview(web);
        testsupport::LocalHttpServer server;
        // Holding the reply keeps the page from drawing, which leaves a window that exists but has
        // nothing drawn in it.
        server.on(QStringLiteral("/slow"), server.held([](const auto&) {
            return testsupport::LocalHttpServer::Reply{
                200, "<html><body style='margin:0;height:100vh;background:#0000c0'></body></html>", "text/html"};
        }));
        web->load(server.url(QStringLiteral("/slow")));
        // The engine has made the widget it draws into, and the page's window is in the host.
        const auto embedded = [&] {
            // A page counts as embedded when a visible widget of the host holds, in its
            // "nativePage" property, a widget that has a focus proxy.
            for (QWidget* place : host.findChildren<QWidget*>())
                if (auto* page = qobject_cast<QWidget*>(place->property("nativePage").value<QObject*>());
                    page && page->focusProxy() && place->isVisible())
                    return true;
            return false;
        };
        // Waits with the default bound until that page window exists, so the grabs below test an
        // embedded window, not an absent one.
        ASSERT_TRUE(runMainLoopUntil(embedded));
        // While the page's answer is held, every picture of the screen shows the view's colour there.
        const QPoint points[] = {centerOf(host, *web), hostPoint(host, *web, Point(4, 4)),
                                 hostPoint(host, *web, Point(370, 495))};
        // Counts screenshots taken; every off-colour pixel is kept in wrong so the failure message
        // can show one.
        int grabs = 0;
        QRgb wrong = 0;
        bool allYellow = true;
        // Takes one screenshot each time the loop is pumped, 30 in all unless the 60000 bound ends
        // it first; the return value is ignored on purpose.
        runMainLoopUntil([&] {
            const QImage shot = grabScreen();
            for (const QPoint& p : points)
                if (const QRgb c = screenPixel(shot, host, p); !near(c, qRgb(255, 255, 0))) {
                    allYellow = false;
                    wrong = c;
                }
            return ++grabs >= 30;
        }, 60000);
        EXPECT_TRUE(allYellow) << "the screen showed " << std::hex << wrong << " where the page had not drawn yet";
        // Once the reply is released, the page must draw and replace the yellow at the centre and
        // at the far corner.
        server.release();
        EXPECT_TRUE(screenShows(host, centerOf(host, *web), [](QRgb c) { return near(c, qRgb(0, 0, 192)); }))
            << "the page never took its place";
        EXPECT_TRUE(screenShows(host, hostPoint(host, *web, Point(370, 495)), [](QRgb c) { return near(c, qRgb(0, 0, 192)); }));
    });
}

// In a real window the engine starts only once the view tree has been drawn:
// what a page was asked meanwhile is kept in order, the view tells the address
// it was asked to load, and without an engine the load fails and the script
// gets no result, as they would at once offscreen.
TEST(NativePageWindowTest, WhatAPageIsAskedBeforeTheEngineStartsWaitsAndFailsWithoutTheEngine)
{
    testsupport::runInRealWindow([] {
        Application app(std::make_shared<ApplicationDelegate>());
        ASSERT_TRUE(app.configure({"player"}));
        app.launch();
        auto screen = std::make_shared<ViewController>();
        app.window()->setRootViewController(screen);
        const auto shown = testsupport::showAppWindow(app);
        ASSERT_TRUE(shown);
        // Points the loader at a library path that does not exist, so starting the engine fails.
        WebEngineLoader::resetForTesting(QStringLiteral("/nonexistent/missing-engine.so"));

        // Records each failure description; this test expects exactly one.
        struct Failures : WebViewDelegate {
            void webViewDidFailLoad(WebView&, const QString& description) override { failures.append(description); }
            QStringList failures;
        } delegate;
        auto web = std::make_shared<WebView>();
        web->setFrame(Rect(0, 100, 375, 500));
        web->setDelegate(&delegate);
        screen->view()->addSubview(web);
        const QUrl address(QStringLiteral("https://example.test/page"));
        web->load(address);
        bool answered = false;
        // answered becomes true only when the callback gets an invalid QVariant, meaning the
        // script produced no result.
        web->evaluateJavaScript(QStringLiteral("1"), [&](const QVariant& result) { answered = !result.isValid(); });
        // Before the engine has started, the view already reports the address it was asked to
        // load.
        EXPECT_EQ(web->url(), address);
        EXPECT_FALSE(WebView::isEngineReady());
        // Waits for both the load failure and the script callback, in whatever order they arrive.
        ASSERT_TRUE(runMainLoopUntil([&] { return !delegate.failures.isEmpty() && answered; }, 60000));
        EXPECT_EQ(delegate.failures, QStringList{QStringLiteral("The web engine is not available")});
        // After the failure the URL is cleared, and isEngineReady is true even though the engine
        // could not start.
        EXPECT_TRUE(web->url().isEmpty());
        EXPECT_TRUE(WebView::isEngineReady());
        web->setDelegate(nullptr);
        // Restores the loader's default so that later tests find the real engine.
        WebEngineLoader::resetForTesting();
    });
}
