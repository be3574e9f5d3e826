#pragma once

#include "Platform/UI/Map/MapGeometry.h"

#include <QSizeF>
#include <optional>

namespace platform {
class MapView;
}

namespace player {

using MapCoordinate = platform::LocationCoordinate2D;
using MapSpan = platform::CoordinateSpan;
using MapRegion = platform::CoordinateRegion;

// Zoom levels of a map in a Mercator pixel space 2^29 units wide (x east, y
// south), where at level 20 one screen point is one unit.
namespace MapZoom {

inline constexpr double mercatorOffset = 268435456.0; // 2^28
inline constexpr double mercatorRadius = 85445659.44705395; // 2^28 / pi
inline constexpr int baseZoom = 20;
inline constexpr int highestZoom = 28;

double longitudeToPixelSpaceX(double longitude);
// Computed in single precision, as the maps that place pins with it do.
double latitudeToPixelSpaceY(double latitude);
double pixelSpaceXToLongitude(double pixelX);
double pixelSpaceYToLatitude(double pixelY);
double logC(double value, double base);

// The span a map of `boundsSize` points shows around `center` at a whole zoom level.
MapSpan coordinateSpan(const QSizeF& boundsSize, const MapCoordinate& center, int zoomLevel);
// The zoom level, not necessarily whole, of a map `boundsWidth` points wide
// showing `longitudeDelta` degrees around `centerLongitude`.
double zoomLevel(double boundsWidth, double centerLongitude, double longitudeDelta);
// The region that centres a map on `center` at a zoom level: absent below 0,
// levels above 28 taken as 28.
std::optional<MapRegion> region(const QSizeF& boundsSize, const MapCoordinate& center, int zoomLevel);

// Centres the map on `center` at a whole zoom level for its present size; a
// level below 0 leaves the map as it is.
void setCenter(platform::MapView& map, const MapCoordinate& center, int zoomLevel, bool animated);
// The map's present zoom level, not necessarily whole.
double zoomLevel(const platform::MapView& map);

} // namespace MapZoom

} // namespace player
