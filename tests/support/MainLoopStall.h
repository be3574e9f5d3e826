#pragma once

#include "Platform/Foundation/RunLoop.h"
#include "support/SanitizedSlowdown.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <time.h>

namespace testsupport {

// Milliseconds of the calling thread's own work: the same however busy the
// machine is with other work, unlike the wall clock.
inline qint64 threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

// Longest stall of the main loop while `until` is false: a timer ticking
// every 10 ms measures it.
inline qint64 longestStallWhile(const std::function<bool()>& until, int timeoutMs)
{
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    ticker.start(10);
    platform::runMainLoopUntil(until, timeoutMs);
    return std::max(longest, sinceTick.elapsed());
}

// The most work the main thread itself did between two turns of its loop
// while `until` is false, in milliseconds of its own CPU time: what holds up
// input whatever else the machine runs.
inline qint64 longestBusyWhile(const std::function<bool()>& until, int timeoutMs)
{
    qint64 last = threadCpuMs();
    qint64 longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = threadCpuMs();
        longest = std::max(longest, now - last);
        last = now;
    });
    ticker.start(10);
    platform::runMainLoopUntil(until, timeoutMs);
    return std::max(longest, threadCpuMs() - last);
}

} // namespace testsupport
