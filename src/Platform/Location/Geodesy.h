#pragma once

#include "Platform/Location/Location.h"

namespace platform {

// Directions and distances on the Earth.

// Degrees clockwise from true north of the great circle from `from` to `to`, in [0, 360).
double initialBearing(const Location& from, const Location& to);
// Metres along the surface of a sphere of the Earth's mean radius.
double surfaceDistance(const Location& from, const Location& to);
// The same direction in [0, 360).
double normalizedDegrees(double degrees);
// How far `direction` lies to the right of `heading`, in (-180, 180].
double degreesRightOf(double direction, double heading);

} // namespace platform
