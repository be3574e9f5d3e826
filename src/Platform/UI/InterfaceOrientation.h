/*
 * Maps between device orientations, interface orientations and the bit masks that list which
 * orientations a screen accepts. A caller turns a device orientation into an interface orientation
 * with interfaceOrientationFor, then tests it against a screen's mask through maskOf. The status
 * bar style enum sits alongside.
 */
#pragma once

#include "Platform/Foundation/Device.h"

#include <optional>

namespace platform {

enum class InterfaceOrientation { portrait, portraitUpsideDown, landscapeLeft, landscapeRight };

// Which interface orientations a screen accepts.
struct InterfaceOrientationMask {
    // Each orientation has its own bit, so a mask is tested with &. The named groups are unions:
    // allButUpsideDown is 1 | 4 | 8 = 13, and all is 15.
    enum : unsigned {
        portrait = 1u << 0,
        portraitUpsideDown = 1u << 1,
        landscapeLeft = 1u << 2,
        landscapeRight = 1u << 3,
        landscape = landscapeLeft | landscapeRight,
        allButUpsideDown = portrait | landscape,
        all = portrait | portraitUpsideDown | landscape,
    };
};

inline unsigned maskOf(InterfaceOrientation o)
{
    switch (o) {
    case InterfaceOrientation::portrait: return InterfaceOrientationMask::portrait;
    case InterfaceOrientation::portraitUpsideDown: return InterfaceOrientationMask::portraitUpsideDown;
    case InterfaceOrientation::landscapeLeft: return InterfaceOrientationMask::landscapeLeft;
    case InterfaceOrientation::landscapeRight: return InterfaceOrientationMask::landscapeRight;
    }
    // Reached only for a value outside the four enumerators; 0 matches no mask.
    return 0;
}

inline bool isLandscape(InterfaceOrientation o)
{
    return o == InterfaceOrientation::landscapeLeft || o == InterfaceOrientation::landscapeRight;
}

// The interface orientation a device orientation asks for; none for face up,
// face down and unknown. Turning the device left puts the interface's left on top.
inline std::optional<InterfaceOrientation> interfaceOrientationFor(DeviceOrientation d)
{
    switch (d) {
    case DeviceOrientation::portrait: return InterfaceOrientation::portrait;
    case DeviceOrientation::portraitUpsideDown: return InterfaceOrientation::portraitUpsideDown;
    case DeviceOrientation::landscapeLeft: return InterfaceOrientation::landscapeRight;
    case DeviceOrientation::landscapeRight: return InterfaceOrientation::landscapeLeft;
    default: return std::nullopt;
    }
}

enum class StatusBarStyle { defaultStyle, lightContent };

} // namespace platform
