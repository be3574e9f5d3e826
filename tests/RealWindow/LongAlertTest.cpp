/*
 * Runs the app in its desktop window with a navigation controller set on SectionManager, then
 * presents an alert whose message is one sentence repeated 60 times. Points inside the OK button
 * and just below the card's top edge are mapped from view points to host pixels and must lie
 * inside the host and be drawn near-white. A click on the button must run its handler once and
 * leave nothing presented.
 */
#include "Controllers/SectionNavigationController.h"
#include "Managers/SectionManager.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/Shell/WindowHost.h"
#include "Platform/UI/AlertController.h"
#include "support/LoadedModel.h"
#include "support/RealWindow.h"
#include "support/TestHome.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace player;
using namespace testsupport;

// A message far longer than the window is tall, in the app's desktop window:
// the card's top edge and its OK button are on screen, and a click there closes it.
TEST(LongAlertTest, TheCardOfALongMessageFitsTheWindowAndItsButtonTakesAClick)
{
    TestHome home;
    // The loaded model is reset both here and at the end, so no earlier run leaks into this one
    // and none leaks out of it.
    resetLoadedModel();
    platform::Application app{std::make_shared<platform::ApplicationDelegate>()};
    auto navigation = std::make_shared<SectionNavigationController>(std::make_shared<platform::ViewController>());
    // The navigation controller is set on the shared SectionManager before launch and becomes the
    // window's root after it.
    SectionManager::sharedInstance().setNavigationController(navigation);
    app.launch();
    app.window()->setRootViewController(navigation);
    auto host = showAppWindow(app);
    ASSERT_TRUE(host);

    int closed = 0;
    auto alert = platform::AlertController::make(QStringLiteral("Notifications"),
                                                 QStringLiteral("A very long push message. ").repeated(60),
                                                 platform::AlertControllerStyle::alert);
    auto ok = platform::AlertAction::make(QStringLiteral("OK"), platform::AlertActionStyle::cancel,
                                          [&](platform::AlertAction&) { ++closed; });
    alert->addAction(ok);
    navigation->present(alert, true);
    app.window()->layoutIfNeeded();

    // Converts with no target view and scales by the host's display scale, rounding: a window
    // point (10.3, 20.6) at scale 1.5 becomes host pixel (15, 31).
    const auto hostPoint = [&](const platform::View& view, const platform::Point& p) {
        const platform::Point w = view.convertPointTo(p, nullptr);
        return QPoint(qRound(w.x * host->displayScale()), qRound(w.y * host->displayScale()));
    };
    // Near-white: every channel above 230.
    const auto card = [](QRgb c) { return qRed(c) > 230 && qGreen(c) > 230 && qBlue(c) > 230; };
    platform::View* button = alert->buttonForAction(ok.get());
    ASSERT_NE(button, nullptr);
    const QPoint buttonPoint = hostPoint(*button, {8, button->bounds().height() / 2});
    // The card is taken to be the first subview of the alert's view.
    const platform::View* cardView = alert->view()->subviews().front().get();
    const QPoint cardTop = hostPoint(*cardView, {cardView->bounds().width() / 2, 2});
    // Both points must be inside the host before its pixels there are sampled.
    ASSERT_TRUE(QRect(QPoint(), host->size()).contains(buttonPoint));
    ASSERT_TRUE(QRect(QPoint(), host->size()).contains(cardTop));
    EXPECT_TRUE(screenShows(*host, buttonPoint, card)) << "the OK button is not drawn on the card";
    EXPECT_TRUE(screenShows(*host, cardTop, card)) << "the card's top is not drawn";

    QTest::mouseClick(host.get(), Qt::LeftButton, Qt::NoModifier, hostPoint(*button, platform::Point(button->bounds().width() / 2, button->bounds().height() / 2)));
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return closed == 1; }));
    EXPECT_EQ(navigation->presentedViewController(), nullptr);

    // The window's update request handler is cleared before the host it draws into is destroyed.
    app.window()->setUpdateRequestHandler(nullptr);
    host.reset();
    resetLoadedModel();
}
