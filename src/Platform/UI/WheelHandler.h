#pragma once

#include "Platform/UI/Point.h"

namespace platform {

// A view that takes wheel turns itself (a map zooms with them). The window
// offers a turn to the views under the pointer, innermost first.
class WheelHandler {
public:
    virtual ~WheelHandler() = default;
    // `location` in the view's coordinates; true when the turn was used.
    virtual bool wheelTurned(const Point& location, double dx, double dy, bool zoom) = 0;
};

} // namespace platform
