#pragma once

#include "Platform/UI/Rect.h"

#include <QString>
#include <Qt>
#include <memory>

namespace platform {

class View;

// Which keys the on-screen keyboard offers: letters, digits, or digits with
// the locale's decimal separator.
enum class KeyboardType { standard, numberPad, decimalPad };

// A view that takes typed text while it is the window's first responder; the
// window shows the keyboard for it. Mixed into text field views.
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insertText(const QString& text) = 0;
    virtual void deleteBackward() = 0;
    // Keys that are no text (Return, arrows, Tab, shortcuts); true when used.
    virtual bool keyPressed(int key, Qt::KeyboardModifiers modifiers) { return false; }
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
    // False keeps the focus when a tap elsewhere would end editing.
    virtual bool canResignFirstResponder() { return true; }

    // Text an input method is still composing, shown at the caret but not yet
    // part of the text; empty when none.
    virtual void setMarkedText(const QString& text) {}
    // In the input's own coordinates; where an input method puts its window.
    virtual Rect caretRect() const { return {}; }
    virtual KeyboardType keyboardType() const { return KeyboardType::standard; }
    // What is typed is never shown nor handed to an input method's window.
    virtual bool isSecureTextEntry() const { return false; }
    // Shown along the top of the on-screen keyboard while the input has the focus.
    virtual std::shared_ptr<View> inputAccessoryView() const { return nullptr; }
};

} // namespace platform
