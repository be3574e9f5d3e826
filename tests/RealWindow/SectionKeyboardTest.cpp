/*
 * Launches the player application with a bundle and home from TestHome and makes an
 * InfoSectionViewController built by tallForm the window's root. It shows the app's window through
 * a WindowHost, clicks a text field near the page's end and types into it. It then checks on
 * screen grabs that the field sits between the header and the keyboard's accessory bar, the strip
 * above stays black and the header keeps its colour. onScreen, click and the test all need the
 * host that SetUp makes. TearDown clears the window's update handler before releasing the host and
 * resets the shared managers and the device for the next test.
 */
#include "Controllers/InfoSectionViewController.h"

#include "Managers/ActionManager.h"
#include "Model/Element/BarElement.h"
#include "Model/Element/LineElement.h"
#include "Model/Element/TextFieldElement.h"
#include "Model/Header/Header.h"
#include "Model/Section/InfoSection.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/Window.h"
#include "Utils/ViewSearch.h"
#include "Views/Element/TextFieldElementView.h"
#include "support/ElementViewHost.h"
#include "support/ResourceTableLoader.h"
#include "support/RealWindow.h"
#include "support/TallForm.h"
#include "support/TestHome.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

namespace {

// An info screen with a square header picture, a bottom bar and a long page
// whose text field sits near its end, in the desktop window as the player shows it.
class SectionKeyboardTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The device is reset before the application is made, so none of a former test's state
        // reaches it.
        platform::Device::current().resetForTesting();
        app = std::make_unique<platform::Application>(std::make_shared<platform::ApplicationDelegate>());
        ASSERT_TRUE(app->configure({"player", "--bundle", home.bundlePath(), "--home", home.homePath()}));
        app->launch();
        auto section = tallForm(home.dataPath(), 80, headerColor);
        ASSERT_TRUE(section);
        screen = std::make_shared<InfoSectionViewController>(section);
        app->window()->setRootViewController(screen);

        host = testsupport::showAppWindow(*app);
        ASSERT_TRUE(host);
    }
    void TearDown() override
    {
        if (app && app->window())
            app->window()->setUpdateRequestHandler(nullptr);
        host.reset();
        // Leaving the window unsubscribes the field from the dispatcher.
        if (screen && screen->viewIfLoaded())
            screen->viewIfLoaded()->removeFromSuperview();
        screen.reset();
        app.reset();
        ResourceManager::sharedInstance().resetForTesting();
        ActionManager::sharedInstance().resetForTesting();
        platform::Device::current().resetForTesting();
    }
    // A point of the app's window on the screen.
    QPoint onScreen(const platform::Point& p) const
    {
        // Points are scaled by the host's display scale before mapping. At scale 2, the point (4,
        // 10) becomes (8, 20) inside the host and then moves by the host's global position.
        return host->mapToGlobal(QPoint(qRound(p.x * host->displayScale()), qRound(p.y * host->displayScale())));
    }
    void click(const platform::Point& p)
    {
        // The global position minus the host's own global origin gives the position inside the
        // host that the event needs.
        const QPoint at = onScreen(p) - host->mapToGlobal(QPoint());
        for (auto type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent e(type, at, host->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
            // The timestamps grow with each event: 1001000 and 1002000 for the first click, then
            // 1003000 and 1004000.
            e.setTimestamp(++clock * 1000);
            QApplication::sendEvent(host.get(), &e);
        }
    }
    static QImage grab() { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    const QColor headerColor = QColor(200, 30, 30);
    TestHome home;
    std::unique_ptr<platform::Application> app;
    std::shared_ptr<InfoSectionViewController> screen;
    std::unique_ptr<platform::WindowHost> host;
    int clock = 1000;
};

// Sums the absolute channel differences. (200, 30, 30) against (210, 40, 35) gives 10 + 10 + 5 =
// 25, which is near.
bool near(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 40;
}

TEST_F(SectionKeyboardTest, TheFieldBeingEditedShowsAboveTheKeyboardAndTheHeaderStaysUnderTheStrip)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display";
    platform::Window& window = *app->window();
    auto* field = subviewOf<TextFieldElementView>(*screen->contentScrollView).get();
    ASSERT_TRUE(field);
    auto fieldOnWindow = [&] { return field->convertRectTo(field->bounds(), nullptr); };
    // The page is scrolled to its end, where the field lies.
    screen->contentScrollView->setContentOffset(screen->contentScrollView->maximumContentOffset());
    window.layoutIfNeeded();
    // 667 - 216 - 44 is 407, so the field's bottom must lie below y 407 for the check to matter.
    ASSERT_GT(fieldOnWindow().maxY(), 667 - 216 - 44) << "the field starts where the keyboard will come";

    click(fieldOnWindow().center());
    // The click must give the field focus at once, with no waiting.
    ASSERT_TRUE(field->textField().isFirstResponder());
    for (QChar c : QStringLiteral("WWWW"))
        window.sendKey(0, Qt::NoModifier, QString(c));
    ASSERT_TRUE(window.inputAccessoryView());
    // The accessory bar's top is the lowest the field may reach.
    const double barTop = window.inputAccessoryView()->frame().minY();
    const platform::Point stripPoint(4, 10), headerPoint(4, 26);
    // On screen: the strip is black above the header's picture, and the field, white, shows
    // the dark letters typed into it, between the header and the Done bar.
    auto shows = [&](const QImage& shot) {
        const platform::Rect f = fieldOnWindow();
        // The field must fit wholly between the header's bottom and the bar's top before any pixel
        // is read.
        if (!(f.minY() >= screen->headerContainerView->frame().maxY() && f.maxY() <= barTop))
            return false;
        int dark = 0;
        // The field's middle row is scanned 4 points in from each side. Letters must give more
        // than 8 pixels with lightness below 60.
        for (double x = f.minX() + 4; x < f.maxX() - 4; x += 1)
            dark += shot.pixelColor(onScreen({x, f.midY()})).lightness() < 60;
        // The strip point must be nearly black, the header point within 40 of the header colour,
        // and the field's left edge light.
        return shot.pixelColor(onScreen(stripPoint)).lightness() < 30 &&
               near(shot.pixelColor(onScreen(headerPoint)), headerColor) &&
               shot.pixelColor(onScreen({f.minX() + 3, f.midY()})).lightness() > 120 && dark > 8;
    };
    QImage shot;
    // The result is not checked here. The poll only waits for a grab that passes, and the
    // expectations below report whatever the last grab shows.
    platform::runMainLoopUntil([&] {
        window.layoutIfNeeded();
        shot = grab();
        return shows(shot);
    });
    if (const QByteArray dir = qgetenv("PLAYER_SCREENSHOT_DIR"); !dir.isEmpty())
        shot.save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("SectionKeyboard.png")));

    // Read again so the expectations use the field's place at the time of the last grab.
    const platform::Rect f = fieldOnWindow();
    EXPECT_GE(f.minY(), screen->headerContainerView->frame().maxY()) << "the field is below the header";
    EXPECT_LE(f.maxY(), barTop) << "and above the Done bar";
    EXPECT_LT(shot.pixelColor(onScreen(stripPoint)).lightness(), 30) << "the strip stays black";
    EXPECT_TRUE(near(shot.pixelColor(onScreen(headerPoint)), headerColor)) << "the header starts under the strip";
    EXPECT_TRUE(shows(shot)) << "the field and its text are seen";
}

} // namespace
