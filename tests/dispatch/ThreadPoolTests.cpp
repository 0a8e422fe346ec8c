// Work that waits for work queued after it on the same pool must not deadlock, however few cores.

#include <atomic>
#include <future>
#include <memory>

#include "dispatch/DispatchTest.h"

namespace folivo::test {
namespace {

using ThreadPoolTest = DispatchTest;

// Each test blocks this many pool blocks at once behind work queued after them, so that work runs
// only if the pool keeps starting new blocks while earlier ones wait.
constexpr int kMoreBlocksThanCores = 48;

TEST_F(ThreadPoolTest, BlocksWaitingOnAGroupDoNotStarveTheBlockThatEmptiesIt) {
    auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT);
    auto gate = dispatch_group_create();
    dispatch_group_enter(gate);
    auto finished = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kMoreBlocksThanCores; ++i) {
        dispatch_async(global, [gate, finished] {
            // Counts only when the group emptied within 20 s, not when the wait timed out.
            if (dispatch_group_wait(gate, 20)) ++*finished;
        });
    }
    // Queued after all waiters; the only block that can release them.
    dispatch_async(global, [gate] { dispatch_group_leave(gate); });
    waitFor([&] { return finished->load() == kMoreBlocksThanCores; });
}

TEST_F(ThreadPoolTest, BlocksWaitingOnSomethingOfTheirOwnStillLetLaterWorkRun) {
    auto global = dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH);
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto finished = std::make_shared<std::atomic<int>>(0);
    constexpr int kBlocked = 12;
    for (int i = 0; i < kBlocked; ++i) {
        dispatch_async(global, [released, finished] {
            // Counts only when the promise was set within 20 s.
            if (released.wait_for(std::chrono::seconds(20)) == std::future_status::ready) ++*finished;
        });
    }
    // Queued last; sets the promise every waiting block needs.
    dispatch_async(global, [release] { release->set_value(); });
    waitFor([&] { return finished->load() == kBlocked; });
}

TEST_F(ThreadPoolTest, BlocksSyncingOntoASerialQueueAllGetThrough) {
    auto serial = dispatch_queue_create("test.pool.serial");
    auto group = dispatch_group_create();
    // A plain int is enough: it is touched only inside serial-queue blocks, which run one at a
    // time, and read after the group wait.
    auto count = std::make_shared<int>(0);
    for (int i = 0; i < kMoreBlocksThanCores; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                             [serial, count] { dispatch_sync(serial, [count] { ++*count; }); });
    // True once all 48 blocks left the group within 20 s.
    EXPECT_TRUE(dispatch_group_wait(group, 20));
    EXPECT_EQ(*count, kMoreBlocksThanCores);
}

TEST_F(ThreadPoolTest, BlocksWaitingForOperationsOnAnotherQueueAllGetThrough) {
    // As a file builder does: a global-queue block queues an operation and waits for it.
    auto files = NSOperationQueue::create();
    auto group = dispatch_group_create();
    auto built = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < kMoreBlocksThanCores; ++i)
        dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [files, built] {
            auto op = NSBlockOperation::blockOperationWithBlock([built] { ++*built; });
            files->addOperation(op);
            // Blocks a pool thread until an operation on the other queue runs, which needs another
            // worker.
            op->waitUntilFinished();
        });
    EXPECT_TRUE(dispatch_group_wait(group, 20));
    EXPECT_EQ(built->load(), kMoreBlocksThanCores);
}

}  // namespace
}  // namespace folivo::test
