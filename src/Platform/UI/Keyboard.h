#pragma once

#include "Platform/Foundation/Device.h"
#include "Platform/UI/Rect.h"

#include <QString>

namespace platform {

// The on-screen keyboard the window shows while a text input has the focus. Its
// notifications carry the keyboard's final frame, in window coordinates, as a
// QRectF under frameEndUserInfoKey.
struct Keyboard {
    static const QString willShowNotification;
    static const QString willHideNotification;
    static const QString frameEndUserInfoKey;

    static double height(DeviceKind kind, bool landscape);
    // Along the bottom of a window of the given size.
    static Rect frame(DeviceKind kind, const Size& window, bool landscape);
};

} // namespace platform
