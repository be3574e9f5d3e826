#include "AllocationCounter.h"
#include "LargeApp.h"
#include "Model/App.h"
#include "Platform/Foundation/RunLoop.h"
#include "support/LoadedModel.h"
#include "support/TestHome.h"

#include <QFile>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <vector>

using namespace testsupport;

namespace {

// Resident memory of the process, in bytes.
int64_t residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() * 4096 : 0;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// The large app written once into a bundle that lives as long as the process.
struct LargeBundle {
    TestHome home;
    QByteArray bytes = bench::writeLargeBundle(home.bundlePath());
    QString path = home.dataPath() + QStringLiteral("/app.dat");
};

LargeBundle& bundle()
{
    static LargeBundle instance;
    return instance;
}

// The whole loading sequence, from the file on disk to the decoded flag.
void BM_LoadLargeApp(benchmark::State& state)
{
    auto& b = bundle();
    // Only what happens between the snapshots around each load is reported.
    allocations::setCounting(true);
    uint64_t allocationCount = 0;
    uint64_t requestedBytes = 0;
    int64_t modelBytes = 0;
    int64_t heapBytes = 0;
    int64_t residentGrowth = 0;
    double decodeCpuMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetLoadedModel();
        // Hand back what the reset freed, so that the heap is tidied here and
        // not inside the timed load, as in a process that loads once.
        malloc_trim(0);
        const auto before = allocations::now();
        const auto heapBefore = int64_t(mallinfo2().uordblks);
        const auto residentBefore = residentBytes();
        state.ResumeTiming();
        std::atomic<int> result{-1};
        // The loader thread's own time from the end of the header to the end
        // of the last block: decoding alone, whatever else the machine runs.
        double headerDone = -1;
        double cpu = 0;
        auto progress = [&](float) {
            if (headerDone < 0)
                headerDone = threadCpuMs();
        };
        player::App::createInstance(b.path, progress, nullptr, [&](bool loaded) {
            cpu = threadCpuMs() - headerDone;
            result = loaded ? 1 : 0;
        });
        platform::runMainLoopUntil(
            [&] { return result == 0 || (result == 1 && player::App::sharedInstance().isDecoded()); }, 60000);
        state.PauseTiming();
        const auto after = allocations::now();
        allocationCount += after.count - before.count;
        requestedBytes += after.requested - before.requested;
        modelBytes += after.live - before.live;
        heapBytes += int64_t(mallinfo2().uordblks) - heapBefore;
        residentGrowth += residentBytes() - residentBefore;
        decodeCpuMs += cpu;
        state.ResumeTiming();
        if (result != 1)
            state.SkipWithError("the app did not load");
    }
    allocations::setCounting(false);
    const double loads = double(state.iterations());
    state.SetBytesProcessed(state.iterations() * b.bytes.size());
    state.counters["file_MB"] = b.bytes.size() / 1e6;
    // Per load: heap allocations, megabytes asked for, and mebibytes the
    // loaded model still holds when loading ends.
    state.counters["allocs"] = allocationCount / loads;
    state.counters["alloc_MB"] = requestedBytes / loads / 1e6;
    state.counters["model_MiB"] = modelBytes / loads / (1024.0 * 1024.0);
    // The same as the C library's heap counts it, with its bookkeeping.
    state.counters["heap_MiB"] = heapBytes / loads / (1024.0 * 1024.0);
    state.counters["decode_cpu_ms"] = decodeCpuMs / loads;
    state.counters["decode_MB_per_s"] = b.bytes.size() / 1e3 / (decodeCpuMs / loads);
    // What the process's resident memory grew by.
    state.counters["rss_MiB"] = residentGrowth / loads / (1024.0 * 1024.0);
}
BENCHMARK(BM_LoadLargeApp)->Unit(benchmark::kMillisecond)->UseRealTime();

// A plain copy of the same bytes, for scale.
void BM_CopyLargeAppBytes(benchmark::State& state)
{
    const QByteArray& source = bundle().bytes;
    std::vector<char> target(source.size());
    for (auto _ : state) {
        std::memcpy(target.data(), source.constData(), source.size());
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * source.size());
}
BENCHMARK(BM_CopyLargeAppBytes)->Unit(benchmark::kMicrosecond);

} // namespace
