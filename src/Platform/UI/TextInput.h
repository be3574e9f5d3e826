#pragma once

#include <QString>
#include <Qt>

namespace platform {

// A view that takes typed text while it is the window's first responder; the
// window shows the keyboard for it. Mixed into text field views.
class TextInput {
public:
    virtual ~TextInput() = default;
    virtual void insertText(const QString& text) = 0;
    virtual void deleteBackward() = 0;
    // Keys that are no text (Return, arrows, Tab); true when used.
    virtual bool keyPressed(int key, Qt::KeyboardModifiers modifiers) { return false; }
    virtual void didBecomeFirstResponder() {}
    virtual void didResignFirstResponder() {}
};

} // namespace platform
