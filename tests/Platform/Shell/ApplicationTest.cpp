#include "Platform/Foundation/AppEnvironment.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/ActivityIndicator.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/ProgressRing.h"
#include "Platform/UI/ViewController.h"
#include "Platform/Foundation/AtomicFile.h"
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Foundation/HttpClient.h"
#include "Platform/UI/Map/TileSource.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QThread>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace platform;

namespace {

using Log = std::vector<std::string>;
using LocalHttpServerReply = testsupport::LocalHttpServer::Reply;

class RecordingDelegate : public ApplicationDelegate {
public:
    Log log;
    bool hadWindowAtLaunch = false;
    std::function<void(Window&)> buildScreen;

    void addLaunchOptions(LaunchOptions& options) override
    {
        options.addOption(QStringLiteral("location"), QStringLiteral("A fixed position"), QStringLiteral("LAT,LON"));
    }
    bool didFinishLaunching(Application&, const LaunchOptions& options) override
    {
        hadWindowAtLaunch = window() != nullptr;
        log.push_back("launch " + options.value(QStringLiteral("location")).value_or("-").toStdString());
        if (buildScreen && window())
            buildScreen(*window());
        return true;
    }
    void willResignActive(Application&) override { log.push_back("resign"); }
    void didEnterBackground(Application&) override { log.push_back("background"); }
    void willEnterForeground(Application&) override { log.push_back("foreground"); }
    void didBecomeActive(Application&) override { log.push_back("active"); }
    void willTerminate(Application&) override { log.push_back("terminate"); }
    void didReceiveMemoryWarning(Application&) override { log.push_back("memory"); }
};

class ApplicationTest : public ::testing::Test {
protected:
    void SetUp() override { Device::current().resetForTesting(); }
    void TearDown() override { Device::current().resetForTesting(); }
    testsupport::TestHome home;
};

} // namespace

TEST_F(ApplicationTest, LaunchHandsTheWindowOverThenWalksTheLifeCycleInOrder)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    Application app(delegate);
    EXPECT_EQ(Application::shared(), &app);
    ASSERT_TRUE(app.configure({"player", "--device", "tablet", "--location", "1,2", "--home", home.homePath()}));
    EXPECT_TRUE(Device::current().isTablet());
    EXPECT_EQ(AppEnvironment::homePath(), home.homePath());
    ASSERT_TRUE(app.launch());
    EXPECT_TRUE(delegate->hadWindowAtLaunch);
    EXPECT_EQ(app.window()->bounds().size, Size(768, 1024));
    EXPECT_TRUE(app.window()->isVisible());
    EXPECT_EQ(app.state(), ApplicationState::active);

    // Back from the background passes through the foreground; moves that are
    // already made tell nobody again.
    app.enterBackground();
    app.enterBackground();
    app.becomeActive();
    app.resignActive();
    app.becomeActive();
    app.receiveMemoryWarning();
    app.terminate();
    app.terminate();
    EXPECT_EQ(delegate->log, (Log{"launch 1,2", "active", "resign", "background", "foreground", "active", "resign",
                                  "active", "memory", "terminate"}));
}

TEST_F(ApplicationTest, WrongArgumentsStopTheLaunch)
{
    Application app(std::make_shared<RecordingDelegate>());
    EXPECT_FALSE(app.configure({"player", "--device", "toaster"}));
    EXPECT_FALSE(Device::current().isTablet());
}

TEST_F(ApplicationTest, OffscreenRenderWaitsUntilTheRingHasSettled)
{
    auto delegate = std::make_shared<RecordingDelegate>();
    std::shared_ptr<ProgressRing> ring;
    delegate->buildScreen = [&](Window& window) {
        auto screen = std::make_shared<ViewController>();
        screen->view()->setBackgroundColor(Color::whiteColor());
        ring = std::make_shared<ProgressRing>();
        ring->setFrame(Rect(137.5, 283.5, 100, 100));
        ring->setShowsValueLabel(false);
        ring->setRingColor(Color(1, 0, 0));
        screen->view()->addSubview(ring);
        // A spinner that turns for ever does not keep the app from being idle.
        auto spinner = std::make_shared<ActivityIndicator>();
        screen->view()->addSubview(spinner);
        spinner->startAnimating();
        window.setRootViewController(screen);
        ring->startProgress(100, 0.2);
    };
    Application app(delegate);
    ASSERT_TRUE(app.configure({"player"}));
    app.launch();
    ASSERT_TRUE(app.waitUntilIdle());
    EXPECT_DOUBLE_EQ(ring->value(), 100);

    const QImage shot = app.renderWindow();
    ASSERT_EQ(shot.size(), QSize(750, 1334));
    // The ring's left edge, fully drawn, on the white screen.
    EXPECT_EQ(shot.pixelColor(2 * 142, 2 * 333), QColor(255, 0, 0));
    EXPECT_EQ(shot.pixelColor(2 * 60, 2 * 333), QColor(255, 255, 255));
}

TEST_F(ApplicationTest, OffscreenWaitHonoursWorkThatShowsNothing)
{
    Application app(std::make_shared<RecordingDelegate>());
    ASSERT_TRUE(app.configure({"player"}));
    app.launch();

    // Work that moves nothing on screen, ended later on the main queue.
    auto token = Application::beginBusy();
    EXPECT_EQ(Application::busyCount(), 1);
    bool ended = false;
    DispatchQueue::main().asyncAfter(400, [&] {
        ended = true;
        token.reset();
    });
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(app.waitUntilIdle());
    EXPECT_TRUE(ended);
    EXPECT_GE(clock.elapsed(), 400);
    EXPECT_EQ(Application::busyCount(), 0);

    // Work that never ends still lets the run finish, and says so.
    testsupport::LogCapture log;
    auto stuck = Application::beginBusy();
    EXPECT_FALSE(app.waitUntilIdle(300));
    EXPECT_TRUE(log.contains(QStringLiteral("Gave up waiting for the app's work")));
}

TEST_F(ApplicationTest, OffscreenWaitGivesTheScreensRequestsAFewSecondsAtMost)
{
    Application app(std::make_shared<RecordingDelegate>());
    ASSERT_TRUE(app.configure({"player"}));
    app.launch();
    ASSERT_TRUE(app.waitUntilIdle());
    testsupport::LocalHttpServer server;
    LocalHttpServerReply slow;
    slow.chunks = [](int index) { return index < 2 ? std::optional<QByteArray>("x") : std::nullopt; };
    slow.chunkIntervalMs = 400;
    server.on("/slow", [slow](const testsupport::LocalHttpServer::Request&) { return slow; });
    server.on("/silent", server.held([](const testsupport::LocalHttpServer::Request&) { return LocalHttpServerReply{}; }));

    // A picture that comes in a moment is in the picture.
    bool answered = false;
    HttpClient::shared().send(HttpRequest::get(server.url("/slow")), [&](const HttpResponse&) { answered = true; });
    EXPECT_TRUE(app.waitUntilIdle(60000, 10000));
    EXPECT_TRUE(answered);

    // A tile from a host that never answers holds it back for the wait for requests only.
    TileSettings settings;
    settings.standard = QStringLiteral("http://127.0.0.1:%1/silent?t={z}/{x}/{y}").arg(server.port());
    TileSource tiles(settings);
    tiles.tile(tiles.layers(MapType::standard).at(0), 1, 0, 0, true);
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(app.waitUntilIdle(30000, 1000));
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 15000) << "the wait for requests ended it, well before the whole wait of 30 s";
    EXPECT_TRUE(tiles.isLoading());
}

TEST_F(ApplicationTest, OffscreenWaitsForBackgroundWorkAndViewAnimationsToLand)
{
    Application app(std::make_shared<RecordingDelegate>());
    ASSERT_TRUE(app.configure({"player"}));
    app.launch();
    ASSERT_TRUE(app.waitUntilIdle());

    // Slow work on a global queue whose result reaches the main thread when done,
    // then a view animation whose completion comes later still.
    bool landed = false;
    bool completed = false;
    DispatchQueue::global().async([&] {
        QThread::msleep(200);
        DispatchQueue::main().async([&] {
            landed = true;
            animateViews(0.2, {}, [&](bool) { completed = true; });
        });
    });
    EXPECT_FALSE(Application::isIdle());
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(app.waitUntilIdle());
    EXPECT_TRUE(landed);
    EXPECT_TRUE(completed);
    EXPECT_GE(clock.elapsed(), 350);
}

// Work queued on the main queue that starts more (a list's rows, read in the
// background once its screen is laid out) holds the picture back: Qt's loop
// says it is about to wait while such work is still queued.
TEST_F(ApplicationTest, OffscreenWaitsForWorkQueuedOnTheMainQueue)
{
    Application app(std::make_shared<RecordingDelegate>());
    ASSERT_TRUE(app.configure({"player"}));
    app.launch();
    ASSERT_TRUE(app.waitUntilIdle());
    bool landed = false;
    DispatchQueue::main().async([&] {
        DispatchQueue::global().async([&] {
            QThread::msleep(100);
            DispatchQueue::main().async([&] { landed = true; });
        });
    });
    EXPECT_TRUE(app.waitUntilIdle());
    EXPECT_TRUE(landed);
}

// Past the process's file-size limit a write fails as on a full disk, and the
// app says so, where the signal would end it without a word.
TEST_F(ApplicationTest, AWritePastTheFileSizeLimitFailsInsteadOfEndingTheProcess)
{
    const QString file = home.root() + QStringLiteral("/large.bin");
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_DFL);
            Application::failWritesPastFileSizeLimit();
            rlimit limit{};
            ::getrlimit(RLIMIT_FSIZE, &limit);
            limit.rlim_cur = 4096;
            ::setrlimit(RLIMIT_FSIZE, &limit);
            QString error;
            const bool saved = AtomicFile::save(file, QByteArray(64 * 1024, 'x'), &error);
            // The user defaults, too, are written whole or not at all.
            UserDefaults::standard().set(QStringLiteral("large"), QString(64 * 1024, QLatin1Char('x')));
            std::fprintf(stderr, "%s\n", qPrintable(error));
            std::_Exit(saved || error.isEmpty() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// An end that hangs (here a routine of the application's end that never
// returns) is cut short, says so and ends with a status of its own, never as
// a clean end.
TEST_F(ApplicationTest, AnEndThatHangsIsCutShortAndSaysSo)
{
    EXPECT_EXIT(
        {
            qAddPostRoutine([] {
                for (;;)
                    QThread::sleep(1);
            });
            Application::endProcess(0);
        },
        ::testing::ExitedWithCode(Application::hungEndStatus), "The end did not finish within 10 seconds");
}
