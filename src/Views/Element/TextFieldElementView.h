#pragma once

#include "Model/Element/TextFieldElement.h"
#include "Platform/UI/Controls/TextField.h"
#include "Protocols/ActionableRoles.h"
#include "Views/Element/ElementView.h"

namespace player {

// A one-line input bound to a script variable: shows the variable's value,
// and while on screen offers what was typed to submit and text-message actions
// under the element's reference. Typing sets no variable.
class TextFieldElementView : public ElementView, public TextEntryActionable, public platform::TextFieldDelegate {
public:
    static constexpr double fieldHeight = 32;

    explicit TextFieldElementView(std::shared_ptr<Element> element);
    ~TextFieldElementView() override;

    std::shared_ptr<TextFieldElement> textFieldElement() const;
    platform::TextField& textField() const { return *textField_; }

    // The variable's value back in the field, over what was typed.
    void reloadText();
    // Closes the keyboard.
    void done();

    std::optional<QString> entryReference() const override;
    std::optional<QString> entryText() const override;

    bool textFieldShouldReturn(platform::TextField& field) override;

    void willMoveToWindow(platform::View* newWindow) override;
    void didMoveToWindow() override;

private:
    std::shared_ptr<platform::TextField> textField_ = std::make_shared<platform::TextField>();
};

} // namespace player
