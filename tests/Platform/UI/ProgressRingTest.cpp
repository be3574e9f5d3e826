/*
 * Tests ProgressRing's animated value. startProgress moves the value to a target over a duration
 * in seconds on the main loop, then calls the completion. The cases check clamping to 0..100 and
 * that a new start replaces the running animation without ever calling the old completion. They
 * also check that the completion may release the ring's last owner and that a rendered ring fills
 * clockwise from the top.
 */
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/OffscreenRenderer.h"
#include "Platform/UI/ProgressRing.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

using namespace platform;

TEST(ProgressRingTest, AnimatesToItsTargetOverTheDurationThenCallsTheCompletion)
{
    ProgressRing ring;
    QElapsedTimer clock;
    clock.start();
    qint64 doneAfter = -1;
    std::vector<double> seen;
    // Animates to 100 over 0.2 s; the completion stores the elapsed milliseconds, and -1 means it
    // has not run.
    ring.startProgress(100, 0.2, [&] { doneAfter = clock.elapsed(); });
    EXPECT_TRUE(ring.isAnimating());
    ASSERT_TRUE(runMainLoopUntil([&] {
        seen.push_back(ring.value());
        return doneAfter >= 0;
    }));
    // Leaves 10 ms of slack below the 200 ms duration.
    EXPECT_GE(doneAfter, 190);
    EXPECT_DOUBLE_EQ(ring.value(), 100);
    // It passed through values on the way, never going back.
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](double v) { return v > 0 && v < 100; }));
    // One sample per loop turn; non-decreasing order shows the value never moved back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(ProgressRingTest, ANewAnimationReplacesTheRunningOneAndValuesStayInRange)
{
    ProgressRing ring;
    int first = 0, second = 0;
    ring.startProgress(80, 1.0, [&] { ++first; });
    // Replaces the first animation at once; 150 is clamped to 100 and only this completion may
    // fire.
    ring.startProgress(150, 0.05, [&] { ++second; });
    ASSERT_TRUE(runMainLoopUntil([&] { return second == 1; }));
    // The predicate is never true, so the loop keeps turning until the timeout of 50 ends, giving
    // the replaced completion time to fire if it were still pending.
    runMainLoopUntil([] { return false; }, 50);
    EXPECT_EQ(first, 0);
    EXPECT_DOUBLE_EQ(ring.value(), 100);

    int zero = 0;
    // -5 clamps to 0, and a zero duration still delivers its completion through the main loop.
    ring.startProgress(-5, 0, [&] { ++zero; });
    ASSERT_TRUE(runMainLoopUntil([&] { return zero == 1; }));
    EXPECT_DOUBLE_EQ(ring.value(), 0);
}

TEST(ProgressRingTest, CompletionMayDropTheRing)
{
    auto ring = std::make_shared<ProgressRing>();
    std::weak_ptr<ProgressRing> weak = ring;
    bool done = false;
    ring->startProgress(50, 0.02, [&] {
        // Drops the only owner from inside the completion; the second wait checks the ring is then
        // freed.
        ring.reset();
        done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }));
    EXPECT_TRUE(runMainLoopUntil([&] { return weak.expired(); }));
}

TEST(ProgressRingTest, ArcRunsClockwiseFromTheTop)
{
    auto ring = std::make_shared<ProgressRing>();
    ring->setFrame(Rect(0, 0, 100, 100));
    ring->setShowsValueLabel(false);
    ring->setRingColor(Color(1, 0, 0));
    ring->setTrackColor(Color(0, 0, 1));
    // 25 of 100 is a quarter, which should fill only the top-right quarter when the arc starts at
    // the top and runs clockwise.
    ring->setValue(25);
    const QImage image = OffscreenRenderer::render(*ring, 1);
    // The ring's middle line is 45 points from the centre.
    auto at = [&](int x, int y) { return image.pixelColor(x, y); };
    // (70,12) is 20 right of and 38 above the centre (50,50), about 43 points out, near the ring's
    // middle line in the top-right quarter.
    EXPECT_EQ(at(70, 12), QColor(255, 0, 0)) << "top right quarter is filled";
    EXPECT_EQ(at(30, 12), QColor(0, 0, 255)) << "top left quarter is track";
    EXPECT_EQ(at(50, 95), QColor(0, 0, 255)) << "bottom is track";
}
