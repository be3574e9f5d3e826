#pragma once

#include "Platform/Foundation/RunLoop.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace testsupport {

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

} // namespace testsupport
