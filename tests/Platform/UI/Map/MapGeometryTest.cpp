#include "Platform/UI/Map/MapGeometry.h"
#include "Platform/UI/Map/Overlay.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace platform;

TEST(MapGeometryTest, MercatorRoundTripsAndKnownPoints)
{
    EXPECT_EQ(Mercator::project({0, 0}), (MapPoint{0.5, 0.5}));
    EXPECT_NEAR(Mercator::project({Mercator::maximumLatitude, -180}).y, 0.0, 1e-12);
    EXPECT_NEAR(Mercator::project({-Mercator::maximumLatitude, 180}).x, 1.0, 1e-12);
    // Beyond the square's edge a latitude stays on the edge.
    EXPECT_NEAR(Mercator::project({89.9, 0}).y, 0.0, 1e-12);
    for (const LocationCoordinate2D c : {LocationCoordinate2D{40.4168, -3.7038}, {-33.8688, 151.2093},
                                        {64.1466, -21.9426}, {0, 179.999}, {-80, -179.5}}) {
        const LocationCoordinate2D back = Mercator::unproject(Mercator::project(c));
        EXPECT_NEAR(back.latitude, c.latitude, 1e-9);
        EXPECT_NEAR(back.longitude, c.longitude, 1e-9);
    }
    // A point one world further east is the same place.
    EXPECT_NEAR(Mercator::unproject({1.25, 0.5}).longitude, -90, 1e-9);
    EXPECT_NEAR(Mercator::metresPerUnit(60), Mercator::earthCircumference / 2, 1e-6);
}

TEST(MapGeometryTest, LongitudeBandTakesTheShortWayRound)
{
    struct Case {
        std::vector<double> longitudes;
        double west, width;
    };
    for (const Case& c : {Case{{-3.7, 2.2, -8.0}, -8.0, 10.2}, Case{{179.0, -179.0}, 179.0, 2.0},
                          Case{{170.0, -170.0, 175.0}, 170.0, 20.0}, Case{{12.5}, 12.5, 0.0}, Case{{-10, 10, 180}, -10, 190}}) {
        double west = 0, width = 0;
        ASSERT_TRUE(Mercator::longitudeBand(c.longitudes, west, width));
        EXPECT_NEAR(west, c.west, 1e-9);
        EXPECT_NEAR(width, c.width, 1e-9);
    }
    double west = 0, width = 0;
    EXPECT_FALSE(Mercator::longitudeBand({}, west, width));
}

TEST(MapGeometryTest, GeodesicLinesFollowGreatCircles)
{
    // Along the equator a great circle is the equator itself, one point per degree.
    const GeodesicPolyline equator({{0, 0}, {0, 10}});
    ASSERT_EQ(equator.pointCount(), 11u);
    for (size_t i = 0; i < equator.pointCount(); ++i) {
        EXPECT_NEAR(equator.coordinates()[i].latitude, 0, 1e-9);
        EXPECT_NEAR(equator.coordinates()[i].longitude, double(i), 1e-9);
    }
    // Between two northern cities the great circle bulges north of both.
    const GeodesicPolyline atlantic({{40.71, -74.0}, {51.51, -0.13}});
    double northmost = -90;
    for (const auto& c : atlantic.coordinates())
        northmost = std::max(northmost, c.latitude);
    EXPECT_GT(northmost, 51.6);
    EXPECT_EQ(atlantic.coordinates().front(), (LocationCoordinate2D{40.71, -74.0}));
    EXPECT_EQ(atlantic.coordinates().back(), (LocationCoordinate2D{51.51, -0.13}));
    // Points that are close together are kept as they are.
    const GeodesicPolyline walk({{40.4168, -3.7038}, {40.4180, -3.7100}, {40.4200, -3.7050}});
    EXPECT_EQ(walk.pointCount(), 3u);
}

TEST(MapGeometryTest, PolylinesCrossTheAntimeridianContinuously)
{
    const GeodesicPolyline pacific({{-17.7, 178.0}, {-18.0, -178.0}});
    // Four degrees of arc, not three hundred and fifty-six.
    EXPECT_LE(pacific.pointCount(), 6u);
    const auto& points = pacific.points();
    for (size_t i = 1; i < points.size(); ++i)
        EXPECT_LT(std::abs(points[i].x - points[i - 1].x), 0.01);
    EXPECT_NEAR(pacific.boundingMapRect().width, 4.0 / 360.0, 1e-4);
    EXPECT_GT(pacific.boundingMapRect().maxX(), 1.0);
}

TEST(MapGeometryTest, VisibleRunsLeaveOutWhatIsOffScreenAndMergeNearPoints)
{
    MapDrawingContext context;
    context.worldSize = 1000;
    context.origin = {0, 0};
    context.visible = {{0, 0}, 0.1, 0.1}; // 100 × 100 points
    // In, out far to the right, back in: two runs.
    const std::vector<MapPoint> points{{0.01, 0.01}, {0.02, 0.02}, {0.5, 0.02}, {0.6, 0.02}, {0.05, 0.05}, {0.06, 0.05}};
    const auto runs = PolylineRenderer::visibleRuns(points, context, 0, 2);
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].front(), (Point{10, 10}));
    EXPECT_EQ(runs[1].back(), (Point{60, 50}));
    // Ten points within a tenth of a point of each other draw as one segment.
    std::vector<MapPoint> dense;
    for (int i = 0; i < 10; ++i)
        dense.push_back({0.05 + i * 1e-7, 0.05});
    dense.push_back({0.07, 0.05});
    const auto merged = PolylineRenderer::visibleRuns(dense, context, 0, 2);
    ASSERT_EQ(merged.size(), 1u);
    EXPECT_EQ(merged[0].size(), 2u);
    // A copy one world to the west lands left of the view.
    EXPECT_TRUE(PolylineRenderer::visibleRuns(points, context, -1, 2).empty());
}
