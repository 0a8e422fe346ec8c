/*
 * Checks dispatch groups. wait returns true once every async block and every enter has been
 * matched by completion or a leave, and false when its timeout passes. notify queues its block on
 * the given queue once the group is empty, and a leave without an enter throws. Blocks notified on
 * the main queue run only when the main run loop turns, so the tests turn it with runUntilIdle or
 * waitFor.
 */
#include <atomic>
#include <stdexcept>
#include <thread>

#include "dispatch/DispatchTest.h"

namespace folivo::test {
namespace {

using DispatchGroupTest = DispatchTest;

TEST_F(DispatchGroupTest, WaitReturnsOnceEveryBlockOfTheGroupHasRun) {
    auto group = dispatch_group_create();
    std::atomic<int> ran{0};
    for (int i = 0; i < 20; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            ++ran;
        });
    // With no timeout, the wait lasts until all 20 sleeping blocks have finished.
    EXPECT_TRUE(dispatch_group_wait(group));
    EXPECT_EQ(ran.load(), 20);
}

TEST_F(DispatchGroupTest, WaitGivesUpAfterItsTimeout) {
    auto group = dispatch_group_create();
    dispatch_group_enter(group);
    // One enter is still open, so both waits fail, the zero timeout included.
    EXPECT_FALSE(dispatch_group_wait(group, 0.02));
    EXPECT_FALSE(dispatch_group_wait(group, 0));
    dispatch_group_leave(group);
    EXPECT_TRUE(dispatch_group_wait(group, 0));
}

TEST_F(DispatchGroupTest, WaitOffTheMainThreadTimesOutToo) {
    auto group = dispatch_group_create();
    dispatch_group_enter(group);
    std::atomic<int> result{-1};
    std::thread waiter([&] { result = dispatch_group_wait(group, 0.02) ? 1 : 0; });
    waiter.join();
    EXPECT_EQ(result.load(), 0);
    dispatch_group_leave(group);
}

TEST_F(DispatchGroupTest, NotifyRunsOnItsQueueWhenTheGroupEmpties) {
    auto group = dispatch_group_create();
    dispatch_group_enter(group);
    dispatch_group_enter(group);
    bool notified = false;
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] { notified = isMainThread(); });
    dispatch_group_leave(group);
    RunLoop::main().runUntilIdle();
    // One of the two enters is still open, so the notify block is not queued yet.
    EXPECT_FALSE(notified);
    dispatch_group_leave(group);
    // The group is now empty, but the notify block only runs when the main loop turns.
    EXPECT_FALSE(notified);
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(notified);
}

TEST_F(DispatchGroupTest, NotifyOnAnEmptyGroupIsQueuedAtOnce) {
    auto group = dispatch_group_create();
    int notified = 0;
    // On a group that was never entered, notify is expected to run at the next turn of the loop.
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] { ++notified; });
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(notified, 1);
}

TEST_F(DispatchGroupTest, NotifyWaitsForBlocksOnOtherQueues) {
    auto group = dispatch_group_create();
    std::atomic<int> ran{0};
    int seenByNotify = -1;
    for (int i = 0; i < 8; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH), [&] { ++ran; });
    bool notified = false;
    dispatch_group_notify(group, dispatch_get_main_queue(), [&] {
        seenByNotify = ran.load();
        notified = true;
    });
    // The notify block is on the main queue, so this relies on waitFor turning the main loop.
    waitFor([&] { return notified; });
    EXPECT_EQ(seenByNotify, 8);
}

TEST_F(DispatchGroupTest, AnUnbalancedLeaveIsRefused) {
    auto group = dispatch_group_create();
    EXPECT_THROW(dispatch_group_leave(group), std::logic_error);
}

TEST_F(DispatchGroupTest, WaitingOnTheMainThreadKeepsTheMainQueueTurning) {
    // The group's block needs the main queue: a wait that blocked the main thread would never end.
    auto group = dispatch_group_create();
    std::atomic<bool> mainPartRan{false};
    dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [&] {
        dispatch_sync(dispatch_get_main_queue(), [&] { mainPartRan = true; });
    });
    // The ten-second bound turns a hang into a failed expectation.
    EXPECT_TRUE(dispatch_group_wait(group, 10));
    EXPECT_TRUE(mainPartRan);
}

TEST_F(DispatchGroupTest, EnterAndLeaveFromDifferentThreads) {
    auto group = dispatch_group_create();
    for (int i = 0; i < 10; ++i) dispatch_group_enter(group);
    // Ten enters on the main thread, balanced by ten leaves from background threads.
    for (int i = 0; i < 10; ++i)
        dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND),
                       [group] { dispatch_group_leave(group); });
    EXPECT_TRUE(dispatch_group_wait(group, 10));
}

}  // namespace
}  // namespace folivo::test
