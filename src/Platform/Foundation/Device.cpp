/*
 * Holds the simulated device profile, its orientation and the screen's landscape flag in two
 * process-wide singletons, each with its own mutex. Screen derives its bounds, scale and safe-area
 * insets from Device's current kind together with its own landscape flag.
 */
#include "Platform/Foundation/Device.h"

#include "Platform/Foundation/NotificationCenter.h"

namespace platform {

Device& Device::current()
{
    // A function-local static, created on first use and shared by every caller.
    static Device device;
    return device;
}

DeviceKind Device::kind() const
{
    std::lock_guard lock(mutex_);
    return kind_;
}

void Device::setKind(DeviceKind kind)
{
    std::lock_guard lock(mutex_);
    kind_ = kind;
}

DeviceOrientation Device::orientation() const
{
    std::lock_guard lock(mutex_);
    return orientation_;
}

const QString Device::orientationDidChangeNotification = QStringLiteral("DeviceOrientationDidChangeNotification");

// The lock is released before posting, so observers that call orientation() do not block on the
// non-recursive mutex_. Setting the same value posts nothing.
void Device::setOrientation(DeviceOrientation orientation)
{
    {
        std::lock_guard lock(mutex_);
        if (orientation_ == orientation)
            return;
        orientation_ = orientation;
    }
    NotificationCenter::defaultCenter().post(orientationDidChangeNotification, {}, this);
}

void Device::resetForTesting()
{
    {
        std::lock_guard lock(mutex_);
        kind_ = DeviceKind::phone;
        orientation_ = DeviceOrientation::portrait;
    }
    // Resets the screen too, because bounds and insets depend on both singletons.
    Screen::main().setLandscape(false);
}

Screen& Screen::main()
{
    static Screen screen;
    return screen;
}

QSizeF Screen::portraitSize(DeviceKind kind)
{
    switch (kind) {
    case DeviceKind::phone: return {375, 667};
    case DeviceKind::tablet: return {768, 1024};
    case DeviceKind::notchPhone: return {375, 812};
    }
    // Out-of-range enum values fall back to the phone size.
    return {375, 667};
}

QSizeF Screen::bounds() const
{
    // A tablet in landscape gives 1024×768.
    QSizeF size = portraitSize(Device::current().kind());
    return isLandscape() ? size.transposed() : size;
}

double Screen::scale() const { return Device::current().kind() == DeviceKind::notchPhone ? 3.0 : 2.0; }

SafeAreaInsets Screen::safeAreaInsets() const { return safeAreaInsets(Device::current().kind(), isLandscape()); }

SafeAreaInsets Screen::safeAreaInsets(DeviceKind kind, bool landscape)
{
    switch (kind) {
    case DeviceKind::notchPhone:
        // The sensor housing sits on one long side in landscape; both sides are kept clear.
        return landscape ? SafeAreaInsets{0, 44, 21, 44} : SafeAreaInsets{44, 0, 34, 0};
    case DeviceKind::tablet: return {20, 0, 0, 0};
    // A phone in landscape has no insets; in portrait only the 20-point status bar.
    case DeviceKind::phone: return landscape ? SafeAreaInsets{} : SafeAreaInsets{20, 0, 0, 0};
    }
    return {};
}

bool Screen::isLandscape() const
{
    std::lock_guard lock(mutex_);
    return landscape_;
}

void Screen::setLandscape(bool landscape)
{
    std::lock_guard lock(mutex_);
    landscape_ = landscape;
}

} // namespace platform
