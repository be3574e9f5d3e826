#include "Platform/UI/Map/TileSource.h"

#include <QApplication>
#include <benchmark/benchmark.h>

// The one entry point of every benchmark file: a Qt application on the
// offscreen platform, as the player has, then Google Benchmark.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Maps measure with the tiles they are given, never a server on the internet.
    platform::TileSettings noTiles;
    noTiles.standard.reset();
    platform::TileSource::setShared(std::make_shared<platform::TileSource>(noTiles));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
