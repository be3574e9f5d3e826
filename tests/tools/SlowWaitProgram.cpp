#include "Platform/Foundation/RunLoop.h"
#include "support/SanitizedSlowdown.h"
#include "support/WaitRunOuts.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

// A test program whose first test waits out its bound, for the suite to run
// as a child: one slow wait costs only its own test. Its run's flag comes as
// PLAYER_TEST_RUN_FLAG itself.
namespace {

constexpr int boundMs = 10000;

// Its second wait is cut: the test has failed already.
TEST(SlowWait, RunsOut)
{
    EXPECT_TRUE(platform::runMainLoopUntil([] { return false; }, boundMs));
    EXPECT_TRUE(platform::runMainLoopUntil([] { return false; }, boundMs));
}

// Met after half its bound: a wait cut to a quarter would give up before.
TEST(SlowWait, IsMetLate)
{
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(platform::runMainLoopUntil([&] { return clock.elapsed() >= boundMs * testsupport::sanitizedSlowdown / 2; }, boundMs));
}

TEST(SlowWait, IsMetAtOnce)
{
    EXPECT_TRUE(platform::runMainLoopUntil([] { return true; }, boundMs));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::failLaterWaitsFast(qEnvironmentVariable("PLAYER_TEST_RUN_FLAG"));
    return RUN_ALL_TESTS();
}
