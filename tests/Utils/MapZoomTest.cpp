/*
 * Tests the conversions between coordinates and a pixel space 2^29 units wide, and the spans and
 * regions derived from a zoom level.
 */
#include "Utils/MapZoom.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace player;

TEST(MapZoomTest, PixelSpaceRoundTrips)
{
    // Longitude 0 and the equator map to the centre, 2^28 = 268,435,456. Longitudes -180 to 180
    // cover 0 to 2^29.
    EXPECT_EQ(MapZoom::longitudeToPixelSpaceX(0), 268435456.0);
    EXPECT_EQ(MapZoom::latitudeToPixelSpaceY(0), 268435456.0);
    EXPECT_EQ(MapZoom::longitudeToPixelSpaceX(180), 536870912.0);
    EXPECT_EQ(MapZoom::longitudeToPixelSpaceX(-180), 0.0);
    // North is up: y shrinks as latitude grows.
    EXPECT_LT(MapZoom::latitudeToPixelSpaceY(45), 268435456.0);
    for (double lon : {-122.4194, 2.3522, 151.2093})
        EXPECT_NEAR(MapZoom::pixelSpaceXToLongitude(MapZoom::longitudeToPixelSpaceX(lon)), lon, 1e-5);
    for (double lat : {-33.8688, 40.4168, 60.0})
        EXPECT_NEAR(MapZoom::pixelSpaceYToLatitude(MapZoom::latitudeToPixelSpaceY(lat)), lat, 1e-3);
}

TEST(MapZoomTest, SpanAtBaseZoomIsOnePointPerUnit)
{
    // At zoom 20 one point is one pixel-space unit, so 320 points of width cover 320 of the 2^29
    // units spanning 360 degrees.
    auto span = MapZoom::coordinateSpan({320, 480}, {0, 0}, 20);
    EXPECT_NEAR(span.longitudeDelta, 320.0 * 360.0 / std::pow(2.0, 29), 1e-12);
    EXPECT_GT(span.latitudeDelta, 0);
    // One level out doubles the span.
    auto wider = MapZoom::coordinateSpan({320, 480}, {0, 0}, 19);
    EXPECT_NEAR(wider.longitudeDelta, 2 * span.longitudeDelta, 1e-12);
}

TEST(MapZoomTest, RegionClampsTheLevelAndRefusesNegativeOnes)
{
    const QSizeF bounds(375, 600);
    const MapCoordinate madrid{40.4168, -3.7038};
    auto at28 = MapZoom::region(bounds, madrid, 28);
    // Level 30 clamps to the span of 28, and a negative level gives no region at all.
    auto at30 = MapZoom::region(bounds, madrid, 30);
    ASSERT_TRUE(at28 && at30);
    EXPECT_EQ(at30->span.longitudeDelta, at28->span.longitudeDelta);
    EXPECT_EQ(at30->span.latitudeDelta, at28->span.latitudeDelta);
    EXPECT_FALSE(MapZoom::region(bounds, madrid, -1).has_value());

    // The level read back from a region is the level it was made for.
    auto at12 = MapZoom::region(bounds, madrid, 12);
    // zoomLevel inverts region, from the view's width, the centre longitude and the longitude
    // span, back to 12 within 0.001.
    EXPECT_NEAR(MapZoom::zoomLevel(bounds.width(), madrid.longitude, at12->span.longitudeDelta), 12.0, 1e-3);
}
