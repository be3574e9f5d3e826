/*
 * Pumps Qt events in short turns until a condition holds, with the time limit set by a
 * test-installed WaitEnd when the factory gives one, else by the plain bound.
 */
#include "Platform/Foundation/RunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

namespace platform {

namespace {
// Main thread only, as the waits themselves.
std::function<std::unique_ptr<WaitEnd>(int)> waitEnds;
} // namespace

bool runMainLoopUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    const std::unique_ptr<WaitEnd> end = waitEnds ? waitEnds(timeoutMs) : nullptr;
    QElapsedTimer timer;
    timer.start();
    while (!predicate()) {
        const qint64 elapsed = timer.elapsed();
        if (end ? end->reached(elapsed) : elapsed >= timeoutMs) {
            // Checked once more after the time runs out, so a condition met during the last turn
            // still counts as success and ranOut is not reported.
            if (predicate())
                return true;
            if (end)
                end->ranOut();
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents();
        QThread::usleep(200);
    }
    return true;
}

void setWaitEndsForTesting(std::function<std::unique_ptr<WaitEnd>(int timeoutMs)> ends)
{
    waitEnds = std::move(ends);
}

} // namespace platform
