/*
 * Converts between latitude and longitude in degrees and the unit-square Web Mercator plane, and
 * gives ground metres per plane unit at a latitude. It also brings longitudes into -180 ... 180
 * and fills polylines with points along their great circles. Its last helper finds the narrowest
 * band of longitudes that covers a set of longitudes, possibly across the antimeridian. The
 * great-circle work uses unit vectors on the sphere and interpolates between each pair of
 * neighbours.
 */
#include "Platform/UI/Map/MapGeometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace platform::Mercator {

namespace {
constexpr double degrees = 180.0 / std::numbers::pi;
constexpr double radians = std::numbers::pi / 180.0;

// A point on the unit sphere: x points to longitude 0 on the equator, and z points to the north
// pole.
struct Vector3 {
    double x, y, z;
};

Vector3 toVector(const LocationCoordinate2D& c)
{
    const double lat = c.latitude * radians, lon = c.longitude * radians;
    return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

LocationCoordinate2D fromVector(const Vector3& v)
{
    // The latitude comes from z against the horizontal length, so the vector does not need to be
    // exactly unit length.
    return {std::atan2(v.z, std::hypot(v.x, v.y)) * degrees, std::atan2(v.y, v.x) * degrees};
}
} // namespace

MapPoint project(const LocationCoordinate2D& coordinate)
{
    // Clamping the latitude keeps the tan and log finite at the poles. For example, latitude 0
    // gives y 0.5, and maximumLatitude gives y of about 0.
    const double lat = std::clamp(coordinate.latitude, -maximumLatitude, maximumLatitude) * radians;
    // x is not wrapped: longitude 180 gives x 1, not 0.
    const double x = (coordinate.longitude + 180.0) / 360.0;
    const double y = 0.5 - std::log(std::tan(std::numbers::pi / 4 + lat / 2)) / (2 * std::numbers::pi);
    return {x, y};
}

LocationCoordinate2D unproject(const MapPoint& point)
{
    // x beyond the square wraps: x 1.25 gives 270, which becomes -90.
    const double lon = normalizedLongitude(point.x * 360.0 - 180.0);
    const double lat = (2 * std::atan(std::exp((0.5 - point.y) * 2 * std::numbers::pi)) - std::numbers::pi / 2) * degrees;
    return {lat, lon};
}

double metresPerUnit(double latitude)
{
    // For example, at latitude 60 one unit of the plane is half the equator's length, about
    // 20037508 metres.
    return earthCircumference * std::cos(std::clamp(latitude, -maximumLatitude, maximumLatitude) * radians);
}

double normalizedLongitude(double longitude)
{
    // Values already in range come back unchanged, so 180 stays 180 instead of becoming -180.
    if (longitude >= -180.0 && longitude <= 180.0)
        return longitude;
    // For example, 190 gives fmod(370, 360) = 10, which becomes -170. -190 gives -10, then 350,
    // which becomes 170.
    double l = std::fmod(longitude + 180.0, 360.0);
    if (l < 0)
        l += 360.0;
    return l - 180.0;
}

std::vector<LocationCoordinate2D> greatCirclePoints(const std::vector<LocationCoordinate2D>& coordinates)
{
    std::vector<LocationCoordinate2D> out;
    if (coordinates.empty())
        return out;
    out.reserve(coordinates.size());
    out.push_back(coordinates.front());
    for (size_t i = 1; i < coordinates.size(); ++i) {
        const Vector3 a = toVector(coordinates[i - 1]), b = toVector(coordinates[i]);
        // Rounding can push the dot product just past ±1, where acos would return NaN.
        const double dot = std::clamp(a.x * b.x + a.y * b.y + a.z * b.z, -1.0, 1.0);
        const double angle = std::acos(dot);
        // Antipodes have no single great circle; their segment stays straight.
        const int steps = angle < 1e-9 || std::abs(angle - std::numbers::pi) < 1e-9
            ? 1 : std::max(1, int(std::ceil(angle * degrees - 1e-9)));
        // There is one step per started degree of arc: an arc of 2.5 degrees gives 3 steps and
        // inserts 2 points. The -1e-9 keeps an arc of exactly 90 degrees at 90 steps. A zero arc
        // or an antipodal pair takes 1 step, so sin(angle) is never divided by at 0 or pi.
        for (int s = 1; s < steps; ++s) {
            const double t = double(s) / steps;
            // These are spherical interpolation weights: at t = 0.5 both ends weigh the same, and
            // the point lands on the arc's midpoint.
            const double wa = std::sin((1 - t) * angle) / std::sin(angle), wb = std::sin(t * angle) / std::sin(angle);
            out.push_back(fromVector({wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z}));
        }
        out.push_back(coordinates[i]);
    }
    return out;
}

bool longitudeBand(const std::vector<double>& longitudes, double& west, double& width)
{
    if (longitudes.empty())
        return false;
    std::vector<double> sorted;
    sorted.reserve(longitudes.size());
    for (double l : longitudes)
        sorted.push_back(normalizedLongitude(l));
    std::sort(sorted.begin(), sorted.end());
    // The band is the circle less its widest gap between neighbouring longitudes.
    double gap = sorted.front() + 360.0 - sorted.back();
    // after = 0 keeps the wrap-around gap, so west is the smallest longitude. For example, [-170,
    // 170] has a wrap gap of 20 and an inner gap of 340. The inner gap is wider, so after = 1,
    // west = 170 and width = 20.
    size_t after = 0;
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i] - sorted[i - 1] > gap) {
            gap = sorted[i] - sorted[i - 1];
            after = i;
        }
    }
    west = sorted[after];
    // When all longitudes are equal, the wrap gap is 360 and the width is 0.
    width = 360.0 - gap;
    if (width < 0)
        width = 0;
    return true;
}

} // namespace platform::Mercator
