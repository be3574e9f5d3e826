#include "Platform/Foundation/RunLoop.h"
#include "support/RealWindow.h"
#include "support/XTestInput.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace testsupport;

namespace {

// The player program on the demo, in its own process on the test's X server
// under a window manager, as a user runs it: its own window and paint path,
// and the X exposure that follows the end of a native page, are what a
// section opened from a page's link is first drawn through.
class PageLinkFramesTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (QProcess* process : {&player, &manager})
            stopProcess(*process);
    }

    QImage grab(const QRect& area) const
    {
        return QGuiApplication::primaryScreen()
            ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    QTemporaryDir home;
    QProcess manager, player;
};

// The guide's link "Open the catalogue" opens the catalogue: rows with
// pictures under a header with a picture. Every frame the screen shows from
// the tap on is the guide or the catalogue as laid out, never the catalogue
// drawn before its pictures, without header and with rows closed up.
TEST_F(PageLinkFramesTest, TheCatalogueOpenedFromTheGuidesLinkIsLaidOutInEveryFrame)
{
    XTestInput finger;
    ASSERT_TRUE(finger.usable());
    if (const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox")); !openbox.isEmpty()) {
        manager.start(openbox, {});
        manager.waitForStarted();
    }
    QFile push(home.filePath(QStringLiteral("push.json")));
    ASSERT_TRUE(push.open(QIODevice::WriteOnly));
    // No alert of its own: it would cover the page it opens.
    push.write(R"({"wzrk_dl": "clevertap://open/Guide"})");
    push.close();
    player.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    player.start(QStringLiteral(PLAYER_EXECUTABLE), {QStringLiteral("--bundle"), QStringLiteral(DEMO_BUNDLE_DIR),
                                                     QStringLiteral("--home"), home.filePath(QStringLiteral("home")),
                                                     QStringLiteral("--push"), push.fileName()});
    ASSERT_TRUE(player.waitForStarted());

    // The window: what is not the screen's black; the link: the page's link blue.
    QRect window, link;
    const auto find = [&](const QImage& shot) {
        window = link = QRect();
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QRgb c = shot.pixel(x, y);
                if (c != qRgb(0, 0, 0))
                    window |= QRect(x, y, 1, 1);
                if (c == qRgb(0, 0, 238))
                    link |= QRect(x, y, 1, 1);
            }
    };
    ASSERT_TRUE(platform::runMainLoopUntil([&] { find(grabScreen()); return !link.isEmpty(); }))
        << "the guide's link never showed";
    // Below the status bar's clock, which may turn meanwhile.
    const QRect content = window.adjusted(0, 45, 0, 0);
    // The guide: its paper beside the link, as it stood before any tap; a
    // strip as tall as the link, which no separator line of a row fills.
    const QRect beside = QRect(link.left() - 8, link.top(), 6, link.height()).translated(-content.topLeft());
    const QRgb paper = grab(content).pixel(beside.center());
    const auto guide = [&](const QImage& shot) {
        for (int y = beside.top(); y <= beside.bottom(); ++y)
            for (int x = beside.left(); x <= beside.right(); ++x)
                if (shot.pixel(x, y) != paper)
                    return false;
        return true;
    };

    for (int open = 1; open <= 4; ++open) {
        SCOPED_TRACE(open);
        QImage before;
        QElapsedTimer settled;
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                const QImage shot = grab(content);
                if (shot != before) {
                    before = shot;
                    settled.start();
                }
                return guide(shot) && settled.elapsed() > 500;
            }))
            << "the guide did not settle";

        std::vector<QImage> frames{before};
        QElapsedTimer still;
        still.start();
        finger.click(link.center());
        ASSERT_TRUE(platform::runMainLoopUntil(
            [&] {
                const QImage shot = grab(content);
                if (shot != frames.back()) {
                    frames.push_back(shot);
                    still.start();
                }
                return !guide(shot) && still.elapsed() > 800;
            }))
            << "the link did not open the catalogue";
        // The catalogue shows the guide's header bar, its picture included.
        const QImage& laidOut = frames.back();
        const QRect header(0, 0, content.width(), 50);
        EXPECT_TRUE(laidOut.copy(header) == before.copy(header)) << "the catalogue settled without its header";
        for (size_t i = 0; i + 1 < frames.size(); ++i) {
            if (!guide(frames[i])) {
                EXPECT_TRUE(frames[i] == laidOut) << "frame " << i << " of " << frames.size()
                                                  << " is not the catalogue as laid out";
            }
        }

        // Back to the guide through the bottom bar's Back, at its right.
        finger.click(QPoint(window.right() - window.width() / 6, window.bottom() - 8));
    }
}

} // namespace
