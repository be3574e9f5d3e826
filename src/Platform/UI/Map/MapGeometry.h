#pragma once

#include <vector>

namespace platform {

// A position on the earth in degrees.
struct LocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const LocationCoordinate2D&) const = default;
};

// Degrees of latitude and longitude around a centre.
struct CoordinateSpan {
    double latitudeDelta = 0;
    double longitudeDelta = 0;
    bool operator==(const CoordinateSpan&) const = default;
};

struct CoordinateRegion {
    LocationCoordinate2D center;
    CoordinateSpan span;
};

// A point of the Web Mercator plane in which the whole world is the unit
// square: x grows east from longitude -180, y south from the northern edge.
// Points east of 180 (x >= 1) are the same places one world further on;
// lines and views that cross the antimeridian use them to stay continuous.
struct MapPoint {
    double x = 0;
    double y = 0;
    bool operator==(const MapPoint&) const = default;
};

struct MapRect {
    MapPoint origin;
    double width = 0;
    double height = 0;

    double maxX() const { return origin.x + width; }
    double maxY() const { return origin.y + height; }
    bool intersects(const MapRect& o) const
    {
        return o.origin.x <= maxX() && origin.x <= o.maxX() && o.origin.y <= maxY() && origin.y <= o.maxY();
    }
};

namespace Mercator {

// Beyond it the square plane would need infinite y.
inline constexpr double maximumLatitude = 85.05112877980659;
// Metres around the equator.
inline constexpr double earthCircumference = 40075016.68557849;

MapPoint project(const LocationCoordinate2D& coordinate);
// Any x is brought back to a longitude from -180 up to 180.
LocationCoordinate2D unproject(const MapPoint& point);
// Metres on the ground per unit of the plane at a latitude.
double metresPerUnit(double latitude);
// A longitude brought into -180 ... 180.
double normalizedLongitude(double longitude);

// The points of the great circle arcs between the given ones, about one
// point per degree of arc, the given points included.
std::vector<LocationCoordinate2D> greatCirclePoints(const std::vector<LocationCoordinate2D>& coordinates);
// The smallest band of longitudes holding all of them, as (west edge, width
// in degrees): it may cross the antimeridian, its west edge then lying east of
// its east edge. Width 0 for one longitude; none for an empty list.
bool longitudeBand(const std::vector<double>& longitudes, double& west, double& width);

} // namespace Mercator

} // namespace platform
