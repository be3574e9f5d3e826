/*
 * Checks the geodesy helpers against points whose answers are known: initial bearings from the
 * origin to its four compass neighbours and one diagonal, surface distances, signed turns between
 * two headings, and angles folded into 0 to 360.
 */
#include "Platform/Location/Geodesy.h"

#include "support/NearbyPoints.h"

#include <gtest/gtest.h>

using namespace platform;
using testsupport::away;
using testsupport::here;

TEST(GeodesyTest, BearingsAndDistancesOfKnownPoints)
{
    struct Case {
        Location to;
        double bearing;
    };
    const Location origin{0, 0};
    for (const Case& c : {Case{{1, 0}, 0}, Case{{0, 1}, 90}, Case{{-1, 0}, 180}, Case{{0, -1}, 270}, Case{{1, 1}, 45}}) {
        EXPECT_NEAR(initialBearing(origin, c.to), c.bearing, 0.01) << c.to.latitude << "," << c.to.longitude;
    }
    // One degree of latitude comes to 111195 m, which matches a sphere of radius 6371 km (6371000
    // × π / 180).
    EXPECT_NEAR(surfaceDistance(origin, {1, 0}), 111195, 5);
    EXPECT_NEAR(surfaceDistance(here, away(250, 90)), 250, 0.5);
    EXPECT_EQ(surfaceDistance(here, here), 0);

    // Across north the short way round.
    EXPECT_DOUBLE_EQ(degreesRightOf(10, 350), 20);
    // A heading of 350 lies 20 degrees left of 10, so the result is negative.
    EXPECT_DOUBLE_EQ(degreesRightOf(350, 10), -20);
    EXPECT_DOUBLE_EQ(degreesRightOf(180, 0), 180);
    EXPECT_DOUBLE_EQ(normalizedDegrees(-90), 270);
    EXPECT_DOUBLE_EQ(normalizedDegrees(720), 0);
}
