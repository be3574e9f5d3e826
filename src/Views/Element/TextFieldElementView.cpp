/*
 * A bezel text field fills the view at a fixed height, with a Done bar as the keyboard's
 * accessory. When the reference contains "var." or "cookie.", the field starts with that
 * variable's value and reloads it on every set notification. While the view is in a window it
 * subscribes to sms and submit actions, and entryReference and entryText hand over the reference
 * and the typed text. The return key and the Done bar both close the keyboard. The destructor
 * removes the observer, clears the delegate and ends the subscription.
 */
#include "Views/Element/TextFieldElementView.h"

#include "Constants/Constants.h"
#include "Managers/ActionManager.h"
#include "Managers/ShadingManager.h"
#include "Managers/VariableManager.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Layout/ConstraintMaker.h"
#include "Platform/UI/TapGestureRecognizer.h"

namespace player {

namespace {

// The keyboard's accessory: a dark bar with a Done button at its right.
std::shared_ptr<platform::View> doneBar(std::function<void()> done)
{
    // The bar starts with a 320 by 44 frame.
    auto bar = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 44));
    bar->setBackgroundColor(platform::Color(0.1, 0.1, 0.1, 1));
    auto button = std::make_shared<platform::Label>();
    button->setText(QStringLiteral("Done"));
    button->setFont(platform::Font::boldSystemFont(17));
    button->setTextColor(platform::Color(1, 1, 1, 1));
    // A label takes no taps unless interaction is enabled.
    button->setUserInteractionEnabled(true);
    bar->addSubview(button);
    button->makeConstraints([](platform::ConstraintMaker& make) {
        make.right().equalToSuperview().offset(-16);
        make.centerY().equalToSuperview();
    });
    button->addGestureRecognizer(std::make_shared<platform::TapGestureRecognizer>(
        [done = std::move(done)](platform::GestureRecognizer& g) {
            // Only a finished tap closes the keyboard, so a cancelled one does nothing.
            if (g.state() == platform::GestureRecognizerState::ended)
                done();
        }));
    return bar;
}

} // namespace

TextFieldElementView::TextFieldElementView(std::shared_ptr<Element> element) : ElementView(std::move(element))
{
    addSubview(textField_);
    textField_->makeConstraints([](platform::ConstraintMaker& make) {
        // The field is fieldHeight (32) tall, and its pinned edges make the whole view that height
        // too.
        make.height().equalTo(fieldHeight);
        make.edges().equalToSuperview();
    });
    textField_->setBorderStyle(platform::TextFieldBorderStyle::bezel);
    // With this view as delegate, the return key reaches textFieldShouldReturn.
    textField_->setDelegate(this);
    textField_->setAutocorrection(false);
    textField_->setBackgroundColor(platform::Color(1, 1, 1, 0.6));

    auto field = textFieldElement();
    if (!field)
        return;
    if (auto color = ShadingManager::sharedInstance().shading(field->fontShading)->color())
        textField_->setTextColor(*color);
    const auto& reference = field->reference;
    // "var." or "cookie." may appear anywhere in the reference. Example: "var.name" is followed;
    // "name" is not, so the field starts empty and never reloads.
    if (reference &&
        (reference->contains(QStringLiteral("var.")) || reference->contains(QStringLiteral("cookie.")))) {
        platform::NotificationCenter::defaultCenter().addObserver(
            this, Constants::Notifications::setAction, platform::ObserverQueue::posting,
            [this](const platform::Notification&) { reloadText(); });
        textField_->setText(VariableManager::sharedInstance().getString(*reference));
    }
    // The bar lives with the text field, inside this view, so `this` outlives it.
    textField_->setInputAccessoryView(doneBar([this] { done(); }));
    // Only the numeric format gets the number pad; every other format gets the standard keyboard.
    textField_->setKeyboardType(field->format == TextFieldElementFormat::numeric ? platform::KeyboardType::numberPad
                                                                                 : platform::KeyboardType::standard);
}

TextFieldElementView::~TextFieldElementView()
{
    platform::NotificationCenter::defaultCenter().removeObserver(this);
    // The delegate is cleared so the field cannot call back into a destroyed view.
    textField_->setDelegate(nullptr);
    ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
}

std::shared_ptr<TextFieldElement> TextFieldElementView::textFieldElement() const
{
    return std::dynamic_pointer_cast<TextFieldElement>(element());
}

void TextFieldElementView::reloadText()
{
    auto field = textFieldElement();
    if (field && field->reference)
        textField_->setText(VariableManager::sharedInstance().getString(*field->reference));
}

void TextFieldElementView::done()
{
    textField_->resignFirstResponder();
}

std::optional<QString> TextFieldElementView::entryReference() const
{
    auto field = textFieldElement();
    // With no text field element there is no reference to submit under.
    return field ? field->reference : std::nullopt;
}

std::optional<QString> TextFieldElementView::entryText() const
{
    return textField_->text();
}

bool TextFieldElementView::textFieldShouldReturn(platform::TextField& field)
{
    // Return closes the keyboard, exactly as the Done bar does.
    field.resignFirstResponder();
    return true;
}

void TextFieldElementView::willMoveToWindow(platform::View* newWindow)
{
    ElementView::willMoveToWindow(newWindow);
    if (!newWindow)
        ActionManager::sharedInstance().unsubscribe(static_cast<const Actionable*>(this));
}

void TextFieldElementView::didMoveToWindow()
{
    ElementView::didMoveToWindow();
    // Only sms and submit actions are taken, and only while the view is in a window.
    if (window())
        ActionManager::sharedInstance().subscribe(std::dynamic_pointer_cast<Actionable>(shared_from_this()),
                                                  {ActionType::sms, ActionType::submit});
}

} // namespace player
