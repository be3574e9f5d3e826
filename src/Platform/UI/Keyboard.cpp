/*
 * Gives the on-screen keyboard's height in points for each device kind and orientation, its frame
 * along the window's bottom edge, and the names of its notifications.
 */
#include "Platform/UI/Keyboard.h"

namespace platform {

const QString Keyboard::willShowNotification = QStringLiteral("KeyboardWillShowNotification");
const QString Keyboard::willHideNotification = QStringLiteral("KeyboardWillHideNotification");
const QString Keyboard::frameEndUserInfoKey = QStringLiteral("KeyboardFrameEndUserInfoKey");

double Keyboard::height(DeviceKind kind, bool landscape)
{
    switch (kind) {
    case DeviceKind::tablet: return landscape ? 352 : 264;
    case DeviceKind::notchPhone: return landscape ? 193 : 291;
    case DeviceKind::phone: return landscape ? 162 : 216;
    }
    return 216;
}

Rect Keyboard::frame(DeviceKind kind, const Size& window, bool landscape)
{
    const double h = height(kind, landscape);
    // The frame sits flush with the bottom of the window. For example, a 667-point-tall phone
    // window in portrait gives y = 667 − 216 = 451.
    return {0, window.height - h, window.width, h};
}

} // namespace platform
