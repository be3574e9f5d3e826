#include "Controllers/LauncherViewController.h"
#include "Controllers/SectionNavigationController.h"
#include "Controllers/WebSectionViewController.h"
#include "Delegate/AppDelegate.h"
#include "Managers/OnlineMediaManager.h"
#include "Managers/SectionManager.h"
#include "Model/Collection/CollectionServices.h"
#include "Platform/Foundation/NetworkMonitor.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Notifications/NotificationService.h"
#include "Platform/Notifications/PushChannel.h"
#include "Platform/Services/EngagementClient.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/ProgressRing.h"
#include "Platform/UI/WebEngineLoader.h"
#include "Platform/UI/Window.h"
#include "support/AppWriter.h"
#include "support/LoadedModel.h"
#include "support/LogCapture.h"
#include "support/RealWindow.h"
#include "support/TestHome.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <cstdio>
#include <gtest/gtest.h>

#include <QScopeGuard>

using namespace player;
using namespace testsupport;

namespace {

bool green(QRgb c)
{
    return qGreen(c) > 150 && qRed(c) < 60 && qBlue(c) < 60;
}

bool red(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60;
}

// The log goes to the capture, not the console.
class QuietAppDelegate : public AppDelegate {
public:
    void setupLog() override {}
};

// The app launched as a push message naming its web section "Guide" launches
// it, in its desktop window, in a process of its own: the engine has never
// started there. The Guide has a top bar with a red picture and a green page
// (an unpacked archive).
class PushLaunchPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!inRealWindow())
            return;
        resetLoadedModel();
        platform::PushChannel::shared().resetForTesting();
        platform::NotificationService::shared().resetForTesting();
        platform::NotificationService::shared().setDesktopEnabled(false);
        platform::EngagementClient::shared().resetForTesting();
        OnlineMediaManager::resetForTesting();
        CollectionServices::shared().resetForTesting();
        platform::NetworkMonitor::shared().simulateConnectionForTesting(platform::ConnectionKind::wifi);

        QImage picture(100, 150, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ASSERT_TRUE(picture.save(home.dataPath() + QStringLiteral("/red.png")));
        ASSERT_TRUE(QDir().mkpath(home.dataPath() + QStringLiteral("/guide")));
        write(QStringLiteral("guide/index.html"),
              "<html><body style='margin:0;background:#00c000'><p>Guide</p></body></html>");
        AppFixture app = minimalApp();
        app.resources.push_back(ResourceFixture::image(QStringLiteral("red"), QStringLiteral("red.png")));
        app.resources.push_back(ResourceFixture::addressed(11, QStringLiteral("guide"), QStringLiteral("Guide.zip")));
        ImageElementFixture image;
        image.ref = QStringLiteral("red");
        image.header.perWidth = 30;
        BarFixture top;
        top.name = QStringLiteral("top");
        top.column.children = {child(image)};
        app.bars.push_back(top);
        WebSectionFixture guide;
        guide.section.bars = {{QStringLiteral("top"), 0}};
        guide.resourceName = QStringLiteral("@guide");
        guide.javascript = 1;
        app.sections.records = {app.sections.records.front(), record(guide)};
        AppFileWriter w;
        writeApp(w, app);
        write(QStringLiteral("app.dat"), w.data());
        write(QStringLiteral("section.title"), "Home\nGuide");
        // No alert of its own: it would cover the page it opens.
        write(QStringLiteral("push.json"), R"({"wzrk_dl": "clevertap://open/Guide"})");
        SectionManager::sharedInstance().resetForTesting();
    }
    void TearDown() override
    {
        if (!inRealWindow())
            return;
        if (application)
            application->window()->setUpdateRequestHandler(nullptr);
        host.reset();
        application.reset();
        platform::PushChannel::shared().resetForTesting();
        platform::NotificationService::shared().resetForTesting();
        platform::EngagementClient::shared().resetForTesting();
        CollectionServices::shared().resetForTesting();
        platform::NetworkMonitor::shared().simulateConnectionForTesting(std::nullopt);
        resetLoadedModel();
    }

    void write(const QString& name, const QByteArray& bytes)
    {
        QFile file(home.dataPath() + u'/' + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    std::shared_ptr<platform::ProgressRing> ring() const
    {
        auto navigation = SectionManager::sharedInstance().navigationController();
        if (!navigation || navigation->viewControllers().empty())
            return nullptr;
        auto* launcher = dynamic_cast<LauncherViewController*>(navigation->viewControllers().front().get());
        return launcher ? launcher->circularProgressRingView.lock() : nullptr;
    }
    WebSectionViewController* guide() const
    {
        auto navigation = SectionManager::sharedInstance().navigationController();
        return navigation ? dynamic_cast<WebSectionViewController*>(navigation->topViewController()) : nullptr;
    }
    // Whether the window's part of the screen shows a red point (the Guide's top bar) or a green one (its page).
    bool shows(const QImage& screen, bool (*colour)(QRgb)) const
    {
        const QRect window(host->mapToGlobal(QPoint()) * host->devicePixelRatioF(), host->size() * host->devicePixelRatioF());
        for (int y = window.top(); y < window.bottom(); y += 4)
            for (int x = window.left(); x < window.right(); x += 4)
                if (screen.valid(x, y) && colour(screen.pixel(x, y)))
                    return true;
        return false;
    }

    TestHome home;
    LogCapture log;
    std::shared_ptr<AppDelegate> delegate = std::make_shared<QuietAppDelegate>();
    std::unique_ptr<platform::Application> application;
    std::unique_ptr<platform::WindowHost> host;
};

TEST_F(PushLaunchPageTest, TheRingRisesToItsEndAndTheSectionShowsBeforeTheEngineStarts)
{
    runInRealWindow([&] {
        ASSERT_FALSE(platform::WebEngineLoader::startedInThisProcess());
        QElapsedTimer clock;
        clock.start();
        application = std::make_unique<platform::Application>(delegate);
        ASSERT_TRUE(application->configure({QStringLiteral("player"), QStringLiteral("--push"),
                                            home.dataPath() + QStringLiteral("/push.json")}));
        ASSERT_TRUE(application->launch());
        host = showAppWindow(*application);
        ASSERT_NE(host, nullptr);

        // Sampled as often as the main loop lets the test look: whether the
        // engine had started when the ring reached its end and when the
        // Guide's bar first showed, and when the page showed.
        std::optional<bool> engineAtRingEnd, engineAtSection;
        qint64 sectionAt = -1, pageAt = -1;
        // The launch screen says the app loaded once its ring's run to the end
        // is over, on the main thread: whether the engine had started by then
        // is read right there, however seldom the loop below gets to look.
        const int ringEnd = platform::Logger::shared().addDestination([&](const platform::LogEntry& e) {
            if (!engineAtRingEnd && e.message.startsWith(QStringLiteral("App loaded correctly: ")))
                engineAtRingEnd = platform::WebEngineLoader::startedInThisProcess();
        });
        const auto dropRingEnd = qScopeGuard([ringEnd] { platform::Logger::shared().removeDestination(ringEnd); });
        const bool paged = platform::runMainLoopUntil([&] {
            const bool engine = platform::WebEngineLoader::startedInThisProcess();
            const QImage screen = grabScreen();
            if (!engineAtSection && shows(screen, red)) {
                engineAtSection = engine;
                sectionAt = clock.elapsed();
            }
            if (shows(screen, green))
                pageAt = clock.elapsed();
            return pageAt >= 0;
        });
        ASSERT_TRUE(paged) << "the page never showed";
        ASSERT_NE(guide(), nullptr);
        ASSERT_TRUE(engineAtRingEnd.has_value()) << "the ring never reached its end";
        ASSERT_NE(ring(), nullptr);
        EXPECT_EQ(ring()->value(), platform::ProgressRing::maxValue);
        EXPECT_FALSE(*engineAtRingEnd) << "the engine's start held the ring back";
        ASSERT_TRUE(engineAtSection.has_value()) << "the Guide's bar never showed before its page";
        EXPECT_FALSE(*engineAtSection) << "the Guide showed only once the engine had started";
        std::printf("push into a web section: the section showed at %lld ms, its page at %lld ms\n", sectionAt, pageAt);
    });
}

} // namespace
