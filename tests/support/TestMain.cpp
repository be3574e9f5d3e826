#include "Model/Resource/CollectionResource.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "support/TestRunFlag.h"
#include "Platform/Services/UrlOpener.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/Map/TileSource.h"
#include "Platform/UI/WebView.h"
#include "support/RealWindow.h"
#include "support/WaitRunOuts.h"

#include <QApplication>
#include <gtest/gtest.h>

// Every test runs with a real Qt application on the offscreen platform, so the
// main queue, timers and rendering behave as in the program.
namespace {

// What a test leaves queued on the main thread (a notice posted from a loader
// thread, say) runs before the next test starts, not inside it; delayed work it
// leaves (a retry timer) is dropped at its end.
class QueueDrain : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override
    {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
    }
    void OnTestEnd(const ::testing::TestInfo&) override { platform::DispatchQueue::cancelDelayedWorkForTesting(); }
};

} // namespace

int main(int argc, char** argv)
{
    // Tests that show native pages or read real keys run in the X window that
    // scripts/with-xvfb gives them; every other test runs offscreen.
    const bool realWindow = testsupport::inRealWindow() || qgetenv("PLAYER_TEST_DISPLAY") == "x11";
    qputenv("QT_QPA_PLATFORM", realWindow ? "xcb" : "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // A scheme of its own for web-view tests, and the app's own.
    platform::WebView::registerUrlScheme("myapp");
    platform::WebView::registerUrlScheme("faldimore");
    QApplication app(argc, argv);
    // No test hands an address to a real program on the machine it runs on.
    platform::UrlOpener::shared().recordForTesting({});
    // Nor does any test reach a tile server on the internet: maps show their grid
    // unless a test gives them tiles.
    platform::TileSettings noTiles;
    noTiles.standard.reset();
    platform::TileSettings::setCurrent(noTiles);
    platform::TileSource::setShared(std::make_shared<platform::TileSource>(noTiles));
    // The small collections of tests are read whole on the main thread, however
    // slow the build (sanitizers) or busy the machine: a read that runs out of
    // its few milliseconds would leave the rest to the background, which only
    // the tests of that set limits of their own for.
    player::CollectionResource::setMainThreadRead({std::chrono::seconds(1)});
    ::testing::InitGoogleTest(&argc, argv);
    // A broken shared path shows within minutes, not after a full bound for every test.
    testsupport::failLaterWaitsFast(testsupport::flagOfThisTestRun(qEnvironmentVariable("PLAYER_TEST_RUN_FLAG"),
                                                                QCoreApplication::applicationPid()));
    // A forked child would inherit Qt's threads (D-Bus among them) mid-flight and
    // can hang at exit; a fresh process for each death test cannot.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::testing::UnitTest::GetInstance()->listeners().Append(new QueueDrain);
    // Ends as the player does: what pages keep is written, and a media thread
    // still opening on a silent server never meets the application's teardown.
    platform::Application::endProcess(RUN_ALL_TESTS());
}
