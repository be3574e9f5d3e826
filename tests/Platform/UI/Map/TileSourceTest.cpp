#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Map/MapView.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"
#include "support/LogCapture.h"
#include "support/MapInWindow.h"
#include "support/TestHome.h"
#include "support/TileServer.h"
#include "support/TouchDriver.h"

#include <QDir>
#include <QSet>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

using namespace platform;
using testsupport::GeneratedTiles;
using testsupport::TileServer;

namespace {

class TileSourceTest : public ::testing::Test {
protected:
    void SetUp() override { HttpClient::clearSharedCache(); }
    void TearDown() override { HttpClient::clearSharedCache(); }

    // A 512 × 512 map at zoom 3 centred on the equator at longitude 0: the
    // tiles 3/2..5/2..5, each 256 points wide.
    static std::shared_ptr<MapView> mapOn(std::shared_ptr<TileSource> source)
    {
        auto map = std::make_shared<MapView>(Rect(0, 0, 512, 512));
        map->setTileSource(std::move(source));
        map->setRegion({{0, 0}, {0, 512.0 / (256 * 8) * 360}}, false);
        return map;
    }
    static bool drawUntilLoaded(MapView& map, TileSource& source)
    {
        OffscreenRenderer::render(map, 1);
        return runMainLoopUntil([&] { return !source.isLoading(); });
    }
    static QColor pixel(MapView& map, int x, int y) { return OffscreenRenderer::render(map, 1).pixelColor(x, y); }

    testsupport::TestHome home;
};

} // namespace

TEST_F(TileSourceTest, AMapAsksForTheTilesInViewAndNamesItself)
{
    TileServer server;
    auto source = server.source();
    auto map = mapOn(source);
    ASSERT_NEAR(map->zoom(), 3, 1e-9);
    ASSERT_TRUE(drawUntilLoaded(*map, *source));

    QStringList expected;
    for (int x = 3; x <= 4; ++x)
        for (int y = 3; y <= 4; ++y)
            expected << QStringLiteral("3/%1/%2").arg(x).arg(y);
    QStringList asked = server.requestedTiles();
    asked.sort();
    EXPECT_EQ(asked, expected);
    for (const auto& request : server.http().allRequests())
        EXPECT_TRUE(request.headers.value(QStringLiteral("user-agent")).contains(u"app player")) << request.path.toStdString();

    // Each quarter of the view shows its own tile, and a second drawing asks for nothing more.
    EXPECT_EQ(pixel(*map, 100, 100), GeneratedTiles::color(3, 3, 3));
    EXPECT_EQ(pixel(*map, 400, 400), GeneratedTiles::color(3, 4, 4));
    EXPECT_EQ(map->lastTileStatistics().exact, 4);
    EXPECT_EQ(server.requestedTiles().size(), 4);
}

TEST_F(TileSourceTest, TheDiskCacheServesASecondRunWithTheServerGone)
{
    auto server = std::make_unique<TileServer>();
    const QString urlTemplate = server->urlTemplate();
    {
        auto source = server->source();
        auto map = mapOn(source);
        ASSERT_TRUE(drawUntilLoaded(*map, *source));
    }
    server->stop();

    TileSettings settings;
    settings.standard = urlTemplate;
    auto fresh = std::make_shared<TileSource>(settings);
    auto map = mapOn(fresh);
    ASSERT_TRUE(drawUntilLoaded(*map, *fresh));
    EXPECT_EQ(pixel(*map, 300, 200), GeneratedTiles::color(3, 4, 3));
    EXPECT_EQ(map->lastTileStatistics().exact, 4);
}

TEST_F(TileSourceTest, AnUnloadedTileShowsTheNearestLevelInMemoryThenTheGrid)
{
    TileServer server;
    auto source = server.source();
    auto map = mapOn(source);
    ASSERT_TRUE(drawUntilLoaded(*map, *source));

    // One level in: the new tiles are on their way; the level-3 ones stand in, enlarged.
    map->setRegion({{0, 0}, {0, 512.0 / (256 * 16) * 360}}, false);
    const QImage meanwhile = OffscreenRenderer::render(*map, 1);
    EXPECT_EQ(map->lastTileStatistics().substituted, 4);
    EXPECT_EQ(meanwhile.pixelColor(100, 100), GeneratedTiles::color(3, 3, 3));
    ASSERT_TRUE(runMainLoopUntil([&] { return !source->isLoading(); }));
    EXPECT_EQ(pixel(*map, 100, 100), GeneratedTiles::color(4, 7, 7));

    // Far away nothing is in memory: the grid shows while the tiles load.
    map->setCenterCoordinate({60, 100}, false);
    OffscreenRenderer::render(*map, 1);
    EXPECT_GT(map->lastTileStatistics().missing, 0);
    EXPECT_EQ(map->lastTileStatistics().exact + map->lastTileStatistics().substituted, 0);
}

// A map left still keeps asking for the tiles that failed, waiting longer each
// time, so a passing failure heals without the user moving the map.
TEST_F(TileSourceTest, FailedTilesInViewAreAskedForAgainUntilTheyCome)
{
    TileServer server;
    server.setFailing(true);
    auto source = server.source();
    source->setRetryWaits(50, 200);
    auto map = mapOn(source);
    ASSERT_TRUE(drawUntilLoaded(*map, *source));
    EXPECT_EQ(map->lastTileStatistics().missing, 4);
    // Drawn again only when the map asks to be, as a window does.
    auto redrawn = [&] {
        if (map->needsDisplay())
            OffscreenRenderer::render(*map, 1);
        return map->lastTileStatistics();
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return redrawn().missing == 4 && server.requestedTiles().size() >= 12; }));

    server.setFailing(false);
    ASSERT_TRUE(runMainLoopUntil([&] { return redrawn().exact == 4; }));
    EXPECT_EQ(pixel(*map, 400, 100), GeneratedTiles::color(3, 4, 3));
    // Once they came, nothing more is asked.
    const auto asked = server.requestedTiles().size();
    OffscreenRenderer::render(*map, 1);
    EXPECT_EQ(server.requestedTiles().size(), asked);
}

TEST_F(TileSourceTest, MapTypesWithoutTilesFallBackToTheStandardOnceInTheLog)
{
    testsupport::LogCapture log;
    TileSettings settings;
    TileSource source(settings);
    const std::vector<TileLayer> standard{{TileSettings::openStreetMapTemplate, TileSettings::openStreetMapAttribution, 19}};
    EXPECT_EQ(source.layers(MapType::standard), standard);
    EXPECT_EQ(source.layers(MapType::satellite), standard);
    EXPECT_EQ(source.layers(MapType::hybrid), standard);
    EXPECT_EQ(log.count(QStringLiteral("No satellite map tiles are set")), 1);

    settings.satellite = QStringLiteral("https://sat.example.org/{z}/{x}/{y}.jpg");
    settings.labels = QStringLiteral("https://labels.example.org/{z}/{x}/{y}.png");
    TileSource both(settings);
    const auto hybrid = both.layers(MapType::hybrid);
    ASSERT_EQ(hybrid.size(), 2u);
    EXPECT_EQ(hybrid[0].urlTemplate, *settings.satellite);
    EXPECT_EQ(hybrid[1].urlTemplate, *settings.labels);
    // Only the default server's tiles carry its attribution.
    EXPECT_FALSE(hybrid[0].attribution.has_value());
    EXPECT_EQ(both.layers(MapType::satellite).size(), 1u);
}

TEST_F(TileSourceTest, TheAttributionShowsInACornerWhileItsTilesDo)
{
    TileSettings settings; // the default server; nothing is fetched without a drawing
    auto map = std::make_shared<MapView>(Rect(0, 0, 300, 400));
    map->setTileSource(std::make_shared<TileSource>(settings));
    map->layoutIfNeeded();
    const auto& label = *map->attributionLabel();
    EXPECT_FALSE(label.isHidden());
    EXPECT_EQ(label.text(), QStringLiteral("© OpenStreetMap contributors"));
    EXPECT_DOUBLE_EQ(label.frame().maxX(), 300);
    EXPECT_DOUBLE_EQ(label.frame().maxY(), 400);

    TileServer server;
    map->setTileSource(server.source());
    map->layoutIfNeeded();
    EXPECT_TRUE(map->attributionLabel()->isHidden());
}

TEST_F(TileSourceTest, AFolderOfTilesServesAFileTemplateAndMissingFilesShowTheGrid)
{
    const QString folder = home.bundlePath() + QStringLiteral("/MapTiles");
    // Only the north-western of the four tiles.
    ASSERT_TRUE(GeneratedTiles::writeFolder(folder, 3, 3, 3, 3, 3));
    TileSettings settings;
    settings.standard = QStringLiteral("file://%1/{z}/{x}/{y}.png").arg(folder);
    auto source = std::make_shared<TileSource>(settings);
    auto map = mapOn(source);
    ASSERT_TRUE(drawUntilLoaded(*map, *source));
    EXPECT_EQ(pixel(*map, 100, 100), GeneratedTiles::color(3, 3, 3));
    EXPECT_EQ(map->lastTileStatistics().exact, 1);
    EXPECT_EQ(map->lastTileStatistics().missing, 3);
    // A failed tile is not asked for again at once.
    const int fetched = source->fetchCount();
    OffscreenRenderer::render(*map, 1);
    EXPECT_EQ(source->fetchCount(), fetched);
}

TEST_F(TileSourceTest, ATilePastItsLimitFailsWithALogLine)
{
    TileServer server;
    server.http().serveEndless(QStringLiteral("/tiles/1/0/0.png"));
    auto source = server.source();
    testsupport::LogCapture log;

    source->tile(source->layers(MapType::standard).at(0), 1, 0, 0, true);

    ASSERT_TRUE(runMainLoopUntil([&] { return !source->isLoading(); }));
    EXPECT_TRUE(log.contains(QStringLiteral("Stopped a reply larger than %1 bytes").arg(TileSource::maxTileBytes)));
    EXPECT_TRUE(log.contains(QStringLiteral("Could not load map tiles: The reply is larger than")));
}

namespace {

// "z/x/y" of the tiles that cover the map's bounds at its level.
QSet<QString> tilesCovering(const MapView& map)
{
    const int z = int(std::lround(map.zoom()));
    const int n = 1 << z;
    const MapPoint a = Mercator::project(map.convertPoint({0, 0}, &map));
    MapPoint b = Mercator::project(map.convertPoint({map.bounds().width() - 1e-6, map.bounds().height() - 1e-6}, &map));
    if (b.x < a.x)
        b.x += 1; // across the antimeridian
    QSet<QString> tiles;
    for (int x = int(std::floor(a.x * n)); x <= int(std::floor(b.x * n)); ++x)
        for (int y = std::max(0, int(std::floor(a.y * n))); y <= std::min(n - 1, int(std::floor(b.y * n))); ++y)
            tiles.insert(QStringLiteral("%1/%2/%3").arg(z).arg(x % n).arg(y));
    return tiles;
}

} // namespace

// On a slow server, a long fling or a quick run of wheel notches passes more
// tiles than the server can answer meanwhile;
// the loads of those that left the view are cancelled, so that once the map
// rests only its own tiles are still to come: what reaches the server after
// that is the final view, besides the few already on their way.
TEST_F(TileSourceTest, AfterAFlingOrAFastZoomTheFinalViewsTilesComeFirst)
{
    struct Case {
        const char* name;
        double zoom;
        std::function<void(Window&, testsupport::TouchDriver&)> move;
    };
    const Case cases[] = {
        {"fling", 12,
         [](Window&, testsupport::TouchDriver& finger) { finger.drag({360, 200}, {10, 200}, 0.02, 4); }},
        {"wheel", 3,
         [](Window& window, testsupport::TouchDriver&) {
             for (int notch = 0; notch < 12; ++notch) {
                 window.sendWheel({120, 150}, 0, -40);
                 window.layoutIfNeeded();
             }
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpClient::clearSharedCache();
        TileServer server;
        auto source = server.source();
        testsupport::MapInWindow shown(source, 400, 400, c.zoom);
        Window& window = shown.window;
        const auto& map = shown.map;
        ASSERT_TRUE(drawUntilLoaded(*map, *source));
        server.setDelayMs(300);

        testsupport::TouchDriver finger(window);
        c.move(window, finger);
        // Each turn of the loop lays the window out, as a frame on screen does.
        ASSERT_TRUE(runMainLoopUntil([&] { return shown.frame(); }));
        const qsizetype mark = server.requestedTiles().size();
        const QSet<QString> final = tilesCovering(*map);
        ASSERT_TRUE(runMainLoopUntil(
            [&] {
                OffscreenRenderer::render(*map, 1);
                const auto& stats = map->lastTileStatistics();
                return stats.exact == int(final.size()) && stats.substituted == 0 && stats.missing == 0;
            }));

        const QStringList all = server.requestedTiles();
        QStringList strays;
        for (qsizetype i = mark; i < all.size(); ++i)
            if (!final.contains(all[i]))
                strays << all[i];
        EXPECT_LE(strays.size(), 6) << strays.join(u' ').toStdString() << " of " << all.size() << " asked";
    }
}

// Panning one way uncovers new tiles all the time; what the source keeps of
// them, what the map keeps scaled and what the URL cache keeps of their
// replies stay within their bounds, and panning back over tiles gone from
// memory still shows them.
TEST_F(TileSourceTest, PanningOneWayHoldsTheTilesMemoryWithinItsBounds)
{
    TileServer server;
    auto source = server.source();
    constexpr qint64 tileBytes = 256 * 256 * 4;
    source->setMemoryLimit(12 * tileBytes);
    auto map = std::make_shared<MapView>(Rect(0, 0, 512, 512));
    map->setTileSource(source);
    map->setRegion({{40.4168, -3.7038}, {0, 512.0 / (256 * 256) * 360}}, false); // zoom 8
    auto rest = [&] {
        // Twice at one size, and once the tiles are scaled aside: the map at rest.
        OffscreenRenderer::render(*map, 1);
        EXPECT_TRUE(runMainLoopUntil([&] { return !source->isLoading(); }));
        OffscreenRenderer::render(*map, 1);
        EXPECT_TRUE(runMainLoopUntil([] { return Application::busyCount() == 0; }));
        OffscreenRenderer::render(*map, 1);
    };
    qint64 mostScaled = 0;
    for (int step = 0; step < 40; ++step) {
        map->setCenterCoordinate(map->convertPoint({256 + 300, 256}, map.get()), false);
        rest();
        EXPECT_LE(source->memoryUsage(), 12 * tileBytes);
        EXPECT_LE(map->scaledTileBytes(), map->scaledTileLimit());
        mostScaled = std::max(mostScaled, map->scaledTileBytes());
    }
    // A ring of tiles around a view of three by three, at most.
    EXPECT_GT(mostScaled, 0);
    EXPECT_LE(mostScaled, 25 * tileBytes);
    EXPECT_LE(map->scaledTileLimit(), 25 * tileBytes);
    EXPECT_EQ(map->lastTileStatistics().exact, int(tilesCovering(*map).size()));

    // Back where it started, from the disk cache; the replies read keep to their share of memory.
    for (int step = 0; step < 40; ++step)
        map->setCenterCoordinate(map->convertPoint({256 - 300, 256}, map.get()), false);
    rest();
    EXPECT_EQ(map->lastTileStatistics().exact, int(tilesCovering(*map).size()));
    EXPECT_EQ(map->lastTileStatistics().missing, 0);
    const QString prefix = server.urlTemplate().left(server.urlTemplate().indexOf(u'{'));
    EXPECT_GT(HttpClient::memoryCacheShareSize(prefix), 0);
    EXPECT_LE(HttpClient::memoryCacheShareSize(prefix), TileSource::urlCacheMemoryBytes);
}
