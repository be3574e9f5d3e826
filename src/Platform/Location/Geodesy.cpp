/*
 * Spherical-Earth geometry in degrees: normalising angles, the signed turn from a heading, the
 * initial great-circle bearing and the haversine distance. Angles are converted to radians
 * internally, and the sphere has the mean Earth radius in metres.
 */
#include "Platform/Location/Geodesy.h"

#include <cmath>
#include <numbers>

namespace platform {

namespace {

constexpr double earthRadius = 6371008.8;

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }
double degrees(double radians) { return radians * 180.0 / std::numbers::pi; }

} // namespace

double normalizedDegrees(double value)
{
    // fmod keeps the sign of its input, so -90 stays -90 and the shift makes it 270; 725 gives 5.
    double d = std::fmod(value, 360.0);
    if (d < 0)
        d += 360.0;
    // fmod of a tiny negative gives 360 after the shift.
    return d >= 360.0 ? 0.0 : d;
}

double degreesRightOf(double direction, double heading)
{
    double d = normalizedDegrees(direction - heading);
    // Direction 10 with heading 350 gives 20, so 20° right; direction 350 with heading 10 gives
    // 340, so -20, which is 20° left; exactly 180 stays 180.
    return d > 180.0 ? d - 360.0 : d;
}

double initialBearing(const Location& from, const Location& to)
{
    const double phi1 = radians(from.latitude), phi2 = radians(to.latitude);
    const double dLambda = radians(to.longitude - from.longitude);
    // atan2(y, x) measures east of north: going due east along the equator gives atan2(positive,
    // 0) = 90°.
    const double y = std::sin(dLambda) * std::cos(phi2);
    const double x = std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
    return normalizedDegrees(degrees(std::atan2(y, x)));
}

double surfaceDistance(const Location& from, const Location& to)
{
    // Haversine: stays accurate for the short distances a street view shows.
    const double phi1 = radians(from.latitude), phi2 = radians(to.latitude);
    const double dPhi = phi2 - phi1;
    const double dLambda = radians(to.longitude - from.longitude);
    const double a = std::sin(dPhi / 2) * std::sin(dPhi / 2)
                     + std::cos(phi1) * std::cos(phi2) * std::sin(dLambda / 2) * std::sin(dLambda / 2);
    // Clamping a to at most 1 stops rounding from pushing sqrt above 1, where asin would return
    // NaN for nearly antipodal points.
    return 2 * earthRadius * std::asin(std::sqrt(std::min(1.0, a)));
}

} // namespace platform
