/*
 * Drives the main and global dispatch queues, delayed and cancellable work items, and a Semaphore.
 * runMainLoopUntil pumps the main loop and returns false if its condition never holds. A test must
 * therefore keep pumping while other threads wait on work sent to the main queue.
 */
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Semaphore.h"

#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <vector>

using namespace platform;

TEST(DispatchQueueTest, MainQueueRunsInOrderAndAfterDelay)
{
    std::vector<int> order;
    QElapsedTimer timer;
    timer.start();
    qint64 delayedAt = -1;
    // The delayed block is queued first but must run last. The check allows 55 ms against the 60
    // ms delay for timer coarseness.
    DispatchQueue::main().asyncAfter(60, [&] { order.push_back(3); delayedAt = timer.elapsed(); });
    DispatchQueue::main().async([&] { order.push_back(1); });
    DispatchQueue::main().async([&] { order.push_back(2); });
    ASSERT_TRUE(runMainLoopUntil([&] { return order.size() == 3; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(delayedAt, 55);
}

TEST(DispatchQueueTest, CancelledWorkItemDoesNotRunAndReleasesCaptures)
{
    auto token = std::make_shared<int>(7);
    std::weak_ptr<int> weak = token;
    bool ran = false;
    auto item = std::make_shared<DispatchWorkItem>([token, &ran] { ran = true; });
    // After this reset, the item's capture holds the only reference, so weak expires only once the
    // item itself is released.
    token.reset();
    DispatchQueue::main().asyncAfter(20, item);
    item->cancel();
    bool later = false;
    // This 60 ms marker fires after the 20 ms slot, so ran is checked only after the cancelled
    // item would have run.
    DispatchQueue::main().asyncAfter(60, [&] { later = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return later; }));
    EXPECT_FALSE(ran);
    item.reset();
    EXPECT_TRUE(weak.expired());
}

TEST(DispatchQueueTest, BackgroundThreadWaitsForAReplyFromTheMainQueue)
{
    std::atomic<bool> done{false};
    std::atomic<bool> repliedOnMain{false};
    DispatchQueue::global(QoS::userInteractive).async([&] {
        EXPECT_FALSE(isMainThread());
        Semaphore semaphore;
        // The background thread blocks in wait until this main-queue block signals. That block
        // only runs because the test thread keeps pumping the main loop.
        DispatchQueue::main().async([&] {
            repliedOnMain = isMainThread();
            semaphore.signal();
        });
        semaphore.wait();
        done = true;
    });
    ASSERT_TRUE(runMainLoopUntil([&] { return done.load(); }));
    EXPECT_TRUE(repliedOnMain);
}

TEST(DispatchQueueTest, GlobalQueueDelayRunsOffTheMainThread)
{
    std::atomic<int> state{0};
    // A state of 1 means the block ran on the main thread and 2 means it ran off it; 0 means it
    // has not run yet.
    DispatchQueue::global().asyncAfter(10, [&] { state = isMainThread() ? 1 : 2; });
    ASSERT_TRUE(runMainLoopUntil([&] { return state.load() != 0; }));
    EXPECT_EQ(state.load(), 2);
}

TEST(SemaphoreTest, TimedWaitReportsTimeout)
{
    Semaphore semaphore;
    // With no signal pending, the wait gives up after 10 ms and returns false. One signal lets the
    // next wait succeed.
    EXPECT_FALSE(semaphore.wait(10));
    semaphore.signal();
    EXPECT_TRUE(semaphore.wait(10));
}
