#include "Platform/Foundation/RunLoop.h"
#include "support/SanitizedSlowdown.h"
#include "support/TestRunFlag.h"
#include "support/WaitRunOuts.h"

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
constexpr qint64 slowdown = testsupport::sanitizedSlowdown;

// How long a wait for what never comes takes.
qint64 waitedMs(int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    if (runMainLoopUntil([] { return false; }, boundMs))
        return -1;
    return clock.elapsed();
}

// Whether a wait of `boundMs` is met by a condition that comes after `metAtMs`:
// a wait cut to a quarter of its bound gives up before.
bool metAfter(qint64 metAtMs, int boundMs)
{
    QElapsedTimer clock;
    clock.start();
    return runMainLoopUntil([&] { return clock.elapsed() >= metAtMs; }, boundMs);
}

void markRunOut(const QString& flag, const QByteArray& test)
{
    QFile file(flag);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    file.write(test + '\n');
}

} // namespace

// In its own process, as the run-outs last for the whole test program. Two
// tests of the run ran out elsewhere: a third one's wait still waits its whole
// bound and marks the run; then a later test's long wait gives up after a
// quarter of its bound, which leaves a healthy slow wait its time; short waits,
// which tests expect to run out, keep theirs.
TEST(RunLoopTest, OnceSeveralTestsOfARunRanOutLaterLongWaitsGiveUpAfterAShareOfTheirBound)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("ran-out"));
    EXPECT_EXIT(
        {
            testsupport::failLaterWaitsFast(flag);
            markRunOut(flag, "Other.First");
            markRunOut(flag, "Other.Second");
            testsupport::waitsNowBelongTo(QStringLiteral("This.Third"));
            const qint64 shortBefore = waitedMs(300);
            const qint64 third = waitedMs(10000);
            QFile file(flag);
            const bool marked = file.open(QIODevice::ReadOnly) && file.readAll().contains("This.Third\n");
            testsupport::waitsNowBelongTo(QStringLiteral("This.Fourth"));
            const bool lateMet = metAfter(6000 * slowdown, 12000);
            const bool slowButHealthy = metAfter(1500 * slowdown, 12000);
            const qint64 shortAfter = waitedMs(300);
            std::fprintf(stderr, "waited %lld, %lld, %lld ms; marked %d, late wait met %d, slow wait met %d\n",
                         shortBefore, third, shortAfter, marked, lateMet, slowButHealthy);
            const bool fine = shortBefore >= 300 && third >= 10000 * slowdown && marked && !lateMet && slowButHealthy
                && shortAfter >= 300;
            dir.remove();
            std::_Exit(fine ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Other processes of the same run whose tests ran out cut this one's long
// waits, also one already waiting.
TEST(RunLoopTest, RunOutsInOtherProcessesOfTheRunCutLongWaits)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("ran-out"));
    EXPECT_EXIT(
        {
            testsupport::failLaterWaitsFast(flag);
            QElapsedTimer clock;
            clock.start();
            bool markedMeanwhile = false;
            const bool met = runMainLoopUntil(
                [&] {
                    if (!markedMeanwhile && clock.elapsed() >= 200) {
                        QFile file(flag);
                        markedMeanwhile = file.open(QIODevice::WriteOnly) && file.write("A.a\nB.b\nC.c\n") > 0;
                    }
                    return clock.elapsed() >= 8000 * slowdown;
                },
                12000);
            const bool nextMet = metAfter(6000 * slowdown, 12000);
            std::fprintf(stderr, "met %d, next met %d\n", met, nextMet);
            dir.remove();
            std::_Exit(!met && markedMeanwhile && !nextMet ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A test program whose first test waits out its bound: that test fails, and
// so do its own later waits at once; the program's other tests pass, those of
// a second program of the same run too, a wait met late among them.
TEST(RunLoopTest, AWaitThatRanOutFailsItsOwnTestOnly)
{
    QTemporaryDir dir;
    const QString flag = dir.filePath(QStringLiteral("ran-out"));
    const auto run = [&](const QString& filter) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PLAYER_TEST_RUN_FLAG"), flag);
        program.setProcessEnvironment(environment);
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(QStringLiteral(SLOW_WAIT_PROGRAM), {QStringLiteral("--gtest_filter=") + filter});
        EXPECT_TRUE(program.waitForFinished(300000));
        return std::pair{program.exitCode(), QString::fromUtf8(program.readAll())};
    };
    const auto [failed, output] = run(QStringLiteral("SlowWait.*"));
    EXPECT_EQ(failed, 1);
    EXPECT_TRUE(output.contains(QStringLiteral("[  FAILED  ] SlowWait.RunsOut (")) &&
                output.contains(QStringLiteral("an earlier wait of this test ran out"))
                && output.contains(QStringLiteral("[       OK ] SlowWait.IsMetLate"))
                && output.contains(QStringLiteral("[       OK ] SlowWait.IsMetAtOnce"))
                && output.contains(QStringLiteral("1 FAILED TEST")))
        << output.toStdString();
    QFile file(flag);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("SlowWait.RunsOut\n"));
    const auto [second, secondOutput] = run(QStringLiteral("SlowWait.IsMet*"));
    EXPECT_EQ(second, 0) << secondOutput.toStdString();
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
    const QString first = testsupport::flagOfThisTestRun(base, children[0]);
    const QString second = testsupport::flagOfThisTestRun(base, children[1]);
    EXPECT_TRUE(first.startsWith(base + QStringLiteral("-%1-").arg(runs[0]->processId()))) << first.toStdString();
    EXPECT_TRUE(second.startsWith(base + QStringLiteral("-%1-").arg(runs[1]->processId()))) << second.toStdString();
    EXPECT_NE(first, second);
    // A "run" itself is no test process of its own run.
    EXPECT_EQ(testsupport::flagOfThisTestRun(base, runs[0]->processId()).isEmpty(),
              testsupport::flagOfThisTestRun(base, QCoreApplication::applicationPid()).isEmpty());
    EXPECT_TRUE(testsupport::flagOfThisTestRun(QString(), children[0]).isEmpty());
    for (const qint64 child : children)
        ::kill(pid_t(child), SIGKILL);
    for (auto& run : runs) {
        run->kill();
        run->waitForFinished();
    }
}
