/*
 * Checks dispatch queues: the main queue, run by the test thread's run loop; shared concurrent
 * global queues per priority; created serial and concurrent queues; dispatch_sync, dispatch_once,
 * and the refusal of a null queue. Blocks on the main queue run only when RunLoop::main() turns.
 * So tests whose work on other threads passes through the main queue wait with waitFor. The
 * serial-queue tests check that blocks run one at a time, in each thread's order, and that
 * isCurrent holds only inside the queue's own blocks. They also check that a sync to the serial
 * queue already running the caller stops the process.
 */
#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dispatch/DispatchTest.h"

namespace folivo::test {
namespace {

using DispatchQueueTest = DispatchTest;

TEST_F(DispatchQueueTest, TheTestThreadIsTheMainThread) {
    EXPECT_TRUE(isMainThread());
    std::atomic<bool> done{false};
    std::atomic<bool> onMain{true};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [&] {
        onMain = isMainThread();
        done = true;
    });
    waitFor([&] { return done.load(); });
    EXPECT_FALSE(onMain);
}

TEST_F(DispatchQueueTest, MainQueueBlocksRunOnlyWhenTheLoopTurns) {
    bool ran = false;
    bool wasCurrent = false;
    auto main = dispatch_get_main_queue();
    dispatch_async(main, [&] {
        ran = true;
        wasCurrent = main->isCurrent();
    });
    EXPECT_FALSE(ran);
    // runUntilIdle returns the number of blocks it ran.
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 1u);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(main->isCurrent());
    EXPECT_TRUE(main->isSerial());
}

TEST_F(DispatchQueueTest, MainQueueRunsBlocksInOrderIncludingThoseTheyQueue) {
    std::vector<int> order;
    auto main = dispatch_get_main_queue();
    dispatch_async(main, [&] {
        order.push_back(1);
        dispatch_async(main, [&] { order.push_back(3); });
    });
    dispatch_async(main, [&] { order.push_back(2); });
    // The count of 3 includes the block queued from inside the first: the run also takes blocks
    // queued while it runs, and that block comes after block 2, which was queued earlier.
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 3u);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatchQueueTest, MainQueueSyncOnTheMainThreadRunsAtOnce) {
    bool ran = false;
    // Runs inline, since a wait for the main loop from the main thread could never end.
    dispatch_sync(dispatch_get_main_queue(), [&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST_F(DispatchQueueTest, MainQueueSyncFromAnotherThreadWaitsForTheLoop) {
    std::atomic<bool> ranOnMain{false};
    std::atomic<bool> returned{false};
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH), [&] {
        // Holds this worker until the main loop, turned by waitFor, runs the block.
        dispatch_sync(dispatch_get_main_queue(), [&] { ranOnMain = isMainThread(); });
        returned = true;
    });
    waitFor([&] { return returned.load(); });
    EXPECT_TRUE(ranOnMain);
}

TEST_F(DispatchQueueTest, GlobalQueuesAreSharedConcurrentQueuesByPriority) {
    auto high = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH);
    auto normal = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT);
    auto background = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_BACKGROUND);
    // The same priority gives back the same queue object.
    EXPECT_EQ(high, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH));
    EXPECT_NE(high, normal);
    EXPECT_NE(normal, background);
    EXPECT_NE(high->label(), background->label());
    EXPECT_FALSE(normal->isSerial());

    std::atomic<int> ran{0};
    for (const auto& queue : {high, normal, background}) {
        dispatch_async(queue, [&ran, queue] {
            // Counts only when the block runs on its own queue and off the main thread.
            if (queue->isCurrent() && !isMainThread()) ++ran;
        });
    }
    waitFor([&] { return ran.load() == 3; });
}

TEST_F(DispatchQueueTest, SerialQueueRunsOneBlockAtATimeInTheOrderEachThreadQueuedThem) {
    auto queue = dispatch_queue_create("test.serial");
    EXPECT_TRUE(queue->isSerial());
    EXPECT_EQ(queue->label(), "test.serial");

    constexpr int kThreads = 4;
    constexpr int kBlocksEach = 200;
    // Plain vectors suffice because only the serial queue's blocks write them, and the reads below
    // come after the dispatch_sync to that queue.
    std::vector<std::vector<int>> seen(kThreads);  // written only by the queue's blocks
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            for (int i = 0; i < kBlocksEach; ++i) {
                dispatch_async(queue, [&, t, i] {
                    // A value of inside above 1 means two of the queue's blocks were running at
                    // once.
                    if (++inside > 1) overlapped = true;
                    seen[t].push_back(i);
                    --inside;
                });
            }
        });
    }
    for (auto& producer : producers) producer.join();
    // An empty block used as a barrier: on a serial queue it returns only after every block queued
    // before it.
    dispatch_sync(queue, [] {});
    EXPECT_FALSE(overlapped);
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<size_t>(kBlocksEach));
        // Order across threads is not checked, only each producer's own order.
        for (int i = 0; i < kBlocksEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }
}

TEST_F(DispatchQueueTest, SerialQueueSyncRunsAfterWhatIsQueuedAndOnTheQueue) {
    auto queue = dispatch_queue_create("test.serial");
    std::atomic<bool> firstDone{false};
    dispatch_async(queue, [&] {
        // The sleep lets the sync arrive while this block is still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        firstDone = true;
    });
    bool sawFirstDone = false;
    bool wasCurrent = false;
    dispatch_sync(queue, [&] {
        sawFirstDone = firstDone;
        wasCurrent = queue->isCurrent();
    });
    EXPECT_TRUE(sawFirstDone);
    EXPECT_TRUE(wasCurrent);
    EXPECT_FALSE(queue->isCurrent());
}

TEST_F(DispatchQueueTest, SyncPassesTheBlocksExceptionToTheCaller) {
    auto serial = dispatch_queue_create("test.serial");
    EXPECT_THROW(dispatch_sync(serial, [] { throw std::runtime_error("boom"); }), std::runtime_error);
    // The queue goes on working.
    int value = 0;
    dispatch_sync(serial, [&] { value = 7; });
    EXPECT_EQ(value, 7);
    EXPECT_THROW(dispatch_sync(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                               [] { throw std::runtime_error("boom"); }),
                 std::runtime_error);
}

TEST_F(DispatchQueueTest, ConcurrentQueueRunsBlocksSideBySide) {
    auto queue = dispatch_queue_create("test.concurrent", DispatchQueueKind::Concurrent);
    EXPECT_FALSE(queue->isSerial());
    // Shared pointers keep the counters alive for the blocks, even if the blocks outlive this
    // frame.
    auto arrived = std::make_shared<std::atomic<int>>(0);
    auto bothMet = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 2; ++i) {
        dispatch_async(queue, [arrived, bothMet] {
            ++*arrived;
            // bothMet reaches 2 only if awaitCount returns true in each block, which the test
            // takes as both blocks being inside at the same time.
            if (awaitCount(*arrived, 2)) ++*bothMet;
        });
    }
    waitFor([&] { return bothMet->load() == 2; });
}

TEST_F(DispatchQueueTest, IsCurrentOnlyInsideTheQueuesOwnBlocks) {
    auto a = dispatch_queue_create("test.a");
    auto b = dispatch_queue_create("test.b");
    bool aInA = false, bInA = true, bInsideSyncToB = false;
    dispatch_sync(a, [&] {
        aInA = a->isCurrent();
        bInA = b->isCurrent();
        dispatch_sync(b, [&] { bInsideSyncToB = b->isCurrent(); });
    });
    EXPECT_TRUE(aInA);
    EXPECT_FALSE(bInA);
    EXPECT_TRUE(bInsideSyncToB);
    // Once the outer sync returns, the test thread is running on neither queue.
    EXPECT_FALSE(a->isCurrent());
}

TEST_F(DispatchQueueTest, SerialQueueDroppedByItsCreatorStillRunsWhatIsQueued) {
    std::atomic<int> ran{0};
    {
        auto queue = dispatch_queue_create("test.dropped");
        // The queue handle goes out of scope with blocks still queued, and they are still expected
        // to run. ran is captured by reference, and the waitFor below keeps it alive until all ten
        // have run.
        for (int i = 0; i < 10; ++i) dispatch_async(queue, [&] { ++ran; });
    }
    waitFor([&] { return ran.load() == 10; });
}

TEST_F(DispatchQueueTest, OnceRunsTheBlockOnceAcrossThreads) {
    dispatch_once_t once;
    std::atomic<int> runs{0};
    auto group = dispatch_group_create();
    for (int i = 0; i < 16; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                             [&] { dispatch_once(once, [&] { ++runs; }); });
    EXPECT_TRUE(dispatch_group_wait(group, 10));
    // A later call on the main thread is skipped too, so runs stays at 1.
    dispatch_once(once, [&] { ++runs; });
    EXPECT_EQ(runs.load(), 1);
}

TEST_F(DispatchQueueTest, ANullQueueIsRefused) {
    EXPECT_THROW(dispatch_async(nullptr, [] {}), std::invalid_argument);
    EXPECT_THROW(dispatch_sync(nullptr, [] {}), std::invalid_argument);
    EXPECT_THROW(dispatch_after(1, nullptr, [] {}), std::invalid_argument);
}

TEST_F(DispatchQueueTest, SyncOnTheSerialQueueOneIsRunningOnStopsTheProcess) {
    // The threadsafe style runs the death test in a fresh run of the test program, so threads left
    // by earlier tests take no part in it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The inner sync targets the serial queue that is already running the outer block, so it could
    // never start; the process is expected to stop with this message.
    EXPECT_DEATH(
        {
            auto queue = dispatch_queue_create("test.self");
            dispatch_sync(queue, [&] { dispatch_sync(queue, [] {}); });
        },
        "dispatch_sync called on serial queue 'test.self'");
}

}  // namespace
}  // namespace folivo::test
