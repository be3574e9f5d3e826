/*
 * Drives alerts and action sheets through a real window holding a navigation stack of two screens.
 * Alerts are presented by the top screen, the navigation controller or other screens, laid out,
 * and then tapped, dragged or sent keys through TouchDriver and Window::sendKey. The tests check
 * button placement by style and device kind, and that a tap dismisses before the handler runs.
 * They also cover what happens when the presenting screen leaves the stack, how several alerts
 * queue, how long texts fit, rotation, Return and Escape, and text fields. build can be called
 * again inside a test after changing the device kind, which gives a fresh window, stack and top
 * screen. The device is reset before and after every test.
 */
#include "Platform/Foundation/Device.h"
#include "Platform/UI/AlertController.h"
#include "Platform/UI/Controls/TextField.h"
#include "Platform/UI/NavigationController.h"
#include "Platform/UI/ScrollView.h"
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
        // The device is reset before build so the window takes the default device's size.
        Device::current().resetForTesting();
        build();
    }
    // A stack of two screens in a window of the current device's size.
    void build()
    {
        // Replaces all three members; reassigning `window` destroys the previous window.
        top = std::make_shared<ViewController>();
        nav = std::make_shared<NavigationController>(std::make_shared<ViewController>());
        // Pushed without animation, so `top` is the visible screen as soon as build returns.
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
    // Starts true, so it only turns false if the handler really ran and saw the alert already
    // gone.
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
    // The cancel button sits left of the default one, on the same row.
    EXPECT_LT(TouchDriver::centerOf(*noButton).x, TouchDriver::centerOf(*yesButton).x);
    EXPECT_DOUBLE_EQ(TouchDriver::centerOf(*noButton).y, TouchDriver::centerOf(*yesButton).y);

    TouchDriver finger(*window);
    finger.tap(TouchDriver::centerOf(*yesButton));
    EXPECT_EQ(ran, (std::vector<QString>{"Yes"}));
    // The handler saw no presented alert, so dismissal happens before the handler runs.
    EXPECT_FALSE(presentedWhenRun);
    EXPECT_EQ(alert->view()->superview(), nullptr);
    // The screen below takes touches again; the old buttons are gone.
    finger.tap(TouchDriver::centerOf(*yesButton));
    // A second tap at the same point runs nothing, so the button is gone and the handler ran only
    // once.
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
    // Presses on the button and lifts 200 points below it.
    finger.drag(c, {c.x, c.y + 200}, 0.2, 2);
    EXPECT_EQ(runs, 0);
    // Neither the handler ran nor did the alert leave.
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
    // The second cancel action is not kept: four were added and three remain.
    EXPECT_EQ(sheet->actions().size(), 3u);
    top->present(sheet, true);
    window->layoutIfNeeded();

    // Along the bottom: A above B above Cancel.
    const double ya = TouchDriver::centerOf(*sheet->buttonForAction(first.get())).y;
    const double yb = TouchDriver::centerOf(*sheet->buttonForAction(second.get())).y;
    const double yc = TouchDriver::centerOf(*sheet->buttonForAction(cancel.get())).y;
    EXPECT_LT(ya, yb);
    EXPECT_LT(yb, yc);
    // Cancel is placed last, within 60 points of the bottom, even though it was added first.
    EXPECT_GT(yc, window->bounds().height() - 60);

    TouchDriver finger(*window);
    // A tap at (100, 60), far above the sheet, runs the cancel handler and dismisses the sheet.
    finger.tap({100, 60});
    EXPECT_EQ(ran, (std::vector<QString>{"Cancel"}));
    EXPECT_EQ(top->presentedViewController(), nullptr);
}

TEST_F(AlertControllerTest, ActionSheetOnATabletPointsAtItsAnchorWithoutACancelButton)
{
    Device::current().setKind(DeviceKind::tablet);
    // Rebuilds so the window takes the tablet's size.
    build();
    // Its middle is at x = 300 + 80 / 2 = 340 and its bottom at y = 100 + 40 = 140.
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

    // A popover sheet shows no button for its cancel action.
    EXPECT_EQ(sheet->buttonForAction(cancel.get()), nullptr);
    const Rect button = sheet->buttonForAction(pick.get())->convertRectTo(sheet->buttonForAction(pick.get())->bounds(), nullptr);
    EXPECT_NEAR(button.midX(), 340, 0.5);
    // The popover's button is centred under the anchor's middle and lies below its bottom.
    EXPECT_GT(button.minY(), 140);
}

TEST_F(AlertControllerTest, AlertOutlivingItsScreensPlaceOnTheStackStillLeaves)
{
    // The screen that presented the alert leaves the stack while the alert is up
    // (a section opened from elsewhere); the alert still works and then goes.
    for (const bool screenKept : {true, false}) {
        SCOPED_TRACE(screenKept ? "screen kept" : "screen released");
        // Each round starts from a fresh window and stack.
        build();
        int runs = 0;
        auto alert = AlertController::make(QStringLiteral("T"), QStringLiteral("M"), AlertControllerStyle::alert);
        auto ok = AlertAction::make(QStringLiteral("OK"), AlertActionStyle::cancel, [&](AlertAction&) { ++runs; });
        alert->addAction(ok);
        top->present(alert, false);
        std::weak_ptr<AlertController> weakAlert = alert;
        // Only a weak reference stays with the test, so the alert lives only as long as its
        // presentation keeps it.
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
            // The popped but living screen still counts as the presenter and is cleared after the
            // tap.
            EXPECT_EQ(top->presentedViewController(), nullptr);
            EXPECT_EQ(shown->viewIfLoaded()->superview(), nullptr);
        } else {
            // The window's root takes the alert over: it stays up and still works.
            auto shown = weakAlert.lock();
            ASSERT_NE(shown, nullptr);
            // With its screen gone, the alert is presented by the navigation controller.
            EXPECT_EQ(nav->presentedViewController(), shown.get());
            const Point c = TouchDriver::centerOf(*shown->buttonForAction(ok.get()));
            TouchDriver(*window).tap(c);
            EXPECT_EQ(runs, 1);
            EXPECT_EQ(nav->presentedViewController(), nullptr);
            // The alert's view has left the window; only the two listed subviews remain.
            EXPECT_EQ(window->subviews().size(), 2u); // the stack and the status bar
        }
    }
}

// While the root presents something, what a released screen presented goes with it.
TEST_F(AlertControllerTest, ScreenReleasedWhileTheRootPresentsTakesItsSheetAlong)
{
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertControllerStyle::actionSheet);
    sheet->addAction(AlertAction::make(QStringLiteral("A"), AlertActionStyle::defaultStyle));
    top->present(sheet, false);
    auto cover = std::make_shared<ViewController>();
    nav->present(cover, false);
    std::weak_ptr<AlertController> weakSheet = sheet;
    sheet.reset();
    nav->popViewController(false);
    top.reset();
    // The sheet goes away with its released presenter instead of being handed to the root, because
    // the root is already presenting the cover.
    EXPECT_TRUE(weakSheet.expired());
    // The root keeps presenting its cover.
    EXPECT_EQ(nav->presentedViewController(), cover.get());
}

// However many alerts are asked for, and by whichever screen, one shows at a
// time, in order, each once the one before has gone; its completion runs then.
TEST_F(AlertControllerTest, AlertsWaitTheirTurnAndShowOneAfterAnother)
{
    std::vector<std::shared_ptr<AlertController>> alerts;
    std::vector<int> shown;
    const auto ask = [&](ViewController& presenter, int n) {
        auto alert = AlertController::make(QString::number(n), QStringLiteral("M"), AlertControllerStyle::alert);
        alert->addAction(AlertAction::make(QStringLiteral("OK"), AlertActionStyle::cancel));
        alerts.push_back(alert);
        // The completion records n, so `shown` lists the alerts in the order they actually
        // appeared.
        presenter.present(alert, true, [&shown, n] { shown.push_back(n); });
    };
    ask(*nav, 0);
    ask(*nav, 1);  // its presenter presents already
    ask(*top, 2);  // another screen, while an alert is up
    auto released = std::make_shared<ViewController>();
    nav->pushViewController(released, false);
    ask(*released, 3);
    nav->popViewController(false);
    // Screen 3 leaves the stack and is released while its alert is still waiting.
    released.reset(); // its alert goes to the root instead
    ask(*nav, 4);
    // Only the first alert has appeared; the other four wait.
    EXPECT_EQ(shown, std::vector<int>{0});

    for (int n = 0; n < 5; ++n) {
        SCOPED_TRACE(n);
        ASSERT_EQ(shown.size(), size_t(n + 1));
        AlertController& alert = *alerts[n];
        // The alert whose turn it is must be presented now.
        ASSERT_NE(alert.presentingViewController(), nullptr);
        // Nothing else is up: the alert gets the key and the taps.
        int alertsUp = 0;
        for (const auto& a : alerts)
            alertsUp += a->presentingViewController() ? 1 : 0;
        EXPECT_EQ(alertsUp, 1);
        window->layoutIfNeeded();
        // Tapping the only button dismisses this alert, and the next one then appears and runs its
        // completion.
        TouchDriver(*window).tap(TouchDriver::centerOf(*alert.buttonForAction(alert.actions()[0].get())));
    }
    // All five appeared, in the order asked, whoever asked.
    EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(nav->presentedViewController(), nullptr);
    EXPECT_EQ(top->presentedViewController(), nullptr);
}

// An alert asked for over a sheet or another screen of its presenter's shows on
// top of it instead of being refused; a screen that is no alert still is.
TEST_F(AlertControllerTest, AlertOverAnotherPresentedScreenShowsOnTopOfIt)
{
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertControllerStyle::actionSheet);
    sheet->addAction(AlertAction::make(QStringLiteral("A"), AlertActionStyle::defaultStyle));
    nav->present(sheet, false);
    auto alert = AlertController::make(QStringLiteral("T"), QStringLiteral("M"), AlertControllerStyle::alert);
    alert->addAction(AlertAction::make(QStringLiteral("OK"), AlertActionStyle::cancel));
    bool shown = false;
    nav->present(alert, false, [&] { shown = true; });
    // The completion has already run here, so the alert was shown at once rather than queued or
    // refused.
    EXPECT_TRUE(shown);
    // The sheet becomes the alert's presenter.
    EXPECT_EQ(sheet->presentedViewController(), alert.get());
    const auto& layers = window->subviews();
    // The alert's view comes after the sheet's among the window's subviews, so it is drawn above
    // the sheet.
    EXPECT_GT(std::find(layers.begin(), layers.end(), alert->view()), std::find(layers.begin(), layers.end(), sheet->view()));

    auto screen = std::make_shared<ViewController>();
    alert->present(screen, false);
    // A plain screen asked of the root while the alert already presents a screen is not shown on
    // top.
    nav->present(std::make_shared<ViewController>(), false);
    EXPECT_EQ(alert->presentedViewController(), screen.get());
    EXPECT_EQ(screen->presentedViewController(), nullptr);
}

// A card taller than the window would hide its title and buttons: the card
// fits the window's safe part, its text scrolls and its buttons stay in reach.
TEST_F(AlertControllerTest, AnAlertOfAnyLengthFitsTheWindowAndScrollsItsText)
{
    // Each repeat is 29 characters, so the message is 29 x 60 = 1740 characters, far taller than
    // any window.
    const QString longText = QStringLiteral("A long message that goes on. ").repeated(60);
    struct Case {
        const char* name;
        DeviceKind device;
        AlertControllerStyle style;
        int buttons;
        std::optional<QString> title;
        QString message;
    };
    // The cases cover one button, two side by side on a notched phone, three stacked, a long
    // title, sheets with few and with 30 options, and a tablet popover with the text tripled.
    const Case cases[] = {
        {"one button", DeviceKind::phone, AlertControllerStyle::alert, 1, QStringLiteral("Title"), longText},
        {"two side by side", DeviceKind::notchPhone, AlertControllerStyle::alert, 2, QStringLiteral("Title"), longText},
        {"three stacked", DeviceKind::phone, AlertControllerStyle::alert, 3, std::nullopt, longText},
        {"a long title", DeviceKind::phone, AlertControllerStyle::alert, 1, longText, QStringLiteral("M")},
        {"a sheet", DeviceKind::phone, AlertControllerStyle::actionSheet, 2, std::nullopt, longText},
        {"a sheet of many options", DeviceKind::phone, AlertControllerStyle::actionSheet, 30, std::nullopt, longText},
        {"a popover", DeviceKind::tablet, AlertControllerStyle::actionSheet, 2, std::nullopt, longText.repeated(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Device::current().setKind(c.device);
        build();
        auto alert = AlertController::make(c.title, c.message, c.style);
        std::vector<QString> chosen;
        for (int i = 0; i < c.buttons; ++i)
            alert->addAction(AlertAction::make(QStringLiteral("B%1").arg(i), AlertActionStyle::defaultStyle,
                                               [&](AlertAction& a) { chosen.push_back(a.title()); }));
        if (c.style == AlertControllerStyle::actionSheet)
            alert->addAction(AlertAction::make(QStringLiteral("Cancel"), AlertActionStyle::cancel));
        top->present(alert, false);
        window->layoutIfNeeded();

        const Rect safe = window->bounds().inset(window->safeAreaInsets());
        View* root = alert->view().get();
        // The test relies on the card being the first subview of the alert's root view.
        View* card = root->subviews().front().get();
        const Rect cardFrame = card->convertRectTo(card->bounds(), nullptr);
        // The card's edges stay within the window's safe area, allowing half a point.
        EXPECT_GE(cardFrame.minY(), safe.minY() - 0.5);
        EXPECT_LE(cardFrame.maxY(), safe.maxY() + 0.5);

        // The text scrolls under a drag; the first button is in the window.
        auto* text = dynamic_cast<ScrollView*>(card->subviews()[0].get());
        ASSERT_NE(text, nullptr);
        // Its content is taller than what it shows, yet it keeps at least 40 points of height.
        EXPECT_GT(text->contentSize().height, text->bounds().height());
        EXPECT_GT(text->bounds().height(), 40);
        const Rect textFrame = text->convertRectTo(text->bounds(), nullptr);
        TouchDriver finger(*window);
        // Drags from near the bottom of the text to near its top, which must scroll the content by
        // more than 20 points.
        finger.drag({textFrame.midX(), textFrame.maxY() - 10}, {textFrame.midX(), textFrame.minY() + 10});
        EXPECT_GT(text->contentOffset().y, 20);

        View* first = alert->buttonForAction(alert->actions()[0].get());
        ASSERT_NE(first, nullptr);
        const Rect button = first->convertRectTo(first->bounds(), nullptr);
        EXPECT_GE(button.minY(), cardFrame.minY() - 0.5);
        // The first button lies within the card, so it can be tapped.
        EXPECT_LE(button.maxY(), cardFrame.maxY() + 0.5);
        finger.tap({button.midX(), button.midY()});
        // The tap chooses B0, and the alert is dismissed.
        EXPECT_EQ(chosen, std::vector<QString>{"B0"});
        EXPECT_EQ(top->presentedViewController(), nullptr);
    }
}

TEST_F(AlertControllerTest, AlertPresentedByAScreenOnTheStackTurnsWithTheWindow)
{
    auto alert = AlertController::make(QStringLiteral("T"), QStringLiteral("M"), AlertControllerStyle::alert);
    alert->addAction(AlertAction::make(QStringLiteral("OK"), AlertActionStyle::cancel));
    top->present(alert, false);
    window->setInterfaceOrientation(InterfaceOrientation::landscapeLeft);
    // The alert's root view follows the window's bounds into landscape and back to portrait.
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
    // Short names for the three action styles, used in the case table.
    const auto d = AlertActionStyle::defaultStyle, c = AlertActionStyle::cancel, x = AlertActionStyle::destructive;
    struct Case {
        const char* name;
        AlertControllerStyle style;
        std::vector<Button> buttons;
        const char* onReturn; // null: Return leaves the alert up
        const char* onEscape; // "": Escape takes the alert away and chooses nothing
    };
    // For example, "cancel listed first" shows that Return takes the first default button,
    // "Maybe", not "Yes". A destructive button blocks Return, and a lone destructive button lets
    // Escape close the alert without running anything. With no cancel, Escape leaves the alert up,
    // and a sheet's options are never taken by Return.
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
        // Return, and keypad Enter sent with the keypad modifier, are expected to act alike; each
        // key gets a fresh alert.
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
            // An empty string means the alert is dismissed with no handler run. Any other text
            // names the only handler that should run before dismissal. Null means the alert stays
            // up.
            if (expected && !*expected) {
                EXPECT_TRUE(ran.empty());
                EXPECT_EQ(top->presentedViewController(), nullptr);
            } else if (expected) {
                EXPECT_EQ(ran, (std::vector<QString>{QString::fromLatin1(expected)}));
                EXPECT_EQ(top->presentedViewController(), nullptr);
            } else {
                EXPECT_TRUE(ran.empty());
                EXPECT_EQ(top->presentedViewController(), alert.get());
                // Dismissed by hand so the next case's alert does not wait in the queue behind
                // this one.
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
    // Return is not handled, because the only default button is disabled.
    EXPECT_FALSE(window->sendKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
    // Escape with Ctrl is not handled either.
    EXPECT_FALSE(window->sendKey(Qt::Key_Escape, Qt::ControlModifier, QString()));
    EXPECT_EQ(top->presentedViewController(), alert.get());
}

// An alert's text field lies between its message and its buttons, has the keys
// once the alert shows, and Return there chooses the default button, which
// reads what was typed; one Escape leaves the field and cancels. A sheet has none.
TEST_F(AlertControllerTest, AnAlertsTextFieldTakesTheKeysAndReturnChoosesTheDefaultButton)
{
    for (const int last : {int(Qt::Key_Return), int(Qt::Key_Escape)}) {
        SCOPED_TRACE(last == Qt::Key_Return ? "return" : "escape");
        std::vector<QString> ran;
        auto alert = AlertController::make(QStringLiteral("Name"), QStringLiteral("Who are you?"), AlertControllerStyle::alert);
        // The configuration handler gives the new field the text "Ann".
        alert->addTextField([](TextField& field) { field.setText(QStringLiteral("Ann")); });
        ASSERT_EQ(alert->textFields().size(), 1u);
        // The alert, held by `alert`, keeps this field alive for the whole round.
        TextField& field = *alert->textFields().front();
        auto ok = AlertAction::make(QStringLiteral("OK"), AlertActionStyle::defaultStyle,
                                    [&](AlertAction&) { ran.push_back(field.text().value_or(QString())); });
        auto cancel = AlertAction::make(QStringLiteral("Cancel"), AlertActionStyle::cancel,
                                        [&](AlertAction& a) { ran.push_back(a.title()); });
        alert->addAction(cancel);
        alert->addAction(ok);
        top->present(alert, false);
        window->layoutIfNeeded();
        // The field takes the keys as soon as the alert is shown and laid out.
        EXPECT_TRUE(field.isFirstResponder());
        const Rect fieldFrame = field.convertRectTo(field.bounds(), window.get());
        View* okButton = alert->buttonForAction(ok.get());
        ASSERT_TRUE(okButton);
        const Rect buttonFrame = okButton->convertRectTo(okButton->bounds(), window.get());
        EXPECT_GT(fieldFrame.height(), 20);
        // The field ends above the button row.
        EXPECT_LE(fieldFrame.maxY(), buttonFrame.minY());
        EXPECT_TRUE(field.window() == window.get() && !field.isHidden());
        // The keyboard the field brings leaves the alert in sight, also on a phone turned sideways.
        for (const auto orientation : {InterfaceOrientation::landscapeLeft, InterfaceOrientation::portrait}) {
            window->setInterfaceOrientation(orientation);
            window->layoutIfNeeded();
            ASSERT_TRUE(window->isKeyboardVisible() && window->keyboardView());
            const Rect keyboard = window->keyboardView()->convertRectTo(window->keyboardView()->bounds(), window.get());
            const Rect button = okButton->convertRectTo(okButton->bounds(), window.get());
            // In both orientations the keyboard is up, and the OK button's bottom stays above the
            // keyboard's top.
            EXPECT_LE(button.maxY(), keyboard.minY()) << (orientation == InterfaceOrientation::portrait ? "upright" : "sideways");
        }

        EXPECT_TRUE(window->sendKey(Qt::Key_B, Qt::NoModifier, QStringLiteral("b")));
        // The typed letter is added after the preset text.
        EXPECT_EQ(field.text(), QStringLiteral("Annb"));
        if (last == Qt::Key_Return) {
            window->sendKey(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
            EXPECT_EQ(ran, (std::vector<QString>{"Annb"}));
        } else {
            window->sendKey(Qt::Key_Escape, Qt::NoModifier, QStringLiteral("\x1b"));
            EXPECT_EQ(ran, (std::vector<QString>{"Cancel"}));
            // One Escape both chooses Cancel and takes the keys away from the field.
            EXPECT_FALSE(field.isFirstResponder());
        }
        EXPECT_EQ(top->presentedViewController(), nullptr);
    }
    auto sheet = AlertController::make(std::nullopt, std::nullopt, AlertControllerStyle::actionSheet);
    sheet->addTextField();
    // A sheet ignores addTextField, so it has no fields.
    EXPECT_TRUE(sheet->textFields().empty());
}
