#pragma once

#include "Platform/UI/Animator.h"
#include "Platform/UI/Color.h"
#include "Platform/UI/Font.h"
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
    // Tab (`forward`) or Shift+Tab in the field: true when the delegate took
    // it, moving the focus; otherwise the key is not the field's.
    virtual bool textFieldShouldTab(TextField&, bool forward) { return false; }
    virtual bool textFieldShouldEndEditing(TextField&) { return true; }
    // `start` and `length` count UTF-16 units of the current text.
    virtual bool textFieldShouldChangeCharacters(TextField&, int start, int length, const QString& replacement)
    {
        return true;
    }
};

enum class TextFieldBorderStyle { none, line, bezel, roundedRect };

// One line of editable text. A tap gives it the focus (the window's keyboard
// shows) and places the caret; a drag, a double tap or the keys select. Every
// change of the text goes through the delegate first. The field keeps a
// caret position and an anchor: the selection lies between them. Text an input
// method is composing is shown at the caret and joins the text when committed.
// Positions count UTF-16 units; the caret never stops inside a character.
class TextField : public View, public TextInput {
public:
    TextField();

    // Absent until something is typed or set.
    const std::optional<QString>& text() const { return text_; }
    // Puts the caret at the end.
    void setText(const std::optional<QString>& text);
    const Color& textColor() const { return textColor_; }
    void setTextColor(const Color& color);
    const Font& font() const { return font_; }
    void setFont(const Font& font);
    TextFieldBorderStyle borderStyle() const { return borderStyle_; }
    void setBorderStyle(TextFieldBorderStyle style);
    // A number pad types digits only; a decimal pad a decimal number.
    KeyboardType keyboardType() const override { return keyboardType_; }
    void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
    bool autocorrection() const { return autocorrection_; }
    void setAutocorrection(bool on) { autocorrection_ = on; }
    // Shows dots for the text and never gives it to the clipboard.
    bool isSecureTextEntry() const override { return secure_; }
    void setSecureTextEntry(bool secure);
    std::shared_ptr<View> inputAccessoryView() const override { return accessory_; }
    void setInputAccessoryView(std::shared_ptr<View> view) { accessory_ = std::move(view); }

    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    bool isFirstResponder() const;
    // False outside a window.
    bool becomeFirstResponder();
    // Gives the focus up unless the delegate keeps it.
    bool resignFirstResponder();

    // --- caret and selection
    int caretPosition() const { return caret_; }
    int anchorPosition() const { return anchor_; }
    bool hasSelection() const { return caret_ != anchor_; }
    QString selectedText() const;
    // Clamped to the text and to character boundaries.
    void setSelection(int anchor, int caret);
    void selectAll() { setSelection(0, int(currentText().size())); }
    // The position nearest to a point in the field's coordinates.
    int positionAt(const Point& point) const;

    // --- clipboard (the desktop's, plain text)
    void copy();
    void cut();
    void paste();

    const QString& markedText() const { return marked_; }

    // --- text input
    void insertText(const QString& text) override;
    void deleteBackward() override;
    void deleteForward();
    bool keyPressed(int key, Qt::KeyboardModifiers modifiers) override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    bool canResignFirstResponder() override;
    void setMarkedText(const QString& text) override;

    // While the field has the focus a caret blinks at the caret position,
    // shown for the first half of each period and again at once after every
    // keystroke.
    static constexpr double caretBlinkPeriod = 1.06;
    bool isCaretShown() const { return caretShown_ && isFirstResponder(); }
    Rect caretRect() const override;
    // Where the selection is drawn, in the field's coordinates; empty without one.
    Rect selectionRect() const;

    void touchesBegan(const TouchSet& touches, Event* event) override;
    void touchesMoved(const TouchSet& touches, Event* event) override;
    void touchesEnded(const TouchSet& touches, Event* event) override;
    void touchesCancelled(const TouchSet& touches, Event* event) override { dragging_ = false; }
    void draw(Painter& painter, const Rect& rect) override;

protected:
    bool redrawsOnSizeChange() const override { return true; }

private:
    QString currentText() const { return text_.value_or(QString()); }
    // What is drawn: dots for a secure field, with the marked text at the caret.
    QString displayText() const;
    // Replaces the selection; false when the delegate or the keyboard type refused.
    bool replaceSelection(const QString& replacement);
    bool replace(int start, int length, const QString& replacement);
    bool acceptsForKeyboard(const QString& replacement, const QString& next) const;
    void moveCaret(int position, bool extend);
    int nextPosition(int from, bool word) const;
    int previousPosition(int from, bool word) const;
    void selectWordAt(int position);
    void changed();
    void keepCaretInView();
    void restartCaret();
    // The x of a position of the display text, in the field's coordinates.
    double xOf(int displayPosition) const;

    std::optional<QString> text_;
    Color textColor_ = Color::black();
    Font font_ = Font::systemFont(17);
    TextFieldBorderStyle borderStyle_ = TextFieldBorderStyle::none;
    KeyboardType keyboardType_ = KeyboardType::standard;
    bool autocorrection_ = true;
    bool secure_ = false;
    std::shared_ptr<View> accessory_;
    TextFieldDelegate* delegate_ = nullptr;
    Animator caretBlink_;
    bool caretShown_ = false;

    int caret_ = 0;
    int anchor_ = 0;
    QString marked_;
    // How far the text is moved left so that the caret stays in view.
    double scroll_ = 0;
    bool dragging_ = false;
};

} // namespace platform
