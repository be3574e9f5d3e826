/*
 * Tests TileSettings: its defaults, how apply parses an entry string (returning an error text on
 * failure, nothing on success), and how configure layers the bundle's MapTiles.json, the
 * PLAYER_MAP_TILES variable and an option into the shared current settings. Tests that change the
 * shared settings hold a KeepCurrent, so later tests start from what the runner left.
 */
#include "Platform/UI/Map/TileSettings.h"
#include "support/TestHome.h"

#include <QFile>
#include <gtest/gtest.h>

using namespace platform;

namespace {

const QString remote = QStringLiteral("https://tiles.example.org/{z}/{x}/{y}.png");

// Puts the current settings back as the test runner left them.
struct KeepCurrent {
    // Copied before the test touches the shared settings; restoring it and clearing the variable
    // on scope exit keeps either from leaking into later tests.
    TileSettings kept = TileSettings::current();
    ~KeepCurrent()
    {
        TileSettings::setCurrent(kept);
        qunsetenv("PLAYER_MAP_TILES");
    }
};

} // namespace

TEST(TileSettingsTest, DefaultsToOpenStreetMapForTheStandardLayerOnly)
{
    const TileSettings settings;
    EXPECT_EQ(settings.standard, QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"));
    EXPECT_FALSE(settings.satellite.has_value());
    EXPECT_FALSE(settings.labels.has_value());
}

TEST(TileSettingsTest, EntriesNameTheirLayersAndPathsBecomeFileAddresses)
{
    TileSettings s;
    EXPECT_FALSE(s.apply(QStringLiteral("satellite=%1  labels=tiles/{z}/{x}/{y}.png\tstandard=none").arg(remote),
                         QStringLiteral("/srv/maps")));
    EXPECT_EQ(s.satellite, remote);
    EXPECT_EQ(s.labels, QStringLiteral("file:///srv/maps/tiles/{z}/{x}/{y}.png"));
    EXPECT_FALSE(s.standard.has_value());

    // A bare template is the standard one.
    EXPECT_FALSE(s.apply(QStringLiteral("/data/tiles/{z}/{x}/{y}.png"), QStringLiteral("/elsewhere")));
    EXPECT_EQ(s.standard, QStringLiteral("file:///data/tiles/{z}/{x}/{y}.png"));
}

TEST(TileSettingsTest, AMalformedEntryChangesNothing)
{
    // The first string starts with a valid satellite entry, so the check below shows a failed
    // apply keeps none of the entries that came before the bad one.
    for (const QString& bad : {QStringLiteral("satellite=%1 labels=https://x.example/{z}/{x}.png").arg(remote),
                               QStringLiteral("roads=%1").arg(remote), QStringLiteral("ftp://x.example/{z}/{x}/{y}")}) {
        TileSettings s;
        const auto error = s.apply(bad, QStringLiteral("/"));
        EXPECT_TRUE(error.has_value()) << bad.toStdString();
        EXPECT_FALSE(s.satellite.has_value()) << bad.toStdString();
        EXPECT_EQ(s.standard, TileSettings::openStreetMapTemplate);
    }
}

TEST(TileSettingsTest, TheOptionBeatsTheVariableWhichBeatsTheBundleFile)
{
    KeepCurrent keep;
    testsupport::TestHome home;
    QFile file(home.bundlePath() + QStringLiteral("/MapTiles.json"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Paths in the bundle file resolve against the bundle folder, as the two checks after
    // configure show.
    file.write(R"({"standard": "MapTiles/{z}/{x}/{y}.png", "satellite": "sat/{z}/{x}/{y}.jpg", "labels": "none"})");
    file.close();

    EXPECT_FALSE(TileSettings::configure(home.bundlePath(), std::nullopt));
    EXPECT_EQ(TileSettings::current().standard, QStringLiteral("file://%1/MapTiles/{z}/{x}/{y}.png").arg(home.bundlePath()));
    EXPECT_EQ(TileSettings::current().satellite, QStringLiteral("file://%1/sat/{z}/{x}/{y}.jpg").arg(home.bundlePath()));

    qputenv("PLAYER_MAP_TILES", QStringLiteral("satellite=%1").arg(remote).toUtf8());
    // The option and the variable name different layers here, so both take effect over the
    // bundle's values.
    EXPECT_FALSE(TileSettings::configure(home.bundlePath(), QStringLiteral("standard=none")));
    EXPECT_FALSE(TileSettings::current().standard.has_value());
    EXPECT_EQ(TileSettings::current().satellite, remote);

    // A bad variable is named and left out; the rest still applies.
    qputenv("PLAYER_MAP_TILES", "labels=nothing-here");
    // The bad variable yields an error naming its value, yet the bundle's standard file template
    // still applies.
    const auto error = TileSettings::configure(home.bundlePath(), std::nullopt);
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(u"nothing-here"));
    EXPECT_TRUE(TileSettings::current().standard->startsWith(u"file://"));
}
