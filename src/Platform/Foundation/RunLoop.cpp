#include "Platform/Foundation/RunLoop.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QSet>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <limits>

namespace platform {

namespace {
constexpr int faultOnlyBoundMs = 10000;
// One slow test costs only itself; a broken shared path makes several tests
// run out at once, and then the run's later waits are cut.
constexpr int testsRunOutBeforeCut = 3;
// After that a wait keeps this share of its bound: long enough for a healthy
// slow wait (a 3-s one of a 30-s bound), short against the bound.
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
// Main thread only, as the waits themselves.
QString runFlagPath; // set once, before any wait
QString currentTest;
QSet<QString> ranOutHere;

// The tests of this run, in this process or another, of which a wait ran out.
QSet<QString> testsRunOut()
{
    QSet<QString> tests = ranOutHere;
    QFile flag(runFlagPath);
    if (!runFlagPath.isEmpty() && flag.open(QIODevice::ReadOnly))
        for (const QByteArray& line : flag.readAll().split('\n'))
            if (!line.isEmpty())
                tests.insert(QString::fromUtf8(line));
    return tests;
}

// A test whose wait ran out has failed: its later waits are cut too.
bool cutNow()
{
    return ranOutHere.contains(currentTest) || testsRunOut().size() >= testsRunOutBeforeCut;
}

QString testName()
{
    return currentTest.isEmpty() ? QCoreApplication::applicationFilePath() : currentTest;
}

void noteRunOut(int timeoutMs)
{
    const QString test = testName();
    if (ranOutHere.contains(test))
        return;
    ranOutHere.insert(test);
    if (!runFlagPath.isEmpty()) {
        QFile flag(runFlagPath);
        if (flag.open(QIODevice::WriteOnly | QIODevice::Append))
            flag.write(test.toUtf8() + '\n');
    }
    const qsizetype count = testsRunOut().size();
    std::fprintf(stderr, "A wait of %s ran out of its %d ms, in %lld of the run's tests so far%s.\n",
                 qPrintable(test), timeoutMs, static_cast<long long>(count),
                 count >= testsRunOutBeforeCut ? "; later waits of this test run give up after a quarter of theirs" : "");
}
} // namespace

bool runMainLoopUntil(const std::function<bool()>& predicate, int timeoutMs)
{
    // A wait without bound is the program's own, never a test's.
    const bool faultOnly = failFast.load() && timeoutMs >= faultOnlyBoundMs
        && timeoutMs != std::numeric_limits<int>::max();
    bool cut = faultOnly && cutNow();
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
            if (cutNow()) {
                cut = true;
                bound = int(std::min<qint64>(bound, std::max<qint64>(cutBound, elapsed + cutBound / 4)));
            }
        }
        if (elapsed >= bound) {
            if (predicate())
                return true;
            if (cut)
                std::fprintf(stderr, "A wait gave up after %d ms: an earlier wait of %s ran out.\n", bound,
                             ranOutHere.contains(currentTest) ? "this test" : "several tests of this run");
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

void waitsNowBelongToTestForTesting(const QString& test)
{
    currentTest = test;
}

} // namespace platform
