#include "AllocationCounter.h"
#include "CheckedWalk.h"
#include "LargeApp.h"
#include "Managers/SectionManager.h"
#include "Model/App.h"
#include "Platform/Foundation/Device.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "support/LoadedModel.h"
#include "support/TestHome.h"

#include <QFile>
#include <atomic>
#include <benchmark/benchmark.h>
#include <cstring>
#include <ctime>
#include <malloc.h>
#include <map>
#include <memory>
#include <sys/resource.h>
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

long threadPageFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// A generated app written once into a bundle that lives as long as the process.
struct LargeBundle {
    explicit LargeBundle(double megabytes)
        : bytes(bench::writeLargeBundle(home.bundlePath(), megabytes, &sectionTable))
    {
    }
    TestHome home;
    qint64 sectionTable = 0;
    QByteArray bytes;
    QString path = home.dataPath() + QStringLiteral("/app.dat");
};

LargeBundle& bundle(int megabytes = 5)
{
    // A home resets these services when it goes: made first, they are
    // destroyed after the homes at exit.
    [[maybe_unused]] static const bool servicesFirst = (platform::NotificationCenter::defaultCenter(),
                                                        platform::UserDefaults::standard(), platform::Device::current(), true);
    static std::map<int, std::unique_ptr<LargeBundle>> bundles;
    auto& instance = bundles[megabytes];
    if (!instance)
        instance = std::make_unique<LargeBundle>(megabytes);
    return *instance;
}

// The whole loading sequence, from the file on disk to the decoded flag, with
// every section built after it when `buildAll`.
void loadRepeatedly(benchmark::State& state, const LargeBundle& b, bool buildAll)
{
    // Only what happens between the snapshots around each load is reported.
    allocations::setCounting(true);
    uint64_t allocationCount = 0;
    uint64_t requestedBytes = 0;
    int64_t modelBytes = 0;
    int64_t heapBytes = 0;
    int64_t residentGrowth = 0;
    double decodeCpuMs = 0;
    double pageFaults = 0;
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
        long faultsBefore = 0;
        double cpu = 0;
        long faults = 0;
        auto progress = [&](float) {
            if (headerDone < 0) {
                headerDone = threadCpuMs();
                faultsBefore = threadPageFaults();
            }
        };
        player::App::createInstance(b.path, progress, nullptr, [&](bool loaded) {
            cpu = threadCpuMs() - headerDone;
            faults = threadPageFaults() - faultsBefore;
            result = loaded ? 1 : 0;
        });
        platform::runMainLoopUntil(
            [&] { return result == 0 || (result == 1 && player::App::sharedInstance().isDecoded()); }, 120000);
        if (buildAll)
            benchmark::DoNotOptimize(player::SectionManager::sharedInstance().sections().size());
        state.PauseTiming();
        const auto after = allocations::now();
        allocationCount += after.count - before.count;
        requestedBytes += after.requested - before.requested;
        modelBytes += after.live - before.live;
        heapBytes += int64_t(mallinfo2().uordblks) - heapBefore;
        residentGrowth += residentBytes() - residentBefore;
        decodeCpuMs += cpu;
        pageFaults += double(faults);
        state.ResumeTiming();
        if (result != 1)
            state.SkipWithError("the app did not load");
    }
    allocations::setCounting(false);
    const double loads = double(state.iterations());
    const double megabytes = b.bytes.size() / 1e6;
    state.SetBytesProcessed(state.iterations() * b.bytes.size());
    state.counters["file_MB"] = megabytes;
    // Per load: heap allocations, megabytes asked for, and mebibytes the
    // loaded model still holds when loading ends.
    state.counters["allocs"] = allocationCount / loads;
    state.counters["alloc_MB"] = requestedBytes / loads / 1e6;
    state.counters["model_MiB"] = modelBytes / loads / (1024.0 * 1024.0);
    state.counters["model_per_file"] = modelBytes / loads / double(b.bytes.size());
    // The same as the C library's heap counts it, with its bookkeeping.
    state.counters["heap_MiB"] = heapBytes / loads / (1024.0 * 1024.0);
    state.counters["decode_cpu_ms"] = decodeCpuMs / loads;
    state.counters["decode_cpu_ms_per_MB"] = decodeCpuMs / loads / megabytes;
    state.counters["decode_MB_per_s"] = b.bytes.size() / 1e3 / (decodeCpuMs / loads);
    state.counters["loader_page_faults"] = pageFaults / loads;
    // What the process's resident memory grew by.
    state.counters["rss_MiB"] = residentGrowth / loads / (1024.0 * 1024.0);
}

void BM_LoadLargeApp(benchmark::State& state)
{
    loadRepeatedly(state, bundle(), false);
}
BENCHMARK(BM_LoadLargeApp)->Unit(benchmark::kMillisecond)->UseRealTime();

// Loading apps of 1 to 50 MB: the time per MB should not grow with the size.
void BM_DecodeApp(benchmark::State& state)
{
    loadRepeatedly(state, bundle(int(state.range(0))), false);
}
BENCHMARK(BM_DecodeApp)->Arg(1)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference for BM_DecodeApp: a plain checked walk of the same files'
// section tables, in memory.
void BM_DecodeAppCheckedWalk(benchmark::State& state)
{
    const LargeBundle& b = bundle(int(state.range(0)));
    for (auto _ : state) {
        const int records = bench::walkSectionTable(b.bytes, b.sectionTable);
        if (records <= 0)
            state.SkipWithError("the walk found no records");
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(state.iterations() * b.bytes.size());
    state.counters["file_MB"] = b.bytes.size() / 1e6;
}
BENCHMARK(BM_DecodeAppCheckedWalk)->Arg(1)->Arg(5)->Arg(20)->Arg(50)->Unit(benchmark::kMillisecond);

// Loading, then building every section: what a model fully built holds
// (model_per_file: its heap bytes over the file's).
void BM_DecodeAppBuiltModel(benchmark::State& state)
{
    loadRepeatedly(state, bundle(int(state.range(0))), true);
}
BENCHMARK(BM_DecodeAppBuiltModel)->Arg(5)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
