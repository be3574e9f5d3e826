#include "Platform/Foundation/Device.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/Window.h"
#include "support/GeometryPrinters.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace platform;
using testsupport::TouchDriver;

namespace {

class AlertControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Device::current().resetForTesting();
        build();
    }
    // A stack of two screens in a window of the current device's size.
    void build()
    {
        top = std::make_shared<ViewController>();
        nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        nav->pushViewController(top, false);
        window = std::make_unique<Window>();
        window->setRootViewController(nav);
        window->makeKeyAndVisible();
    }
    void TearDown() override { Device::current().resetForTesting(); }

    std::shared_ptr<NavigationController> nav;
    std::shared_ptr<ViewController> top;
    std::unique_ptr<Window> window;
};

} // namespace

TEST_F(AlertControllerTest, TapOnAButtonDismissesTheAlertThenRunsItsHandler)
{
    std::vector<QString> ran;
    bool presentedWhenRun = true;
    auto alert = AlertController::make(QStringLiteral("Title"), QStringLiteral("Message"), AlertControllerStyle::alert);
    auto yes = AlertAction::make(QStringLiteral("Yes"), AlertActionStyle::defaultStyle, [&](AlertAction& a) {
        ran.push_back(a.title());
        presentedWhenRun = top->presentedViewController() != nullptr;
    });
    auto no = AlertAction::make(QStringLiteral("No"), AlertActionStyle::cancel, [&](AlertAction& a) { ran.push_back(a.title()); });
    alert->addAction(yes);
    alert->addAction(no);
    top->present(alert, true);
    ASSERT_EQ(top->presentedViewController(), alert.get());
    window->layoutIfNeeded();

    // Two buttons sit side by side, the cancel one on the left.
    View* yesButton = alert->buttonForAction(yes.get());
    View* noButton = alert->buttonForAction(no.get());
    ASSERT_TRUE(yesButton && noButton);
    EXPECT_LT(TouchDriver::centerOf(*noButton).x, TouchDriver::centerOf(*yesButton).x);
    EXPECT_DOUBLE_EQ(TouchDriver::centerOf(*noButton).y, TouchDriver::centerOf(*yesButton).y);

    TouchDriver finger(*window);
    finger.tap(TouchDriver::centerOf(*yesButton));
    EXPECT_EQ(ran, (std::vector<QString>{"Yes"}));
    EXPECT_FALSE(presentedWhenRun);
    EXPECT_EQ(alert->view()->superview(), nullptr);
    // The screen below takes touches again; the old buttons are gone.
    finger.tap(TouchDriver::centerOf(*yesButton));
    EXPECT_EQ(ran.size(), 1u);
}

TEST_F(AlertControllerTest, FingerLiftedOutsideAButtonChoosesNothing)
{
    int runs = 0;
    auto alert = AlertController::make(std::nullopt, QStringLiteral("M"), AlertControllerStyle::alert);
    auto ok = AlertAction::make(QStringLiteral("OK"), AlertActionStyle::cancel, [&](AlertAction&) { ++runs; });
    alert->addAction(ok);
    top->present(alert, false);
    window->layoutIfNeeded();
    const Point c = TouchDriver::centerOf(*alert->buttonForAction(ok.get()));
    TouchDriver finger(*window);
    finger.drag(c, {c.x, c.y + 200}, 0.2, 2);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(top->presentedViewController(), alert.get());
}

TEST_F(AlertControllerTest, ActionSheetKeepsItsCancelApartAndATapBesideItCancels)
{
    std::vector<QString> ran;
    auto record = [&](AlertAction& a) { ran.push_back(a.title()); };
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertControllerStyle::actionSheet);
    auto first = AlertAction::make(QStringLiteral("A"), AlertActionStyle::defaultStyle, record);
    auto second = AlertAction::make(QStringLiteral("B"), AlertActionStyle::defaultStyle, record);
    auto cancel = AlertAction::make(QStringLiteral("Cancel"), AlertActionStyle::cancel, record);
    sheet->addAction(cancel);
    sheet->addAction(first);
    sheet->addAction(second);
    sheet->addAction(AlertAction::make(QStringLiteral("Second cancel"), AlertActionStyle::cancel));
    EXPECT_EQ(sheet->actions().size(), 3u);
    top->present(sheet, true);
    window->layoutIfNeeded();

    // Along the bottom: A above B above Cancel.
    const double ya = TouchDriver::centerOf(*sheet->buttonForAction(first.get())).y;
    const double yb = TouchDriver::centerOf(*sheet->buttonForAction(second.get())).y;
    const double yc = TouchDriver::centerOf(*sheet->buttonForAction(cancel.get())).y;
    EXPECT_LT(ya, yb);
    EXPECT_LT(yb, yc);
    EXPECT_GT(yc, window->bounds().height() - 60);

    TouchDriver finger(*window);
    finger.tap({100, 60});
    EXPECT_EQ(ran, (std::vector<QString>{"Cancel"}));
    EXPECT_EQ(top->presentedViewController(), nullptr);
}

TEST_F(AlertControllerTest, ActionSheetOnATabletPointsAtItsAnchorWithoutACancelButton)
{
    Device::current().setKind(DeviceKind::tablet);
    build();
    auto anchor = std::make_shared<View>(Rect(300, 100, 80, 40));
    top->view()->addSubview(anchor);
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertControllerStyle::actionSheet);
    auto pick = AlertAction::make(QStringLiteral("Pick"), AlertActionStyle::defaultStyle);
    auto cancel = AlertAction::make(QStringLiteral("Cancel"), AlertActionStyle::cancel);
    sheet->addAction(pick);
    sheet->addAction(cancel);
    sheet->popoverPresentationController().sourceView = anchor;
    top->present(sheet, true);
    window->layoutIfNeeded();

    EXPECT_EQ(sheet->buttonForAction(cancel.get()), nullptr);
    const Rect button = sheet->buttonForAction(pick.get())->convertRectTo(sheet->buttonForAction(pick.get())->bounds(), nullptr);
    EXPECT_NEAR(button.midX(), 340, 0.5);
    EXPECT_GT(button.minY(), 140);
}

TEST_F(AlertControllerTest, AlertOutlivingItsScreensPlaceOnTheStackStillLeaves)
{
    // The screen that presented the alert leaves the stack while the alert is up
    // (a section opened from elsewhere); the alert still works and then goes.
    for (const bool screenKept : {true, false}) {
        SCOPED_TRACE(screenKept ? "screen kept" : "screen released");
        build();
        int runs = 0;
        auto alert = AlertController::make(QStringLiteral("T"), QStringLiteral("M"), AlertControllerStyle::alert);
        auto ok = AlertAction::make(QStringLiteral("OK"), AlertActionStyle::cancel, [&](AlertAction&) { ++runs; });
        alert->addAction(ok);
        top->present(alert, false);
        std::weak_ptr<AlertController> weakAlert = alert;
        alert.reset();
        nav->popViewController(false);
        if (!screenKept)
            top.reset();
        window->layoutIfNeeded();

        if (screenKept) {
            auto shown = weakAlert.lock();
            ASSERT_NE(shown, nullptr);
            const Point c = TouchDriver::centerOf(*shown->buttonForAction(ok.get()));
            TouchDriver(*window).tap(c);
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(top->presentedViewController(), nullptr);
            EXPECT_EQ(shown->viewIfLoaded()->superview(), nullptr);
        } else {
            // Nothing holds the alert any more: it is gone from the window too.
            EXPECT_TRUE(weakAlert.expired());
            EXPECT_EQ(window->subviews().size(), 2u); // the stack and the status bar
        }
    }
}

TEST_F(AlertControllerTest, AlertPresentedByAScreenOnTheStackTurnsWithTheWindow)
{
    auto alert = AlertController::make(QStringLiteral("T"), QStringLiteral("M"), AlertControllerStyle::alert);
    alert->addAction(AlertAction::make(QStringLiteral("OK"), AlertActionStyle::cancel));
    top->present(alert, false);
    window->setInterfaceOrientation(InterfaceOrientation::landscapeLeft);
    EXPECT_EQ(alert->view()->frame(), window->bounds());
    window->setInterfaceOrientation(InterfaceOrientation::portrait);
    EXPECT_EQ(alert->view()->frame(), window->bounds());
}

// As a desktop dialog: Return takes the default button, Escape the cancel one,
// and a lone button either; a sheet's options are never taken by Return.
TEST_F(AlertControllerTest, ReturnAndEscapeChooseTheDefaultAndTheCancelButton)
{
    struct Button {
        const char* title;
        AlertActionStyle style;
    };
    const auto d = AlertActionStyle::defaultStyle, c = AlertActionStyle::cancel, x = AlertActionStyle::destructive;
    struct Case {
        const char* name;
        AlertControllerStyle style;
        std::vector<Button> buttons;
        const char* onReturn; // null: Return leaves the alert up
        const char* onEscape; // "": Escape takes the alert away and chooses nothing
    };
    const Case cases[] = {
        {"yes or no", AlertControllerStyle::alert, {{"Yes", d}, {"No", c}}, "Yes", "No"},
        {"cancel listed first", AlertControllerStyle::alert, {{"No", c}, {"Maybe", d}, {"Yes", d}}, "Maybe", "No"},
        {"lone OK", AlertControllerStyle::alert, {{"OK", c}}, "OK", "OK"},
        {"lone default", AlertControllerStyle::alert, {{"Go", d}}, "Go", "Go"},
        {"destructive", AlertControllerStyle::alert, {{"Delete", x}, {"Keep", c}}, nullptr, "Keep"},
        {"lone destructive", AlertControllerStyle::alert, {{"Delete", x}}, nullptr, ""},
        {"no cancel", AlertControllerStyle::alert, {{"A", d}, {"B", d}}, "A", nullptr},
        {"sheet", AlertControllerStyle::actionSheet, {{"Apple Maps", d}, {"Google Maps", d}, {"Cancel", c}}, nullptr,
         "Cancel"},
        {"lone sheet option", AlertControllerStyle::actionSheet, {{"Share", d}}, nullptr, nullptr},
    };
    for (const Case& k : cases) {
        for (const int key : {int(Qt::Key_Return), int(Qt::Key_Enter), int(Qt::Key_Escape)}) {
            SCOPED_TRACE(std::string(k.name) + (key == Qt::Key_Escape ? " escape" : " return"));
            const char* expected = key == Qt::Key_Escape ? k.onEscape : k.onReturn;
            std::vector<QString> ran;
            auto alert = AlertController::make(QStringLiteral("T"), QStringLiteral("M"), k.style);
            for (const Button& b : k.buttons)
                alert->addAction(AlertAction::make(QString::fromLatin1(b.title), b.style,
                                                   [&](AlertAction& a) { ran.push_back(a.title()); }));
            top->present(alert, false);
            window->layoutIfNeeded();
            const Qt::KeyboardModifiers mods = key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier;
            window->sendKey(key, mods, key == Qt::Key_Escape ? QStringLiteral("\x1b") : QStringLiteral("\r"));
            if (expected && !*expected) {
                EXPECT_TRUE(ran.empty());
                EXPECT_EQ(top->presentedViewController(), nullptr);
            } else if (expected) {
                EXPECT_EQ(ran, (std::vector<QString>{QString::fromLatin1(expected)}));
                EXPECT_EQ(top->presentedViewController(), nullptr);
            } else {
                EXPECT_TRUE(ran.empty());
                EXPECT_EQ(top->presentedViewController(), alert.get());
                top->dismiss(false);
            }
        }
    }
    // A disabled default button is not taken; a key with Ctrl is not the dialog's.
    auto alert = AlertController::make(QStringLiteral("T"), std::nullopt, AlertControllerStyle::alert);
    auto save = AlertAction::make(QStringLiteral("Save"), AlertActionStyle::defaultStyle);
    save->setEnabled(false);
    alert->addAction(save);
    alert->addAction(AlertAction::make(QStringLiteral("Cancel"), AlertActionStyle::cancel));
    top->present(alert, false);
    EXPECT_FALSE(window->sendKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    EXPECT_FALSE(window->sendKey(Qt::Key_Escape, Qt::ControlModifier, QString()));
    EXPECT_EQ(top->presentedViewController(), alert.get());
}
