/*
 * Tests the text forms of positions, beacon regions and beacons, which build on a shortest decimal
 * format that reads back to the same double.
 */
#include "Utils/LocationText.h"

#include <gtest/gtest.h>

using namespace player;

TEST(LocationTextTest, ShortestDecimalTextReadsBackExactly)
{
    // Whole numbers keep ".0". 0.00005 switches to exponent form while 0.0001 doesn't, 1e16 does
    // while 123456789012345 doesn't, and exponents have at least two digits. 0.1 + 0.2 needs all
    // seventeen digits to read back exactly.
    const std::pair<double, const char*> cases[] = {
        {41.3851, "41.3851"}, {2.1734, "2.1734"},   {41.0, "41.0"},     {-3.5, "-3.5"},
        {0.0, "0.0"},         {-1.0, "-1.0"},       {0.00005, "5e-05"}, {0.0001, "0.0001"},
        {1.5e-7, "1.5e-07"},  {-0.000012, "-1.2e-05"}, {0.1 + 0.2, "0.30000000000000004"},
        {151.2093, "151.2093"}, {180.0, "180.0"},   {1e16, "1e+16"},    {123456789012345.0, "123456789012345.0"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(shortestDecimalText(value), QString::fromLatin1(text)) << text;
        // Reading the text back must give the identical double, not merely a near one.
        EXPECT_EQ(shortestDecimalText(value).toDouble(), value) << text;
    }
}

TEST(LocationTextTest, PositionsAsText)
{
    auto at = [](double lat, double lon) {
        platform::Location l;
        l.latitude = lat;
        l.longitude = lon;
        return l;
    };
    EXPECT_EQ(shortDescription(at(41.3851, 2.1734)), QStringLiteral("41.3851,2.1734"));
    EXPECT_EQ(shortDescription(at(-33.8688, 151.2093)), QStringLiteral("-33.8688,151.2093"));
    EXPECT_EQ(shortDescription(at(0, 0)), QStringLiteral("0.0,0.0"));
    EXPECT_EQ(shortDescription(at(40, -3.5)), QStringLiteral("40.0,-3.5"));
    // The loggable form rounds to two decimals: 41.38517 becomes 41.39 and 2.17344 becomes 2.17.
    EXPECT_EQ(loggableDescription(at(41.38517, 2.17344)), QStringLiteral("41.39,2.17"));
}

TEST(LocationTextTest, BeaconsAndRegionsAsText)
{
    platform::BeaconRegion region;
    region.proximityUUID = QUuid(QStringLiteral("e2c56db5-dffb-48d2-b060-d0f5a71096e0"));
    region.identifier = QStringLiteral("door");
    // The UUID prints in upper case whatever case it was parsed from, and unset major and minor
    // show as 0.
    EXPECT_EQ(shortDescription(region), QStringLiteral("\"door\": E2C56DB5-DFFB-48D2-B060-D0F5A71096E0, 0, 0"));
    region.major = 1;
    region.minor = 65535;
    EXPECT_EQ(shortDescription(region), QStringLiteral("\"door\": E2C56DB5-DFFB-48D2-B060-D0F5A71096E0, 1, 65535"));

    platform::Beacon beacon;
    beacon.proximityUUID = region.proximityUUID;
    beacon.major = 7;
    beacon.minor = 8;
    // A beacon with nothing measured prints a distance of -1.0 and an unknown proximity.
    EXPECT_EQ(shortDescription(beacon), QStringLiteral("Beacon:\nUUID: E2C56DB5-DFFB-48D2-B060-D0F5A71096E0\n"
                                                       "Major: 7\nMinor: 8\nDistance: -1.0\nProximity: unknown"));
}
