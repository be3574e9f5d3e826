#include "Model/Element/LineElement.h"
#include "Model/Header/Header.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/ElementViewHost.h"
#include "support/InfoScreenInWindow.h"
#include "support/PngBytes.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// An info screen whose header picture comes from a server that holds it back
// until the test lets it go, in the desktop window as the player shows it.
class HeaderLoadingTest : public InfoScreenInWindow {
protected:
    void SetUp() override
    {
        InfoScreenInWindow::SetUp();
        server.on(QStringLiteral("/header.png"), server.held([](const LocalHttpServer::Request&) {
            return LocalHttpServer::Reply{.body = testsupport::pngBytes(375, 150, QColor(pictureColor)),
                                          .contentType = "image/png"};
        }));
        auto online = ResourceFixture::image(QStringLiteral("header"), server.url(QStringLiteral("/header.png")).toString());
        online.onlineByte = 1;
        auto section = std::make_shared<InfoSection>(1);
        section->mainContainer = container({element<LineElement>(), element<LineElement>()});
        section->header = std::make_shared<Header>();
        section->header->imageResource = 0;
        ASSERT_NO_FATAL_FAILURE(showSection({online}, section));
    }
    // Grey points of the wheel's lower half, under the strip's bottom edge where
    // the header starts (the clock above it is white, the picture green).
    int wheelPoints(const QImage& shot) const
    {
        int grey = 0;
        for (double y = 20.5; y < 30; y += 1)
            for (double x = 177.5; x < 198; x += 1) {
                const QColor c = shot.pixelColor(onScreen({x, y}));
                grey += c.lightness() > 40 && c.lightness() < 220 && std::abs(c.red() - c.green()) < 12 &&
                        std::abs(c.green() - c.blue()) < 12;
            }
        return grey;
    }

    static constexpr QRgb pictureColor = qRgb(30, 160, 60);
};

TEST_F(HeaderLoadingTest, TheWheelTurnsInSightWhileThePictureIsOnItsWay)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    platform::Window& window = *app->window();
    ASSERT_TRUE(platform::runMainLoopUntil([&] { return server.requestCount(QStringLiteral("/header.png")) == 1; }));
    // The header has no height yet; its wheel turns on its top edge, the strip's bottom.
    QImage shot;
    const bool seen = platform::runMainLoopUntil([&] {
        window.layoutIfNeeded();
        shot = grab();
        return wheelPoints(shot) > 8;
    });
    if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("HeaderLoading.png")));
    EXPECT_EQ(screen->headerContainerView->frame().height(), 0);
    EXPECT_TRUE(seen) << "the loading wheel is on screen";

    // The picture comes: the wheel goes and the header shows it under the strip.
    server.release();
    const bool shown = platform::runMainLoopUntil([&] {
        window.layoutIfNeeded();
        shot = grab();
        return screen->headerContainerView->frame().height() == 150 && wheelPoints(shot) == 0 &&
               shot.pixelColor(onScreen({4, 30})) == QColor(pictureColor);
    });
    EXPECT_TRUE(shown) << "the picture replaces the wheel: header " << screen->headerContainerView->frame().height()
                       << ", wheel " << wheelPoints(shot) << ", " << shot.pixelColor(onScreen({4, 30})).name().toStdString();
}

} // namespace
