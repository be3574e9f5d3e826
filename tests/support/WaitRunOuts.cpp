#include "support/WaitRunOuts.h"

#include "Platform/Foundation/RunLoop.h"
#include "support/SanitizedSlowdown.h"

#include <QCoreApplication>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <utility>

namespace testsupport {

namespace {

constexpr int faultOnlyBoundMs = 10000;
// One slow test costs only itself; a broken shared path makes several tests
// run out at once, and then the run's later waits are cut.
constexpr int testsRunOutBeforeCut = 3;
// After that a wait keeps this share of its bound: long enough for a healthy
// slow wait (a 3-s one of a 30-s bound), short against the bound.
constexpr int cutShare = 4;
constexpr int flagCheckMs = 100;

// Main thread only, as the waits themselves.
QString runFlagPath;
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

class LongWait : public platform::WaitEnd {
public:
    explicit LongWait(int timeoutMs)
        : timeoutMs_(int(std::min<qint64>(qint64(timeoutMs) * sanitizedSlowdown, std::numeric_limits<int>::max() - 1)))
        , cutBound_(timeoutMs_ / cutShare)
        , cut_(cutNow())
        , bound_(cut_ ? cutBound_ : timeoutMs_)
    {
    }

    bool reached(qint64 elapsedMs) override
    {
        if (!cut_ && elapsedMs - flagCheckedAt_ >= flagCheckMs) {
            flagCheckedAt_ = elapsedMs;
            if (cutNow()) {
                cut_ = true;
                bound_ = std::min<qint64>(bound_, std::max<qint64>(cutBound_, elapsedMs + cutBound_ / 4));
            }
        }
        return elapsedMs >= bound_;
    }

    void ranOut() override
    {
        if (cut_)
            std::fprintf(stderr, "A wait gave up after %lld ms: an earlier wait of %s ran out.\n",
                         static_cast<long long>(bound_),
                         ranOutHere.contains(currentTest) ? "this test" : "several tests of this run");
        else
            noteRunOut(timeoutMs_);
    }

private:
    const int timeoutMs_;
    const int cutBound_;
    bool cut_;
    qint64 bound_;
    qint64 flagCheckedAt_ = 0;
};

class WaitOwner : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo& test) override
    {
        currentTest = QString::fromUtf8(test.test_suite_name()) + u'.' + QString::fromUtf8(test.name());
    }
    void OnTestEnd(const ::testing::TestInfo&) override { currentTest.clear(); }
};

} // namespace

void failLaterWaitsFast(const QString& runFlag)
{
    runFlagPath = runFlag;
    // A wait without bound is the program's own, never a test's.
    platform::setWaitEndsForTesting([](int timeoutMs) -> std::unique_ptr<platform::WaitEnd> {
        if (timeoutMs < faultOnlyBoundMs || timeoutMs == std::numeric_limits<int>::max())
            return nullptr;
        return std::make_unique<LongWait>(timeoutMs);
    });
    static bool owned = false;
    if (!std::exchange(owned, true))
        ::testing::UnitTest::GetInstance()->listeners().Append(new WaitOwner);
}

void waitsNowBelongTo(const QString& test)
{
    currentTest = test;
}

} // namespace testsupport
