/*
 * Checks on a real X display that a sideways-stored photo with an orientation tag, and a WebP
 * picture, both show upright, whether they come from the bundle or from a local server. SetUp
 * writes each picture to the home data folder and serves the same bytes from the server. It then
 * shows one section of four image elements, two read from the bundle and two fetched online. The
 * test grabs the screen until every view has an image of the expected shape, with red at its first
 * edge and blue at its last.
 */
#include "Model/Element/ImageElement.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/ImageView.h"
#include "Views/Element/ImageElementView.h"
#include "support/ElementViewHost.h"
#include "support/InfoScreenInWindow.h"
#include "support/PictureBytes.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <functional>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);

// A screen of pictures as a new user's app shows them, bundle and server side
// by side: a portrait phone photo of 6 megapixels stored sideways with its
// orientation tag, and a WebP picture.
class PicturesOnScreenTest : public InfoScreenInWindow {
protected:
    void SetUp() override
    {
        InfoScreenInWindow::SetUp();
        // Stored as 3000 by 2000 with orientation tag 6, which turns it a quarter turn. It should
        // show as a 2000 by 3000 portrait, red at the top and blue at the bottom.
        const QByteArray photo = jpegWithOrientation(halvesPicture(3000, 2000, red, blue), 6);
        const QByteArray webp = encoded(halvesPicture(400, 200, red, blue), "WEBP");
        for (const auto& [name, bytes] : {std::pair{"camera.jpg", photo}, std::pair{"pic.webp", webp}}) {
            QFile file(home.dataPath() + "/" + name);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(bytes);
            // The bundle file and the server reply carry the same bytes, so each pair should look
            // alike on screen.
            server.reply(QStringLiteral("/") + name, 200, bytes);
        }
        auto online = [&](const char* name, const char* path) {
            auto fixture = ResourceFixture::image(QString::fromLatin1(name), server.url(QString::fromLatin1(path)).toString());
            // Online fixtures point at the server's address; the bundle ones name the file written
            // above.
            fixture.onlineByte = 1;
            return fixture;
        };
        auto picture = [](const char* name, int perWidth) {
            auto e = element<ImageElement>(perWidth);
            e->ref = QString::fromLatin1(name);
            return e;
        };
        auto section = std::make_shared<InfoSection>(1);
        // The order here is the order of `views` and of `expects` below: photos first, then the
        // WebP pictures.
        section->mainContainer = container({picture("bundlePhoto", 30), picture("serverPhoto", 30),
                                            picture("bundleWebp", 40), picture("serverWebp", 40)});
        ASSERT_NO_FATAL_FAILURE(showSection({ResourceFixture::image("bundlePhoto", "camera.jpg"), online("serverPhoto", "/camera.jpg"),
                                             ResourceFixture::image("bundleWebp", "pic.webp"), online("serverWebp", "/pic.webp")},
                                            section));
    }
};

TEST_F(PicturesOnScreenTest, PhotosShowUprightAndWebPShowsFromTheBundleAndAServer)
{
    // Grabbing the screen needs an X display.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    platform::Window& window = *app->window();
    const auto views = subviewsOfType<ImageElementView>(*screen->view());
    ASSERT_EQ(views.size(), 4u);
    // Where each picture is in the window, and which colour should be at its top and bottom or left and right.
    struct Expect {
        bool portrait;
    };
    const Expect expects[] = {{true}, {true}, {false}, {false}};
    auto shows = [&](const QImage& shot, size_t i) {
        const auto& view = views[i];
        if (!view->imageView().image())
            return false;
        const platform::Rect r = view->convertRectTo(view->bounds(), nullptr);
        // Dividing by at least 1 keeps a view not yet laid out from dividing by zero. A 2000 by
        // 3000 photo gives 1.5 and counts as portrait, while a 400 by 200 WebP gives 0.5.
        const double ratio = r.height() / std::max(1.0, r.width());
        if (expects[i].portrait != (ratio > 1.2))
            return false;
        // Points 4 pixels inside the edges land within the picture rather than on its border.
        const platform::Point first = expects[i].portrait ? platform::Point(r.midX(), r.minY() + 4)
                                                          : platform::Point(r.minX() + 4, r.midY());
        const platform::Point last = expects[i].portrait ? platform::Point(r.midX(), r.maxY() - 4)
                                                         : platform::Point(r.maxX() - 4, r.midY());
        return near(shot.pixel(onScreen(first)), red) && near(shot.pixel(onScreen(last)), blue);
    };
    QImage shot;
    const bool allShown = platform::runMainLoopUntil([&] {
        // Layout runs again on each pass, so views resized by a late picture are placed before the
        // grab.
        window.layoutIfNeeded();
        shot = grab();
        for (size_t i = 0; i < views.size(); ++i)
            if (!shows(shot, i))
                return false;
        return true;
    });
    if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("PicturesOnScreen.png")));
    EXPECT_TRUE(allShown) << "every picture upright on screen within the wait";
    // Each picture is checked again on the last shot, so a failure names the picture that is
    // wrong.
    for (size_t i = 0; i < views.size(); ++i)
        EXPECT_TRUE(shows(shot, i)) << "picture " << i << " upright on screen";
}

} // namespace
