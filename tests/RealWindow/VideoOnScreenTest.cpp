#include "Controllers/InfoSectionViewController.h"

#include "Managers/ActionManager.h"
#include "Model/Element/VideoElement.h"
#include "Model/Section/InfoSection.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Window.h"
#include "Views/Element/VideoElementView.h"
#include "support/ElementViewHost.h"
#include "support/LocalHttpServer.h"
#include "support/RealWindow.h"
#include "support/ResourceTableLoader.h"
#include "support/TestHome.h"
#include "support/VideoFileWriter.h"

#include <QFile>
#include <QGuiApplication>
#include <QTest>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

constexpr int videoType = 10;

bool near(QRgb seen, QColor wanted)
{
    const QColor c(seen);
    return std::abs(c.red() - wanted.red()) < 60 && std::abs(c.green() - wanted.green()) < 60
           && std::abs(c.blue() - wanted.blue()) < 60;
}

// A section with an online video whose server does not answer and a phone's
// upright video from the bundle, in the desktop window as the player shows it.
class VideoOnScreenTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Device::current().resetForTesting();
        server.on(QStringLiteral("/clip.mp4"), server.held([](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.status = 404};
        }));
        app = std::make_unique<platform::Application>(std::make_shared<platform::ApplicationDelegate>());
        ASSERT_TRUE(app->configure({"player", "--bundle", home.bundlePath(), "--home", home.homePath()}));
        app->launch();
        QFile clip(home.dataPath() + QStringLiteral("/upright.mp4"));
        ASSERT_TRUE(clip.open(QIODevice::WriteOnly));
        clip.write(motionJpegMp4(std::vector<QImage>(20, twoToneFrame(64, 48, Qt::red, Qt::blue)), 10, 90));
        clip.close();
        ASSERT_TRUE(loadResourceTable({
            ResourceFixture::addressed(videoType, QStringLiteral("online"), server.url(QStringLiteral("/clip.mp4")).toString()),
            ResourceFixture::addressed(videoType, QStringLiteral("upright"), QStringLiteral("upright.mp4")),
        }));
        auto video = [](const QString& name) {
            auto e = element<VideoElement>();
            e->videoRef = name;
            e->perWidth = 40;
            return e;
        };
        auto section = std::make_shared<InfoSection>(1);
        section->mainContainer = container({video(QStringLiteral("online")), video(QStringLiteral("upright"))});
        screen = std::make_shared<InfoSectionViewController>(section);
        app->window()->setRootViewController(screen);
        host = showAppWindow(*app);
        ASSERT_TRUE(host);
    }
    void TearDown() override
    {
        server.release();
        if (app && app->window())
            app->window()->setUpdateRequestHandler(nullptr);
        host.reset();
        screen.reset();
        app.reset();
        ResourceManager::sharedInstance().resetForTesting();
        ActionManager::sharedInstance().resetForTesting();
        platform::Device::current().resetForTesting();
    }
    QPoint hostPoint(const platform::View& view, double x, double y) const
    {
        const platform::Point p = view.convertPointTo({view.bounds().width() * x, view.bounds().height() * y}, view.window());
        return QPoint(qRound(p.x * host->displayScale()), qRound(p.y * host->displayScale()));
    }

    TestHome home;
    LocalHttpServer server;
    std::unique_ptr<platform::Application> app;
    std::shared_ptr<InfoSectionViewController> screen;
    std::unique_ptr<platform::WindowHost> host;
};

TEST_F(VideoOnScreenTest, ASilentServerHoldsUpNothingAndPhoneVideosShowUpright)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    std::vector<std::shared_ptr<VideoElementView>> videos;
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        videos = subviewsOfType<VideoElementView>(*screen->view());
        return videos.size() == 2;
    }, 5000));
    auto& online = *videos[0];
    auto& upright = *videos[1];
    // Turned a quarter clockwise: the top of the recorded picture on the right.
    const auto showsUpright = [&] {
        return screenShows(*host, hostPoint(upright, 0.75, 0.5), [](QRgb c) { return near(c, Qt::red); })
               && near(screenPixel(grabScreen(), *host, hostPoint(upright, 0.25, 0.5)), Qt::blue);
    };
    EXPECT_TRUE(showsUpright()) << "the thumbnail shows while the other video's server keeps silent";
    EXPECT_GT(upright.frame().height(), upright.frame().width());
    EXPECT_EQ(online.thumbnailView().image(), VideoElementView::playImage());

    QTest::mouseClick(host.get(), Qt::LeftButton, {}, hostPoint(upright, 0.5, 0.5));
    ASSERT_TRUE(platform::runMainLoopUntil([&] {
        return upright.avPlayerView() && upright.avPlayerView()->superview() && upright.avPlayer()->rate() != 0;
    }, 5000)) << "the tap was taken";
    EXPECT_TRUE(showsUpright()) << "the played picture too";
    EXPECT_EQ(online.thumbnailView().image(), VideoElementView::playImage());
}

} // namespace
