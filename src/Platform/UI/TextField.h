#pragma once

#include "Platform/UI/Animator.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TextInput.h"
#include "Platform/UI/View.h"

#include <memory>
#include <optional>

namespace platform {

class TextField;

// Asked by a text field before it changes, ends editing or uses the return
// key. Not owned: clear the field's delegate before the delegate goes away.
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldReturn(TextField&) { return true; }
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    // `start` and `length` count UTF-16 units of the current text.
    virtual bool textFieldShouldChangeCharacters(TextField&, int start, int length, const QString& replacement)
    {
        return true;
    }
};

enum class TextFieldBorderStyle { none, line, bezel, roundedRect };
enum class KeyboardType { standard, numberPad };

// One line of editable text. A tap gives it the focus (the window's keyboard
// shows); typed text goes in at the end.
class TextField : public View, public TextInput {
public:
    TextField();

    // Absent until something is typed or set.
    const std::optional<QString>& text() const { return text_; }
    void setText(const std::optional<QString>& text);
    const Color& textColor() const { return label_->textColor(); }
    void setTextColor(const Color& color) { label_->setTextColor(color); }
    const Font& font() const { return label_->font(); }
    void setFont(const Font& font) { label_->setFont(font); }
    TextFieldBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextFieldBorderStyle style);
    // A number pad types digits only.
    KeyboardType keyboardType() const { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    bool autocorrection() const { return autocorrection_; }
    void setAutocorrection(bool on) { autocorrection_ = on; }
    // Kept for the keyboard's accessory bar.
    const std::shared_ptr<View>& inputAccessoryView() const { return accessory_; }
    void setInputAccessoryView(std::shared_ptr<View> view) { accessory_ = std::move(view); }

    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    bool isFirstResponder() const;
    // False outside a window.
    bool becomeFirstResponder();
    // Gives the focus up unless the delegate keeps it.
    bool resignFirstResponder();

    void insertText(const QString& text) override;
    void deleteBackward() override;
    bool keyPressed(int key, Qt::KeyboardModifiers modifiers) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;

    // While the field has the focus a caret blinks after the text, shown for
    // the first half of each period and again at once after every keystroke.
    static constexpr double caretBlinkPeriod = 1.06;
    bool isCaretShown() const { return caretShown_ && isFirstResponder(); }
    Rect caretRect() const;

    void touchesBegan(const TouchSet& touches, Event* event) override {}
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override {}
    void draw(Painter& painter, const Rect& rect) override;

protected:
    bool redrawsOnSizeChange() const override { return true; }

private:
    void replace(int start, int length, const QString& replacement);
    void restartCaret();

    std::optional<QString> text_;
    std::shared_ptr<Label> label_ = std::make_shared<Label>();
    TextFieldBorderStyle borderStyle_ = TextFieldBorderStyle::none;
    KeyboardType keyboardType_ = KeyboardType::standard;
    bool autocorrection_ = true;
    std::shared_ptr<View> accessory_;
    TextFieldDelegate* delegate_ = nullptr;
    Animator caretBlink_;
    bool caretShown_ = false;
};

} // namespace platform
