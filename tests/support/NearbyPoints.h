#pragma once

#include "Platform/Location/Location.h"

#include <cmath>

namespace testsupport {

// Where the look-around tests stand.
inline const platform::Location here{45, 7};

// A point `metres` away from `here` towards north (0) or east (90), close enough for a flat map.
inline platform::Location away(double metres, double bearing)
{
    const double perDegree = 111195.0;
    const double north = metres * std::cos(bearing * M_PI / 180) / perDegree;
    const double east = metres * std::sin(bearing * M_PI / 180) / (perDegree * std::cos(here.latitude * M_PI / 180));
    return {here.latitude + north, here.longitude + east};
}

} // namespace testsupport
