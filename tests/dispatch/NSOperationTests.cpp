/*
 * Tests the NSOperation lifecycle by calling start() directly on the test thread, with no queue:
 * the ready, executing and finished flags, cancellation, the completion block, dependencies,
 * waiting, and NSBlockOperation's list of blocks. RecordingOperation snapshots its own flags from
 * inside main() so the test can see the state while work runs, and ThrowingOperation shows that a
 * failing main() still finishes. AsyncOperation from the shared header stands for work that ends
 * later, from another thread or through the main queue.
 */
#include "Dispatch/NSOperation.h"

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dispatch/DispatchTest.h"

namespace folivo::test {
namespace {

using NSOperationTest = DispatchTest;

// Counts runs of main() and records the flags seen inside it.
class RecordingOperation : public NSOperation {
public:
    void main() override {
        ++runs;
        executingInside = isExecuting();
        finishedInside = isFinished();
    }
    std::atomic<int> runs{0};
    // Starts opposite to the expected value, so the check passes only if main() overwrote it.
    bool executingInside = false;
    // Likewise starts true so only a real run can make it false.
    bool finishedInside = true;
};

class ThrowingOperation : public NSOperation {
public:
    // Its exception must not keep the operation from finishing.
    void main() override { throw std::runtime_error("main failed"); }
};

TEST_F(NSOperationTest, APlainOperationRunsMainAndThenIsFinished) {
    auto op = std::make_shared<RecordingOperation>();
    EXPECT_TRUE(op->isReady());
    EXPECT_FALSE(op->isExecuting());
    EXPECT_FALSE(op->isFinished());
    EXPECT_FALSE(op->isConcurrent());
    // A non-concurrent operation runs main() on this thread within start(), so runs is 1 straight
    // after.
    op->start();
    EXPECT_EQ(op->runs.load(), 1);
    EXPECT_TRUE(op->executingInside);
    EXPECT_FALSE(op->finishedInside);
    EXPECT_FALSE(op->isExecuting());
    EXPECT_TRUE(op->isFinished());
    // A second start does nothing.
    op->start();
    EXPECT_EQ(op->runs.load(), 1);
}

TEST_F(NSOperationTest, ACancelledOperationFinishesWithoutDoingItsWork) {
    auto op = std::make_shared<RecordingOperation>();
    op->cancel();
    EXPECT_TRUE(op->isCancelled());
    // Cancelled first, so start() finishes the operation without calling main().
    op->start();
    EXPECT_EQ(op->runs.load(), 0);
    EXPECT_TRUE(op->isFinished());
}

TEST_F(NSOperationTest, CancellingAFinishedOperationChangesNothing) {
    auto op = std::make_shared<RecordingOperation>();
    op->start();
    op->cancel();
    // Cancel on a finished operation is ignored, so isCancelled stays false.
    EXPECT_FALSE(op->isCancelled());
    EXPECT_TRUE(op->isFinished());
}

TEST_F(NSOperationTest, TheCompletionBlockRunsOnceAfterFinishingOnTheFinishingThread) {
    auto op = std::make_shared<AsyncOperation>();
    std::atomic<int> completions{0};
    std::atomic<bool> finishedWhenCalled{false};
    // Written on the other thread and read only after join.
    std::thread::id completionThread;
    op->setCompletionBlock([&] {
        ++completions;
        finishedWhenCalled = op->isFinished();
        completionThread = std::this_thread::get_id();
    });
    op->start();
    EXPECT_TRUE(op->isExecuting());
    std::thread::id finisher;
    std::thread other([&] {
        finisher = std::this_thread::get_id();
        op->complete();
        // The second complete() finds the operation already finished and must not run the block
        // again.
        op->complete();
    });
    other.join();
    EXPECT_EQ(completions.load(), 1);
    EXPECT_TRUE(finishedWhenCalled);
    // The completion block runs on the thread that called complete(), not on the main thread.
    EXPECT_EQ(completionThread, finisher);
    EXPECT_FALSE(op->isExecuting());
}

TEST_F(NSOperationTest, AnOperationIsReadyOnlyOnceItsDependenciesHaveFinished) {
    auto first = std::make_shared<RecordingOperation>();
    auto second = std::make_shared<RecordingOperation>();
    auto op = std::make_shared<RecordingOperation>();
    op->addDependency(first);
    op->addDependency(second);
    EXPECT_FALSE(op->isReady());
    // Starting an operation that is not ready throws logic_error without calling main().
    EXPECT_THROW(op->start(), std::logic_error);
    EXPECT_EQ(op->runs.load(), 0);
    // A plain operation finishes within its own start(), which satisfies one of two dependencies.
    first->start();
    EXPECT_FALSE(op->isReady());
    second->start();
    EXPECT_TRUE(op->isReady());
    op->start();
    EXPECT_EQ(op->runs.load(), 1);
}

TEST_F(NSOperationTest, ACancelledOperationIsReadyWhateverItsDependencies) {
    auto dependency = std::make_shared<RecordingOperation>();
    auto op = std::make_shared<RecordingOperation>();
    op->addDependency(dependency);
    op->cancel();
    // Cancel makes it ready even with its dependency unfinished.
    EXPECT_TRUE(op->isReady());
}

TEST_F(NSOperationTest, ADependencyThatNoLongerExistsHoldsNothingBack) {
    auto op = std::make_shared<RecordingOperation>();
    // The temporary is the only owner, so it is gone once the statement ends; the missing
    // dependency no longer blocks readiness.
    op->addDependency(std::make_shared<RecordingOperation>());
    EXPECT_TRUE(op->isReady());
}

TEST_F(NSOperationTest, AnOperationCannotDependOnItselfOrOnNothing) {
    auto op = std::make_shared<RecordingOperation>();
    EXPECT_THROW(op->addDependency(op), std::invalid_argument);
    EXPECT_THROW(op->addDependency(nullptr), std::invalid_argument);
}

TEST_F(NSOperationTest, AnOperationWhoseMainThrowsIsStillFinished) {
    auto op = std::make_shared<ThrowingOperation>();
    bool completed = false;
    op->setCompletionBlock([&] { completed = true; });
    // The exception leaves start(), yet the operation is finished and its completion block has
    // run.
    EXPECT_THROW(op->start(), std::runtime_error);
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(completed);
}

TEST_F(NSOperationTest, WaitUntilFinishedOffTheMainThread) {
    auto op = std::make_shared<AsyncOperation>();
    op->start();
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        op->waitUntilFinished();
        waited = op->isFinished();
    });
    // 10 ms for the waiter to show it is still blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(waited);
    op->complete();
    waiter.join();
    EXPECT_TRUE(waited);
}

TEST_F(NSOperationTest, WaitUntilFinishedOnTheMainThreadKeepsTheMainQueueTurning) {
    auto op = std::make_shared<AsyncOperation>();
    op->start();
    // The operation's end comes through the main queue, as a connector's reply does.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [op] {
        dispatch_async(dispatch_get_main_queue(), [op] { op->complete(); });
    });
    // On the main thread this wait turns the main loop, which is the only way the queued
    // complete() can run.
    op->waitUntilFinished();
    EXPECT_TRUE(op->isFinished());
}

TEST_F(NSOperationTest, ABlockOperationRunsEveryBlockInOrder) {
    std::vector<int> order;
    auto op = NSBlockOperation::blockOperationWithBlock([&] { order.push_back(1); });
    op->addExecutionBlock([&] { order.push_back(2); });
    op->addExecutionBlock([&] { order.push_back(3); });
    op->setName("blocks");
    EXPECT_EQ(op->name(), "blocks");
    op->start();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    // Adding a block after the operation has run throws logic_error.
    EXPECT_THROW(op->addExecutionBlock([] {}), std::logic_error);
}

}  // namespace
}  // namespace folivo::test
