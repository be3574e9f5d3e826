/*
 * Converts between degrees and a Mercator pixel space, and uses it to relate a map's size, span
 * and zoom level. A span comes from scaling the view's points into units by 2^(20 − level) and
 * converting the edges back to degrees. A zoom level is the inverse, measured along longitude
 * only.
 */
#include "Utils/MapZoom.h"

#include "Platform/UI/Map/MapView.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace player::MapZoom {

double longitudeToPixelSpaceX(double longitude)
{
    // Longitude 0 maps to 2^28, the middle of the space, and longitude 180 maps to 2^28 + radius·π
    // = 2^29.
    return std::round(mercatorOffset + (mercatorRadius * longitude * std::numbers::pi) / 180.0);
}

double latitudeToPixelSpaceY(double latitude)
{
    const float offset = float(mercatorOffset);
    const float radius = float(mercatorRadius);
    const float s = std::sin(float(latitude * std::numbers::pi / 180.0));
    // Latitude 0 gives the offset; the negative factor makes northern latitudes smaller y values.
    const float y = offset + radius * std::log((1.0f + s) / (1.0f - s)) / -2.0f;
    return std::round(double(y));
}

double pixelSpaceXToLongitude(double pixelX)
{
    return ((std::round(pixelX) - mercatorOffset) / mercatorRadius) * 180.0 / std::numbers::pi;
}

double pixelSpaceYToLatitude(double pixelY)
{
    return (std::numbers::pi / 2.0 - 2.0 * std::atan(std::exp((std::round(pixelY) - mercatorOffset) / mercatorRadius)))
        * 180.0 / std::numbers::pi;
}

double logC(double value, double base)
{
    return std::log(value) / std::log(base);
}

MapSpan coordinateSpan(const QSizeF& boundsSize, const MapCoordinate& center, int zoomLevel)
{
    const double cx = longitudeToPixelSpaceX(center.longitude);
    const double cy = latitudeToPixelSpaceY(center.latitude);
    // At level 20 the scale is 1; at level 19 a view 320 points wide covers 640 units.
    const double scale = std::pow(2.0, double(baseZoom - zoomLevel));
    const double w = boundsSize.width() * scale;
    const double h = boundsSize.height() * scale;
    const double left = cx - w / 2;
    const double top = cy - h / 2;
    MapSpan span;
    span.longitudeDelta = pixelSpaceXToLongitude(left + w) - pixelSpaceXToLongitude(left);
    // Negated because y grows southward while latitude grows northward, so the delta comes out
    // positive.
    span.latitudeDelta = -(pixelSpaceYToLatitude(top + h) - pixelSpaceYToLatitude(top));
    return span;
}

double zoomLevel(double boundsWidth, double centerLongitude, double longitudeDelta)
{
    const double cx = longitudeToPixelSpaceX(centerLongitude);
    const double lx = longitudeToPixelSpaceX(centerLongitude - longitudeDelta / 2);
    // Units per point across the whole span. Its log2 is how many levels below 20 the view is, so
    // a ratio of 4 gives level 18.
    const double scale = std::abs(cx - lx) * 2 / boundsWidth;
    return baseZoom - logC(scale, 2);
}

std::optional<MapRegion> region(const QSizeF& boundsSize, const MapCoordinate& center, int zoomLevel)
{
    if (zoomLevel < 0)
        return std::nullopt;
    const int z = std::min(zoomLevel, highestZoom);
    return MapRegion{center, coordinateSpan(boundsSize, center, z)};
}

void setCenter(platform::MapView& map, const MapCoordinate& center, int zoomLevel, bool animated)
{
    if (auto r = region(map.bounds().size.toQt(), center, zoomLevel))
        map.setRegion(*r, animated);
}

double zoomLevel(const platform::MapView& map)
{
    const MapRegion r = map.region();
    return MapZoom::zoomLevel(map.bounds().width(), r.center.longitude, r.span.longitudeDelta);
}

} // namespace player::MapZoom
