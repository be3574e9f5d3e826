#include "Platform/Foundation/HttpClient.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Shell/Application.h"
#include "Platform/UI/Map/MapView.h"
#include "Platform/UI/Animator.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/ViewController.h"
#include "Platform/UI/ViewRenderer.h"
#include "Platform/UI/Window.h"
#include "support/MapInWindow.h"
#include "support/TileServer.h"
#include "support/TouchDriver.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cmath>
#include <ctime>

using namespace platform;

namespace {

// A phone-sized map at zoom 14 over a town: 1,000 pins in and around the
// view and a 10,000-point route winding through it, tiles from a folder,
// all of them already in memory. One frame is the camera change, the layout
// that places the pins and the drawing of the whole map at scale 2.
class MapScene : public MapViewDelegate {
public:
    MapScene()
    {
        const LocationCoordinate2D centre{40.4168, -3.7038};
        const MapPoint c = Mercator::project(centre);
        const int n = 1 << 15;
        const int x = int(c.x * n), y = int(c.y * n);
        // Levels 13 to 15 around the view, so that zooming finds its tiles too.
        testsupport::GeneratedTiles::writeFolder(folder.path(), 15, x - 5, x + 5, y - 6, y + 6);
        TileSettings settings;
        settings.standard = QStringLiteral("file://%1/{z}/{x}/{y}.png").arg(folder.path());
        tiles = std::make_shared<TileSource>(settings);

        map = std::make_shared<MapView>(Rect(0, 0, 375, 667));
        map->setTileSource(tiles);
        map->setDelegate(this);
        map->setRegion({centre, {0, 375.0 / (256.0 * (1 << 14)) * 360}}, false);

        QRandomGenerator random(7);
        const CoordinateRegion region = map->region();
        std::vector<std::shared_ptr<Annotation>> pins;
        for (int i = 0; i < 1000; ++i)
            pins.push_back(std::make_shared<PointAnnotation>(LocationCoordinate2D{
                centre.latitude + (random.generateDouble() - 0.5) * region.span.latitudeDelta * 1.2,
                centre.longitude + (random.generateDouble() - 0.5) * region.span.longitudeDelta * 1.2}));
        map->addAnnotations(pins);
        std::vector<LocationCoordinate2D> route;
        for (int i = 0; i < 10000; ++i) {
            const double t = i / 10000.0;
            route.push_back({centre.latitude + std::sin(t * 40) * region.span.latitudeDelta * 0.4,
                             centre.longitude + (t - 0.5) * region.span.longitudeDelta * 1.5});
        }
        map->addOverlay(std::make_shared<Polyline>(route));

        frame = QImage(750, 1334, QImage::Format_ARGB32_Premultiplied);
        // Load every tile of the levels the frames show.
        for (double zoom : {14.0, 14.2, 13.8}) {
            setZoom(zoom);
            draw();
            runMainLoopUntil([&] { return !tiles->isLoading(); }, 30000);
        }
        setZoom(14);
        draw();
        // The map at rest, its tiles scaled sharp for this level.
        runMainLoopUntil([] { return Application::busyCount() == 0; }, 30000);
        draw();
        runMainLoopUntil([] { return Application::busyCount() == 0; }, 30000);
        draw();
    }
    ~MapScene() override { map->setDelegate(nullptr); }

    // Pins as the map screens make them: reused by identifier.
    std::shared_ptr<AnnotationView> viewFor(MapView& map, const std::shared_ptr<Annotation>& annotation) override
    {
        auto view = map.dequeueReusableAnnotationView(QStringLiteral("pin"));
        if (view) {
            view->setAnnotation(annotation);
            return view;
        }
        return std::make_shared<PinAnnotationView>(annotation, QStringLiteral("pin"));
    }
    std::shared_ptr<OverlayRenderer> rendererFor(MapView&, const std::shared_ptr<Overlay>& overlay) override
    {
        auto renderer = std::make_shared<PolylineRenderer>(std::static_pointer_cast<Polyline>(overlay));
        renderer->setStrokeColor(Color(0.1, 0.4, 0.8));
        renderer->setLineWidth(3);
        return renderer;
    }

    void setZoom(double zoom)
    {
        MapCamera camera = map->camera();
        camera.altitude *= std::exp2(map->zoom() - zoom);
        map->setCamera(camera, false);
    }
    void draw()
    {
        map->layoutIfNeeded();
        QPainter painter(&frame);
        painter.scale(2, 2);
        ViewRenderer::render(*map, painter);
    }

    QTemporaryDir folder;
    std::shared_ptr<TileSource> tiles;
    std::shared_ptr<MapView> map;
    QImage frame;
};

// CPU time of this thread in milliseconds: what the frame costs the main
// thread, whatever else the machine runs.
double threadMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

MapScene& scene()
{
    static MapScene s;
    return s;
}

void BM_MapPanFrame(benchmark::State& state)
{
    auto& s = scene();
    double step = 12;
    const double before = threadMs();
    for (auto _ : state) {
        const Point middle(187.5, 333.5);
        s.map->setCenterCoordinate(s.map->convertPoint({middle.x + step, middle.y + step / 2}, s.map.get()), false);
        s.draw();
        step = -step;
    }
    state.counters["mainThreadMs"] = (threadMs() - before) / double(state.iterations());
    state.counters["tilesFromMemory"] = s.map->lastTileStatistics().exact;
}
BENCHMARK(BM_MapPanFrame)->Unit(benchmark::kMillisecond);

void BM_MapZoomFrame(benchmark::State& state)
{
    auto& s = scene();
    bool in = true;
    const double before = threadMs();
    for (auto _ : state) {
        s.setZoom(in ? 14.2 : 13.8);
        s.draw();
        in = !in;
    }
    state.counters["mainThreadMs"] = (threadMs() - before) / double(state.iterations());
    s.setZoom(14);
    state.counters["tilesFromMemory"] = s.map->lastTileStatistics().exact;
}
BENCHMARK(BM_MapZoomFrame)->Unit(benchmark::kMillisecond);

// The frame once a zoom has rested: the tiles scaled sharp for the new level
// and the route drawn anew into its kept layer (also what a pan past the
// layer's margin costs).
void BM_MapRestFrame(benchmark::State& state)
{
    auto& s = scene();
    bool in = true;
    double main = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.setZoom(in ? 14.2 : 13.8);
        s.draw();
        runMainLoopUntil([] { return Application::busyCount() == 0; }, 3000);
        in = !in;
        const double before = threadMs();
        state.ResumeTiming();
        s.draw();
        main += threadMs() - before;
    }
    state.counters["mainThreadMs"] = main / double(state.iterations());
    s.setZoom(14);
}
BENCHMARK(BM_MapRestFrame)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

namespace {

double residentMB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024.0;
    return 0;
}

// A phone-sized map at scale 2 on a tile server on this machine, dragged to
// the east one drag after another, each left to rest (tiles in, scaled
// sharp) as a user's pause between drags does. The resident memory after
// 100, 200 and 300 drags, and what going back and forth over the same tiles adds.
void BM_MapPanMemory(benchmark::State& state)
{
    for (auto _ : state) {
        testsupport::TileServer server;
        auto tiles = server.source();
        auto map = std::make_shared<MapView>(Rect(0, 0, 375, 667));
        map->setTileSource(tiles);
        map->setRegion({{40.4168, -3.7038}, {0, 375.0 / (256.0 * (1 << 15)) * 360}}, false);
        QImage frame(750, 1334, QImage::Format_ARGB32_Premultiplied);
        auto draw = [&] {
            map->layoutIfNeeded();
            QPainter painter(&frame);
            painter.scale(2, 2);
            ViewRenderer::render(*map, painter);
        };
        auto rest = [&] {
            draw();
            runMainLoopUntil([&] { return !tiles->isLoading(); }, 30000);
            draw();
            runMainLoopUntil([] { return Application::busyCount() == 0; }, 30000);
            draw();
        };
        auto drag = [&](double dx) {
            map->setCenterCoordinate(map->convertPoint({187.5 + dx, 333.5}, map.get()), false);
            rest();
        };
        rest();
        state.counters["rssMB_0"] = residentMB();
        for (int i = 1; i <= 300; ++i) {
            drag(300);
            if (i % 100 == 0)
                state.counters[QStringLiteral("rssMB_%1").arg(i).toStdString()] = residentMB();
        }
        const double before = residentMB();
        for (int i = 0; i < 100; ++i)
            drag(i % 2 ? 300 : -300);
        state.counters["backAndForthMB"] = residentMB() - before;
    }
}
BENCHMARK(BM_MapPanMemory)->Unit(benchmark::kSecond)->Iterations(1);

// A fling and a quick run of twelve wheel notches on a server that takes half
// a second a tile: the seconds from the moment the map rests until its view
// is whole, and how many tiles the server was asked for.
void BM_MapFinalViewOnASlowServer(benchmark::State& state)
{
    const bool fling = state.range(0) == 0;
    for (auto _ : state) {
        HttpClient::clearSharedCache();
        testsupport::TileServer server;
        auto tiles = server.source();
        testsupport::MapInWindow shown(tiles, 375, 667, fling ? 14 : 4);
        Window& window = shown.window;
        const auto& map = shown.map;
        OffscreenRenderer::render(*map, 1);
        runMainLoopUntil([&] { return !tiles->isLoading(); }, 30000);
        server.setDelayMs(500);
        const auto frame = [&] { return shown.frame(); };
        if (fling) {
            testsupport::TouchDriver finger(window);
            finger.drag({360, 300}, {10, 300}, 0.02, 4);
        } else {
            for (int notch = 0; notch < 12; ++notch) {
                window.sendWheel({120, 300}, 0, -40);
                const qint64 until = QDateTime::currentMSecsSinceEpoch() + 30;
                runMainLoopUntil([&] { frame(); return QDateTime::currentMSecsSinceEpoch() >= until; }, 1000);
            }
        }
        runMainLoopUntil(frame, 30000);
        QElapsedTimer resting;
        resting.start();
        runMainLoopUntil(
            [&] {
                OffscreenRenderer::render(*map, 1);
                const auto& stats = map->lastTileStatistics();
                return stats.substituted == 0 && stats.missing == 0;
            },
            60000);
        state.counters["finalViewSeconds"] = resting.elapsed() / 1000.0;
        state.counters["tilesAsked"] = server.requestedTiles().size();
    }
}
BENCHMARK(BM_MapFinalViewOnASlowServer)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace
