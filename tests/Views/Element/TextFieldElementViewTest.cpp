#include "Views/Element/TextFieldElementView.h"

#include "Constants/Constants.h"
#include "Factories/ElementFactory.h"
#include "Managers/ActionManager.h"
#include "Managers/VariableManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Keyboard.h"
#include "Platform/UI/KeyboardView.h"
#include "support/ElementViewHost.h"
#include "support/TestHome.h"
#include "support/TouchDriver.h"

#include <gtest/gtest.h>

using namespace player;

namespace {

std::shared_ptr<TextFieldElement> field(std::optional<QString> reference,
                                        TextFieldElementFormat format = TextFieldElementFormat::normal)
{
    auto e = testsupport::element<TextFieldElement>();
    e->reference = std::move(reference);
    e->format = format;
    return e;
}

class TextFieldElementViewTest : public ::testing::Test {
protected:
    void SetUp() override { VariableManager::sharedInstance().resetForTesting(); }
    void TearDown() override { VariableManager::sharedInstance().resetForTesting(); }

    std::shared_ptr<TextFieldElementView> show(const std::shared_ptr<TextFieldElement>& e)
    {
        auto column = std::static_pointer_cast<ContainerElementView>(
            ElementFactory::elementView(testsupport::container({e})));
        host.show(column);
        return std::static_pointer_cast<TextFieldElementView>(column->childViews()[0]);
    }
    void type(const QString& text)
    {
        for (QChar c : text)
            host.window.sendKey(0, Qt::NoModifier, QString(c));
    }

    testsupport::TestHome home;
    testsupport::ElementViewHost host{300};
};

} // namespace

TEST_F(TextFieldElementViewTest, ShowsTheVariableOffersTheTypedTextAndRestoresOnSet)
{
    VariableManager::sharedInstance().put("var.q", "stored");
    auto view = show(field("var.q"));
    EXPECT_EQ(host.frameOf(*view).height(), 32);
    EXPECT_EQ(view->textField().text(), "stored");

    testsupport::TouchDriver(host.window).tap(testsupport::TouchDriver::centerOf(*view));
    ASSERT_TRUE(view->textField().isFirstResponder());
    type("!x");
    EXPECT_EQ(view->entryText(), "stored!x");
    EXPECT_EQ(view->entryReference(), "var.q");
    EXPECT_EQ(VariableManager::sharedInstance().getString("var.q"), "stored") << "typing sets no variable";

    // While on screen it is offered to text messages and submitted forms, in that order.
    auto subscribed = ActionManager::sharedInstance().subscribers({ActionType::sms, ActionType::submit});
    ASSERT_EQ(subscribed.size(), 2u);
    EXPECT_EQ(subscribed[0].get(), static_cast<Actionable*>(view.get()));

    platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
    EXPECT_EQ(view->textField().text(), "stored");

    view->removeFromSuperview();
    EXPECT_TRUE(ActionManager::sharedInstance().subscribers({ActionType::sms, ActionType::submit}).empty());
}

TEST_F(TextFieldElementViewTest, ReferencesOutsideTheStoresStartEmptyAndNeverReload)
{
    VariableManager::sharedInstance().put("var.q", "stored");
    for (const std::optional<QString>& reference : {std::optional<QString>("q"), std::optional<QString>()}) {
        auto view = show(field(reference));
        EXPECT_EQ(view->textField().text().value_or(""), "");
        view->textField().setText("typed");
        platform::NotificationCenter::defaultCenter().post(Constants::Notifications::setAction);
        EXPECT_EQ(view->textField().text(), "typed");
        EXPECT_EQ(view->entryReference(), reference);
    }
}

TEST_F(TextFieldElementViewTest, NumericFormatTypesDigitsOnly)
{
    const struct {
        TextFieldElementFormat format;
        platform::KeyboardType keyboard;
        const char* typed;
    } cases[] = {{TextFieldElementFormat::numeric, platform::KeyboardType::numberPad, "12"},
                 {TextFieldElementFormat::normal, platform::KeyboardType::standard, "1a2"}};
    for (const auto& c : cases) {
        auto view = show(field("var.n", c.format));
        EXPECT_EQ(view->textField().keyboardType(), c.keyboard);
        ASSERT_TRUE(view->textField().becomeFirstResponder());
        type("1a2");
        EXPECT_EQ(view->textField().text(), c.typed);
        view->done();
    }
}

TEST_F(TextFieldElementViewTest, TheDoneBarRidesOnTheKeyboardAndDoneAndReturnEndEditing)
{
    auto view = show(field("var.q"));
    QRectF announced;
    platform::NotificationCenter::defaultCenter().addObserver(
        this, platform::Keyboard::willShowNotification, platform::ObserverQueue::posting,
        [&](const platform::Notification& n) { announced = n.userInfo.value(platform::Keyboard::frameEndUserInfoKey).toRectF(); });
    testsupport::TouchDriver finger(host.window);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    ASSERT_TRUE(view->textField().isFirstResponder());
    type("abc");

    // The bar spans the window right on top of the keys, and the screen is
    // told to make room for both.
    host.window.layoutIfNeeded();
    platform::View* bar = host.window.inputAccessoryView();
    ASSERT_TRUE(bar && bar == view->textField().inputAccessoryView().get());
    ASSERT_EQ(bar->window(), &host.window);
    const platform::Rect keys = host.window.keyboardView()->frame();
    EXPECT_EQ(bar->frame().maxY(), keys.minY());
    EXPECT_EQ(bar->frame().width(), host.window.bounds().width());
    EXPECT_EQ(announced, QRectF(0, bar->frame().minY(), keys.width(), keys.height() + bar->frame().height()));

    // A tap on Done (at the bar's right) ends editing and keeps the text.
    finger.advance(1);
    finger.tap(bar->convertPointTo(platform::Point(bar->bounds().width() - 30, bar->bounds().height() / 2), nullptr));
    EXPECT_FALSE(view->textField().isFirstResponder());
    EXPECT_FALSE(host.window.isKeyboardVisible());
    EXPECT_EQ(bar->window(), nullptr);
    EXPECT_EQ(view->textField().text(), "abc");

    ASSERT_TRUE(view->textField().becomeFirstResponder());
    host.window.sendKey(Qt::Key_Return, Qt::NoModifier, "\r");
    EXPECT_FALSE(host.window.isKeyboardVisible());
    EXPECT_EQ(view->textField().text(), "abc");
}

TEST_F(TextFieldElementViewTest, ANumericFieldFilledFromTheNumberPadHoldsTheNumber)
{
    auto view = show(field("var.n", TextFieldElementFormat::numeric));
    testsupport::TouchDriver finger(host.window);
    finger.tap(testsupport::TouchDriver::centerOf(*view));
    ASSERT_TRUE(view->textField().isFirstResponder());
    auto* pad = dynamic_cast<platform::KeyboardView*>(host.window.keyboardView());
    ASSERT_TRUE(pad);
    host.window.layoutIfNeeded();
    QStringList labels;
    for (const auto& k : pad->keys())
        labels << k.text;
    // Digits and backspace; a whole number has no separator.
    EXPECT_EQ(labels, QStringList({"1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "⌫"}));
    ASSERT_TRUE(host.window.inputAccessoryView()) << "the number pad has no return key: Done ends editing";

    for (const QString key : {"4", "2", "⌫", "7", "0"})
        for (const auto& k : pad->keys())
            if (k.text == key) {
                finger.advance(1);
                finger.tap(pad->convertPointTo(k.frame.center(), nullptr));
            }
    EXPECT_EQ(view->entryText(), "470");
    // Letters from the desktop's keys are refused as well.
    type("x");
    EXPECT_EQ(view->entryText(), "470");
}
