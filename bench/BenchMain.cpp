#include <QApplication>
#include <benchmark/benchmark.h>

// The one entry point of every benchmark file: a Qt application on the
// offscreen platform, as the player has, then Google Benchmark.
int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
