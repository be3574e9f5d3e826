#include "Platform/Foundation/RunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

namespace platform {

namespace {
constexpr int faultOnlyBoundMs = 10000;
// After a run-out a wait keeps this share of its bound: long enough for a
// healthy slow wait (a 3-s one of a 30-s bound), short against the bound.
constexpr int cutShare = 4;
constexpr int flagCheckMs = 100;
// A sanitized build runs several times slower, and a busy machine slower
// again: a test's bound grows with it, so that only a condition that never
// comes runs out.
#if defined(__SANITIZE_ADDRESS__)
constexpr int slowdown = 3;
#else
constexpr int slowdown = 1;
#endif

std::atomic<bool> failFast{false};
std::atomic<bool> ranOut{false};
QString runFlagPath; // set once, before any wait

bool runFlagged()
{
    return ranOut.load() || (!runFlagPath.isEmpty() && QFile::exists(runFlagPath));
}

void noteRunOut(int timeoutMs)
{
    if (ranOut.exchange(true))
        return;
    std::fprintf(stderr, "A wait ran out of its %d ms; later waits of this test run give up after 1/%d of theirs.\n",
                 timeoutMs, cutShare);
    if (!runFlagPath.isEmpty()) {
        QFile flag(runFlagPath);
        if (flag.open(QIODevice::WriteOnly))
            flag.write(QCoreApplication::applicationFilePath().toUtf8() + '\n');
    }
}
} // namespace

bool runMainLoopUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    // A wait without bound is the program's own, never a test's.
    const bool faultOnly = failFast.load() && timeoutMs >= faultOnlyBoundMs
        && timeoutMs != std::numeric_limits<int>::max();
    bool cut = faultOnly && runFlagged();
    if (faultOnly)
        timeoutMs = int(std::min<qint64>(qint64(timeoutMs) * slowdown, std::numeric_limits<int>::max() - 1));
    const int cutBound = timeoutMs / cutShare;
    int bound = cut ? cutBound : timeoutMs;
    QElapsedTimer timer;
    timer.start();
    qint64 flagCheckedAt = 0;
    while (!predicate()) {
        const qint64 elapsed = timer.elapsed();
        if (faultOnly && !cut && elapsed - flagCheckedAt >= flagCheckMs) {
            flagCheckedAt = elapsed;
            if (runFlagged()) {
                cut = true;
                bound = int(std::min<qint64>(bound, std::max<qint64>(cutBound, elapsed + cutBound / 4)));
            }
        }
        if (elapsed >= bound) {
            if (predicate())
                return true;
            if (cut)
                std::fprintf(stderr, "A wait gave up after %d ms: an earlier wait of this test run ran out.\n", bound);
            else if (faultOnly)
                noteRunOut(timeoutMs);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        QThread::usleep(200);
    }
    return true;
}

void failLaterWaitsFastForTesting(const QString& runFlag)
{
    runFlagPath = runFlag;
    failFast = true;
}

} // namespace platform
