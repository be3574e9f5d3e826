#pragma once

#include <Qt>

namespace platform {

// A view that takes keys while no text input has the focus, such as a view
// that turns with the arrow keys. The window offers a key to the front-most
// one on the screen on top.
class KeyInput {
public:
    virtual ~KeyInput() = default;
    // True when used.
    virtual bool keyPressed(int key, Qt::KeyboardModifiers modifiers) = 0;
};

} // namespace platform
