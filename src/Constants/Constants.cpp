/*
 * Gives the lengths that differ between tablet and phone, each as a form taking a device kind and
 * a form that asks the current device on every call, plus the shared date formatter.
 */
#include "Constants/Constants.h"

namespace player::Constants::Sizes {

using platform::DeviceKind;

double statusBarLandscapeHeight(DeviceKind kind)
{
    // A tablet gets the 20-point statusBarHeight; any other kind gets 0.0.
    return kind == DeviceKind::tablet ? statusBarHeight : 0.0;
}

double statusBarLandscapeHeight()
{
    return statusBarLandscapeHeight(platform::Device::current().kind());
}

double menuOptionHeight(DeviceKind kind)
{
    return kind == DeviceKind::tablet ? 100.0 : 50.0;
}

double menuOptionHeight()
{
    return menuOptionHeight(platform::Device::current().kind());
}

double bannerHeight(DeviceKind kind)
{
    return kind == DeviceKind::tablet ? 90.0 : 50.0;
}

double bannerHeight()
{
    return bannerHeight(platform::Device::current().kind());
}

} // namespace player::Constants::Sizes

namespace player::Constants {

platform::DateFormatter& dateFormatter()
{
    // Built once, on the first call; C++ makes that first construction thread-safe.
    static platform::DateFormatter formatter;
    return formatter;
}

} // namespace player::Constants
