/*
 * Writes a red PNG into the data folder, serves a green one from the test server and embeds a blue
 * one as a data URL. All three go into HTML stored as the text story, together with an image
 * naming /dev/zero. The test opens an info section with one text element showing that text, then
 * grabs the screen until each of the three colours appears inside the text view's rectangle.
 */
#include "Managers/TextManager.h"
#include "Model/Element/TextElement.h"
#include "Platform/Foundation/RunLoop.h"
#include "Views/Element/TextElementView.h"
#include "support/ElementViewHost.h"
#include "support/InfoScreenInWindow.h"
#include "support/PictureBytes.h"
#include "support/PngBytes.h"
#include "support/TextStoreWriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

// A rich text of the app naming a picture of its own, one inside the text,
// one online and a device: the three show, the device is never read (it
// would hold the window for good).
class TextPicturesOnScreenTest : public InfoScreenInWindow {};

TEST_F(TextPicturesOnScreenTest, ARichTextShowsItsPicturesAndReadsNoDevice)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    // Pure colours keep each picture apart from the others and from the text.
    const QColor red(255, 0, 0), blue(0, 0, 255), green(0, 255, 0);
    {
        QFile file(home.dataPath() + "/pic.png");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(testsupport::pngBytes(40, 60, red));
    }
    server.reply("/online.png", 200, testsupport::pngBytes(40, 60, green));
    const QString html = QStringLiteral("<b>Pictures</b> <img src='pic.png'> <img src='/dev/zero'> "
                                        "<img src='data:image/png;base64,%1'> <img src='%2'>")
                             .arg(QString::fromLatin1(testsupport::pngBytes(40, 60, blue).toBase64()), server.url("/online.png").toString());
    writeTextStore(home.dataPath(), textStore({{QStringLiteral("story"), html}}));
    // The manager is reset so it reads the text store written just above.
    TextManager::sharedInstance().resetForTesting();
    auto text = element<TextElement>();
    text->ref = QStringLiteral("story");
    auto section = std::make_shared<InfoSection>(1);
    section->mainContainer = container({text});
    ASSERT_NO_FATAL_FAILURE(showSection({ResourceFixture::text("story")}, section));

    const auto views = subviewsOfType<TextElementView>(*screen->view());
    ASSERT_EQ(views.size(), 1u);
    auto holds = [&](const QImage& shot, const QColor& colour) {
        // The text view's rectangle in window coordinates. Every second point is sampled, and one
        // pixel near the colour is enough.
        const platform::Rect r = views[0]->convertRectTo(views[0]->bounds(), nullptr);
        for (int y = int(r.minY()); y < int(r.maxY()); y += 2)
            for (int x = int(r.minX()); x < int(r.maxX()); x += 2)
                if (near(shot.pixel(onScreen({double(x), double(y)})), colour))
                    return true;
        return false;
    };
    QImage shot;
    // Each pass lays the window out and grabs anew, so pictures loading late are still seen within
    // the 20000 limit.
    const bool shown = platform::runMainLoopUntil([&] {
        app->window()->layoutIfNeeded();
        shot = grab();
        return holds(shot, red) && holds(shot, blue) && holds(shot, green);
    }, 20000);
    if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("TextPicturesOnScreen.png")));
    // shown stays false if any of the three colours never appeared.
    EXPECT_TRUE(shown) << "own, inline and online pictures in the text";
}
