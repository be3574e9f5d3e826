/*
 * Checks the launch screen that loads the app file. On success it logs the app, reports decoding
 * progress on its ring and pushes the start section's screen. On failure it turns the ring back to
 * 0 and presents an error alert. Each test writes an app fixture to app.dat with writeApp() and
 * calls launch(), which shows the main navigation in a window and so starts loading. Tests wait on
 * finished(), which watches the captured log for the success or failure line.
 */
#include "Controllers/LauncherViewController.h"

#include "Controllers/SectionNavigationController.h"
#include "Controllers/SectionViewController.h"
#include "Generated/L10n.h"
#include "Generated/StoryboardScene.h"
#include "Managers/SectionManager.h"
#include "Model/Section/Section.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Window.h"
#include "support/AppWriter.h"
#include "Model/Config/Config.h"
#include "Platform/Shell/Application.h"
#include "support/LoadedModel.h"
#include "support/LocalHttpServer.h"
#include "support/LogCapture.h"
#include "support/TestHome.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

class LauncherViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override { resetLoadedModel(); }
    void TearDown() override
    {
        // The loader must be done before the tables are emptied under it.
        platform::runMainLoopUntil([&] { return finished(); });
        resetLoadedModel();
    }

    void writeApp(const AppFixture& app)
    {
        AppFileWriter w;
        testsupport::writeApp(w, app);
        QFile file(home.dataPath() + QStringLiteral("/app.dat"));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(w.data());
    }

    // Shows the root stack as the launch does, which starts loading.
    void launch()
    {
        navigation = StoryboardScene::Main::mainNavigation();
        SectionManager::sharedInstance().setNavigationController(navigation);
        // The launcher has to be the navigation's first screen, or the assertion below stops the
        // test.
        launcher = std::dynamic_pointer_cast<LauncherViewController>(navigation->viewControllers().front());
        ASSERT_NE(launcher, nullptr);
        window.setRootViewController(navigation);
        window.makeKeyAndVisible();
    }

    bool finished() const
    {
        return log().contains(QStringLiteral("App loaded correctly: ")) || log().contains(QStringLiteral("Could not load"));
    }
    // The launcher keeps the ring through a weak pointer, so lock() yields null once the ring is
    // gone.
    std::shared_ptr<platform::ProgressRing> ring() const { return launcher->circularProgressRingView.lock(); }
    QStringList progressLines() const { return log().messages().filter(QStringLiteral("Decoding progress: ")); }

    TestHome home;
    std::unique_ptr<LogCapture> logCapture = std::make_unique<LogCapture>();
    const LogCapture& log() const { return *logCapture; }
    platform::Window window;
    std::shared_ptr<SectionNavigationController> navigation;
    std::shared_ptr<LauncherViewController> launcher;
};

TEST_F(LauncherViewControllerTest, SuccessFollowsTheProgressAndOpensTheStartSection)
{
    struct Case {
        std::optional<QString> name;
        std::optional<QString> version;
        const char* line;
    };
    const Case cases[] = {
        {QStringLiteral("Minimal"), QStringLiteral("2.1"), "App loaded correctly: Minimal version=2.1 id=4711"},
        {std::nullopt, std::nullopt, "App loaded correctly: - version=- id=4711"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Each case resets the model and starts a new log capture, so finished() and the progress
        // count see only this launch.
        resetLoadedModel();
        logCapture = std::make_unique<LogCapture>();
        AppFixture app = minimalApp();
        // Without a name and version, the success line shows - for each.
        app.header.name = c.name;
        app.header.version = c.version;
        writeApp(app);
        launch();
        // Checked right after launch(), before the main loop runs: launching has already marked
        // the app busy.
        EXPECT_EQ(platform::Application::busyCount(), 1);
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return finished(); }));
        EXPECT_EQ(platform::Application::busyCount(), 0);

        EXPECT_TRUE(log().contains(QString::fromLatin1(c.line)));
        const QStringList lines = progressLines();
        // Eleven progress lines end at 100.00 %, and the first already has two decimals.
        ASSERT_EQ(lines.size(), 11);
        EXPECT_EQ(lines.last(), QStringLiteral("Decoding progress: 100.00 %"));
        EXPECT_TRUE(lines.first().contains(QRegularExpression(QStringLiteral("^Decoding progress: \\d+\\.\\d\\d %$"))));
        EXPECT_DOUBLE_EQ(ring()->value(), 100);
        // The start section's screen goes on top of the launch screen, which stays below it.
        ASSERT_EQ(navigation->viewControllers().size(), 2u);
        EXPECT_EQ(navigation->viewControllers().front(), launcher);
        auto* start = dynamic_cast<SectionViewController*>(navigation->topViewController());
        ASSERT_NE(start, nullptr);
        EXPECT_EQ(start->section->sectionId, SectionManager::sharedInstance().startSectionId());
        EXPECT_EQ(launcher->presentedViewController(), nullptr);
    }
}

TEST_F(LauncherViewControllerTest, CurrentSectionIsNotReplacedByTheStartSection)
{
    writeApp(minimalApp());
    SectionManager::sharedInstance().setCurrentSection(std::make_shared<Section>(7));
    // A current section set before launch stays current, and after loading only the launch screen
    // is on the stack.
    launch();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return finished(); }));
    EXPECT_TRUE(log().contains(QStringLiteral("App loaded correctly: ")));
    EXPECT_EQ(navigation->viewControllers().size(), 1u);
    EXPECT_EQ(SectionManager::sharedInstance().currentSection()->sectionId, 7);
}

TEST_F(LauncherViewControllerTest, FailureTurnsTheRingBackAndShowsTheAlert)
{
    AppFixture badStyles = minimalApp();
    // Progress counts per case: a missing file logs none, the styles count mismatch stops after 3,
    // and the video start section is read to all 11.
    badStyles.defaultStyles.feedMarker = 7;
    // Read to its end, but its start section is a video, which has no screen.
    AppFixture noStartScreen = minimalApp();
    noStartScreen.sections.records.push_back(record(VideoSectionFixture{}));
    noStartScreen.sections.startId = 2;
    struct Case {
        const char* name;
        std::optional<AppFixture> app; // none: no app file
        int progress;
    };
    const Case cases[] = {
        {"missing file", std::nullopt, 0},
        {"styles count mismatch", badStyles, 3},
        {"start section without a screen", noStartScreen, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetLoadedModel();
        logCapture = std::make_unique<LogCapture>();
        // Removed in every case, so the missing-file case finds no app.dat left by an earlier
        // case.
        QFile::remove(home.dataPath() + QStringLiteral("/app.dat"));
        if (c.app)
            writeApp(*c.app);
        // Timed from launch, to check that the alert does not appear before the ring's way back is
        // over.
        QElapsedTimer clock;
        clock.start();
        launch();
        ASSERT_TRUE(platform::runMainLoopUntil([&] { return launcher->presentedViewController() != nullptr; }));
        // The alert waits for the ring's second-long way back to 0.
        EXPECT_GE(clock.elapsed(), 950);
        EXPECT_EQ(platform::Application::busyCount(), 0);

        EXPECT_EQ(log().count(QStringLiteral("Could not load the app.")), 1);
        EXPECT_EQ(progressLines().size(), c.progress);
        EXPECT_DOUBLE_EQ(ring()->value(), 0);
        auto* alert = dynamic_cast<platform::AlertController*>(launcher->presentedViewController());
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->preferredStyle(), platform::AlertControllerStyle::alert);
        EXPECT_EQ(alert->alertTitle(), L10n::decodeError());
        EXPECT_EQ(alert->message(), L10n::decodeError());
        ASSERT_EQ(alert->actions().size(), 1u);
        EXPECT_EQ(alert->actions()[0]->title(), QStringLiteral("OK"));
        EXPECT_EQ(alert->actions()[0]->style(), platform::AlertActionStyle::cancel);
        EXPECT_FALSE(log().contains(QStringLiteral("App loaded correctly")));

        // Dismissing the alert leaves the launch screen as it is.
        alert->select(alert->actions()[0]);
        EXPECT_EQ(launcher->presentedViewController(), nullptr);
        EXPECT_EQ(navigation->viewControllers().size(), 1u);
        EXPECT_DOUBLE_EQ(ring()->value(), 0);
    }
}

TEST_F(LauncherViewControllerTest, SlowRemoteConfigurationKeepsTheAppBusy)
{
    LocalHttpServer server;
    // The handler answers 404 and is wrapped by server.held. server.release is only called after
    // loading has finished.
    server.on(QStringLiteral("/c.json"), server.held([](const LocalHttpServer::Request&) {
        return LocalHttpServer::Reply{404, "", "text/plain", {}};
    }));
    // A 0.6-second request timeout keeps the wait for the configuration short.
    Config::setRequestTimeoutForTesting(0.6);
    AppFixture app = minimalApp();
    app.header.configUrl = QStringLiteral("http://127.0.0.1:%1/c.json").arg(server.port());
    writeApp(app);
    launch();

    // The header is read and its ring step is over, yet the loader still
    // waits for the configuration: nothing moves, but the app is not done.
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return ring()->value() > 0 && !ring()->isAnimating(); }));
    EXPECT_FALSE(finished());
    EXPECT_EQ(platform::Application::busyCount(), 1);

    ASSERT_TRUE(platform::runMainLoopUntil([&] { return finished(); }));
    server.release();
    EXPECT_EQ(platform::Application::busyCount(), 0);
    // Even without a configuration, the start section's screen is pushed on top of the launch
    // screen.
    EXPECT_EQ(navigation->viewControllers().size(), 2u);
}

} // namespace
