#include "Platform/Foundation/RunLoop.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

using platform::runMainLoopUntil;

namespace {

// How long a wait for what never comes takes.
qint64 waitedMs(int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    if (runMainLoopUntil([] { return false; }, boundMs))
        return -1;
    return clock.elapsed();
}

} // namespace

// In its own process, as the run-out lasts for the whole test program. The
// first wait of a long bound that runs out waits it all and marks the run; a
// later one gives up after a short while; short waits, which tests expect to
// run out, keep their bound.
TEST(RunLoopTest, AfterALongWaitRanOutLaterLongWaitsGiveUpQuickly)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("ran-out"));
    EXPECT_EXIT(
        {
            platform::failLaterWaitsFastForTesting(flag);
            const qint64 shortBefore = waitedMs(300);
            const qint64 first = waitedMs(10000);
            const bool marked = QFile::exists(flag);
            const qint64 later = waitedMs(60000);
            const qint64 shortAfter = waitedMs(300);
            std::fprintf(stderr, "waited %lld, %lld, %lld, %lld ms; marked %d\n", shortBefore, first, later, shortAfter,
                         marked);
            const bool fine = shortBefore >= 300 && first >= 10000 && marked && later >= 0 && later < 5000
                && shortAfter >= 300;
            dir.remove();
            std::_Exit(fine ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Another process of the same run that ran out cuts this one's long waits,
// also one already waiting.
TEST(RunLoopTest, ARunOutInAnotherProcessOfTheRunCutsLongWaits)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("ran-out"));
    EXPECT_EXIT(
        {
            platform::failLaterWaitsFastForTesting(flag);
            QElapsedTimer clock;
            clock.start();
            bool markedMeanwhile = false;
            const bool met = runMainLoopUntil(
                [&] {
                    if (!markedMeanwhile && clock.elapsed() >= 200) {
                        QFile file(flag);
                        markedMeanwhile = file.open(QIODevice::WriteOnly);
                    }
                    return false;
                },
                60000);
            const qint64 cut = clock.elapsed();
            const qint64 next = waitedMs(60000);
            std::fprintf(stderr, "cut after %lld ms, next after %lld ms\n", cut, next);
            dir.remove();
            std::_Exit(!met && markedMeanwhile && cut < 5000 && next >= 0 && next < 5000 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
