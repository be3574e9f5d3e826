#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/TestRunFlag.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

using platform::runMainLoopUntil;

namespace {

// Long bounds are this many times as long in a sanitized build.
#if defined(__SANITIZE_ADDRESS__)
constexpr qint64 slowdown = 3;
#else
constexpr qint64 slowdown = 1;
#endif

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
// later one gives up after a quarter of its bound, which leaves a healthy
// slow wait its time; short waits, which tests expect to run out, keep theirs.
TEST(RunLoopTest, AfterALongWaitRanOutLaterLongWaitsGiveUpAfterAShareOfTheirBound)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("ran-out"));
    EXPECT_EXIT(
        {
            platform::failLaterWaitsFastForTesting(flag);
            const qint64 shortBefore = waitedMs(300);
            const qint64 first = waitedMs(10000);
            const bool marked = QFile::exists(flag);
            const qint64 later = waitedMs(12000);
            QElapsedTimer clock;
            clock.start();
            const bool slowButHealthy = runMainLoopUntil([&] { return clock.elapsed() >= 2500; }, 12000);
            const qint64 shortAfter = waitedMs(300);
            std::fprintf(stderr, "waited %lld, %lld, %lld, %lld ms; marked %d, slow wait met %d\n", shortBefore, first,
                         later, shortAfter, marked, slowButHealthy);
            const bool fine = shortBefore >= 300 && first >= 10000 * slowdown && marked && later >= 3000 * slowdown
                && later < 6000 * slowdown && slowButHealthy && shortAfter >= 300;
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
                12000);
            const qint64 cut = clock.elapsed();
            const qint64 next = waitedMs(12000);
            std::fprintf(stderr, "cut after %lld ms, next after %lld ms\n", cut, next);
            dir.remove();
            std::_Exit(!met && markedMeanwhile && cut < 5000 * slowdown && next >= 2500 * slowdown
                               && next < 5000 * slowdown
                           ? 0
                           : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Runs side by side in one build folder each have their own flag: a process
// takes the name of the ctest above it, and a process outside any run none.
TEST(RunLoopTest, EachTestRunHasAFlagOfItsOwn)
{
    QTemporaryDir dir;
    const QString ctest = dir.filePath(QStringLiteral("ctest"));
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sh"), ctest));
    const QString base = dir.filePath(QStringLiteral("ran-out"));
    // Two "runs", each with a test process under it.
    std::vector<std::unique_ptr<QProcess>> runs;
    std::vector<qint64> children;
    for (int i = 0; i < 2; ++i) {
        auto run = std::make_unique<QProcess>();
        run->start(ctest, {QStringLiteral("-c"), QStringLiteral("sleep 30 & wait")});
        ASSERT_TRUE(run->waitForStarted());
        qint64 child = 0;
        ASSERT_TRUE(runMainLoopUntil([&] {
            QFile file(QStringLiteral("/proc/%1/task/%1/children").arg(run->processId()));
            child = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().split(' ').first().toLongLong() : 0;
            return child > 0;
        }, 10000));
        children.push_back(child);
        runs.push_back(std::move(run));
    }
    const QString first = platform::flagOfThisTestRun(base, children[0]);
    const QString second = platform::flagOfThisTestRun(base, children[1]);
    EXPECT_TRUE(first.startsWith(base + QStringLiteral("-%1-").arg(runs[0]->processId()))) << first.toStdString();
    EXPECT_TRUE(second.startsWith(base + QStringLiteral("-%1-").arg(runs[1]->processId()))) << second.toStdString();
    EXPECT_NE(first, second);
    // A "run" itself is no test process of its own run.
    EXPECT_EQ(platform::flagOfThisTestRun(base, runs[0]->processId()).isEmpty(),
              platform::flagOfThisTestRun(base, QCoreApplication::applicationPid()).isEmpty());
    EXPECT_TRUE(platform::flagOfThisTestRun(QString(), children[0]).isEmpty());
    for (const qint64 child : children)
        ::kill(pid_t(child), SIGKILL);
    for (auto& run : runs) {
        run->kill();
        run->waitForFinished();
    }
}
