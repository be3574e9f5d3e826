#include "Platform/Foundation/RunLoop.h"
#include "Platform/Media/ThreadedMediaPlayer.h"
#include "Platform/Media/VideoPlayer.h"
#include "support/SilentServer.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <memory>
#include <vector>

using namespace platform;

namespace {

int entries(const char* folder)
{
    return int(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size());
}

// A section of 40 online videos whose server takes connections and never
// answers, opened (each video's first frame asked for, as its thumbnail is)
// and left 12 times: the threads and descriptors it leaves behind.
void BM_SilentVideoSectionVisits(benchmark::State& state)
{
    constexpr int videos = 40;
    const int visits = int(state.range(0));
    for (auto _ : state) {
        testsupport::SilentServer silent;
        const int threadsBefore = entries("/proc/self/task");
        const int descriptorsBefore = entries("/proc/self/fd");
        for (int visit = 0; visit < visits; ++visit) {
            std::vector<std::shared_ptr<VideoPlayer>> section;
            for (int i = 0; i < videos; ++i)
                section.push_back(VideoPlayer::firstFrame(silent.url(QString("/video%1.mp4").arg(i)), [](QImage) {}));
            // On screen for a moment, then left.
            runMainLoopUntil([] { return false; }, 300);
            section.clear();
            runMainLoopUntil([] { return false; }, 50);
        }
        state.counters["threads"] = entries("/proc/self/task") - threadsBefore;
        state.counters["descriptors"] = entries("/proc/self/fd") - descriptorsBefore;
        state.counters["player_threads"] = ThreadedMediaPlayer::liveThreads();
    }
    // The server's end lets the stuck openings go before the next benchmark.
    runMainLoopUntil([] { return ThreadedMediaPlayer::liveThreads() == 0; }, 10000);
}
BENCHMARK(BM_SilentVideoSectionVisits)->Arg(1)->Arg(12)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
