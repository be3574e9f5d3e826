/*
 * Tests NotificationCenter. Observers are registered under an owner address and a name.
 * Posting-queue observers run inside post, while main-queue observers are queued to the main run
 * loop. removeObserver by owner also stops calls that are already queued or still pending within
 * the current post.
 */
#include "Platform/Foundation/DispatchQueue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/RunLoop.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(NotificationCenterTest, PostingThreadAndMainQueueObservers)
{
    NotificationCenter center;
    int a = 0, b = 0, other = 0;
    // These uninitialised ints serve only as distinct addresses that identify each observer's
    // owner.
    int ownerA, ownerB, ownerOther;
    center.addObserver(&ownerA, "Set", ObserverQueue::posting, [&](const Notification& n) {
        EXPECT_EQ(n.userInfo.value("consumer").toString(), "map");
        ++a;
    });
    center.addObserver(&ownerB, "Set", ObserverQueue::main, [&](const Notification&) { ++b; });
    center.addObserver(&ownerOther, "Other", ObserverQueue::posting, [&](const Notification&) { ++other; });
    // userInfo carries the key-value pairs given to post to every observer of that name.
    center.post("Set", {{"consumer", "map"}});
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0); // queued, not yet run
    ASSERT_TRUE(runMainLoopUntil([&] { return b == 1; }));
    // Only observers of the posted name are called.
    EXPECT_EQ(other, 0);
}

TEST(NotificationCenterTest, ObserverRemovedDuringPostIsNotCalledAfterwards)
{
    NotificationCenter center;
    int first = 0, second = 0, queued = 0;
    int ownerFirst, ownerSecond, ownerQueued;
    center.addObserver(&ownerFirst, "X", ObserverQueue::posting, [&](const Notification&) {
        ++first;
        // second is removed before it runs in this same post, so it is skipped.
        center.removeObserver(&ownerSecond);
        center.removeObserver(&ownerFirst); // removing itself is safe
    });
    center.addObserver(&ownerSecond, "X", ObserverQueue::posting, [&](const Notification&) { ++second; });
    center.addObserver(&ownerQueued, "X", ObserverQueue::main, [&](const Notification&) { ++queued; });
    center.post("X");
    // post has already queued the main-queue call, yet removing its owner before the call runs
    // must cancel it.
    center.removeObserver(&ownerQueued);
    bool flushed = false;
    DispatchQueue::main().async([&] { flushed = true; });
    ASSERT_TRUE(runMainLoopUntil([&] { return flushed; }));
    // With every observer removed, this second post reaches none of them.
    center.post("X");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(queued, 0);
}
