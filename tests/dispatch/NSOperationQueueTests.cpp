/*
 * Tests NSOperationQueue: background queues run operations off the main thread and keep to their
 * concurrency limit, suspension, cancellation and dependencies across queues, while the main queue
 * starts operations only when the main run loop turns. Most tests add operations, block in
 * waitUntilAllOperationsAreFinished or waitUntilFinished, then check counters the blocks share
 * through atomics, a mutex-guarded log, or shared_ptr where the blocks may outlive the frame.
 * Tally records both run order and the peak number of its blocks running at once, which is how a
 * serial limit is told from a concurrent one. Tests that must show something did not happen sleep
 * 20 ms of real time first.
 */
#include <atomic>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "dispatch/DispatchTest.h"

namespace folivo::test {
namespace {

using NSOperationQueueTest = DispatchTest;

// Records into a shared log, under a lock, how many of its kind run at once.
struct Tally {
    // Guards order only; the counters below are atomics and need no lock.
    std::mutex mutex;
    std::vector<int> order;
    // Blocks of this Tally currently inside their body.
    std::atomic<int> inside{0};
    // Highest value inside ever reached; 1 means no two blocks overlapped.
    std::atomic<int> mostInside{0};

    // The returned lambda captures this, so the Tally must outlive every block; each test waits
    // for the queue before it leaves scope.
    std::function<void()> block(int id) {
        return [this, id] {
            const int now = ++inside;
            int most = mostInside.load();
            // Raises mostInside to now only if now is higher; a failed compare_exchange_weak
            // reloads most, so the loop ends once this thread stored its value or another stored a
            // higher one. Example: now 2, most 1 stores 2; now 1, most 2 never enters the loop.
            while (now > most && !mostInside.compare_exchange_weak(most, now)) {
            }
            // Widens the overlap window, so a queue letting two blocks in at once would push
            // mostInside above 1.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            {
                std::lock_guard lock(mutex);
                order.push_back(id);
            }
            --inside;
        };
    }
};

TEST_F(NSOperationQueueTest, AnAddedOperationRunsOffTheMainThreadAndLeavesTheQueue) {
    auto queue = NSOperationQueue::create();
    EXPECT_EQ(queue->maxConcurrentOperationCount(), NSOperationQueue::NSOperationQueueDefaultMaxConcurrentOperationCount);
    std::atomic<bool> offMain{false};
    auto op = NSBlockOperation::blockOperationWithBlock([&] { offMain = !isMainThread(); });
    queue->addOperation(op);
    // Waits for this one operation only; the count check below comes after the queue-wide wait
    // instead.
    op->waitUntilFinished();
    EXPECT_TRUE(offMain);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(queue->operationCount(), 0u);
    EXPECT_TRUE(queue->operations().empty());
}

TEST_F(NSOperationQueueTest, WithAMaximumOfOneOperationsRunOneAtATimeInOrder) {
    auto queue = NSOperationQueue::create();
    // One at a time, so start order is add order and no two overlap.
    queue->setMaxConcurrentOperationCount(1);
    EXPECT_EQ(queue->maxConcurrentOperationCount(), 1);
    Tally tally;
    for (int i = 0; i < 20; ++i) queue->addOperationWithBlock(tally.block(i));
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(tally.mostInside.load(), 1);
    ASSERT_EQ(tally.order.size(), 20u);
    // Each id lands in the slot of its add order: block 0 first, block 19 last.
    for (int i = 0; i < 20; ++i) EXPECT_EQ(tally.order[i], i);
}

TEST_F(NSOperationQueueTest, WithTheDefaultMaximumOperationsRunSideBySide) {
    auto queue = NSOperationQueue::create();
    // Held by shared_ptr so the blocks own the counters apart from this frame.
    auto arrived = std::make_shared<std::atomic<int>>(0);
    auto met = std::make_shared<std::atomic<int>>(0);
    for (int i = 0; i < 2; ++i)
        queue->addOperationWithBlock([arrived, met] {
            ++*arrived;
            // Each block spins up to 5 s for the other to arrive; met reaches 2 only when both ran
            // side by side. On a serial queue the first would time out and met would end at 1.
            if (awaitCount(*arrived, 2)) ++*met;
        });
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(met->load(), 2);
}

TEST_F(NSOperationQueueTest, ASuspendedQueueStartsNothingUntilResumed) {
    auto queue = NSOperationQueue::create();
    queue->setSuspended(true);
    EXPECT_TRUE(queue->isSuspended());
    std::atomic<int> ran{0};
    queue->addOperationWithBlock([&] { ++ran; });
    queue->addOperationWithBlock([&] { ++ran; });
    // Gives a worker time to start something, were suspension ignored.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ran.load(), 0);
    // Suspended operations still count as queued.
    EXPECT_EQ(queue->operationCount(), 2u);
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 2);
}

TEST_F(NSOperationQueueTest, AnOperationWaitsForADependencyOnAnotherQueue) {
    auto first = NSOperationQueue::create();
    auto second = NSOperationQueue::create();
    // With first suspended, dependency cannot run, so dependent on second must wait.
    first->setSuspended(true);
    std::vector<std::string> order;
    std::mutex mutex;
    auto log = [&](std::string what) {
        // order and mutex by reference, the label by value, since each call of log gets its own
        // what.
        return [&, what] {
            std::lock_guard lock(mutex);
            order.push_back(what);
        };
    };
    auto dependency = NSBlockOperation::blockOperationWithBlock(log("dependency"));
    auto dependent = NSBlockOperation::blockOperationWithBlock(log("dependent"));
    dependent->addDependency(dependency);
    second->addOperation(dependent);
    // Added after dependent, so the log order comes from the dependency, not from the order of
    // adding.
    first->addOperation(dependency);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(dependent->isFinished());
    first->setSuspended(false);
    // Waiting on second alone is enough: dependent cannot finish before dependency has.
    second->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(order, (std::vector<std::string>{"dependency", "dependent"}));
}

TEST_F(NSOperationQueueTest, ADependencyAddedWhileQueuedIsHonoured) {
    auto queue = NSOperationQueue::create();
    queue->setSuspended(true);
    // Never added to any queue; the test starts and completes it by hand.
    auto dependency = std::make_shared<AsyncOperation>();
    std::atomic<bool> ran{false};
    auto op = NSBlockOperation::blockOperationWithBlock([&] { ran = true; });
    queue->addOperation(op);
    // Added while op already sits in the queue, so the queue must check readiness again rather
    // than only at add time.
    op->addDependency(dependency);
    queue->setSuspended(false);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran);
    // start() sets executing; complete() finishes it and frees op.
    dependency->start();
    dependency->complete();
    op->waitUntilFinished();
    EXPECT_TRUE(ran);
}

TEST_F(NSOperationQueueTest, ACancelledOperationLeavesWithoutRunningEvenWhenItsDependenciesHaveNot) {
    auto queue = NSOperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    auto never = std::make_shared<AsyncOperation>();  // never added anywhere
    std::atomic<int> ran{0};
    auto blocked = NSBlockOperation::blockOperationWithBlock([&] { ++ran; });
    // never never finishes, so blocked can never become ready through it.
    blocked->addDependency(never);
    auto waiting = NSBlockOperation::blockOperationWithBlock([&] { ++ran; });
    queue->setSuspended(true);
    queue->addOperation(blocked);
    queue->addOperation(waiting);
    // Cancelled while the queue is suspended, so neither has started.
    queue->cancelAllOperations();
    EXPECT_TRUE(blocked->isCancelled());
    EXPECT_TRUE(waiting->isCancelled());
    // A cancelled operation counts as ready whatever its dependencies, so blocked leaves the queue
    // without running despite never.
    queue->setSuspended(false);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(blocked->isFinished());
    EXPECT_TRUE(waiting->isFinished());
}

TEST_F(NSOperationQueueTest, AConcurrentOperationHoldsItsPlaceUntilItFinishes) {
    auto queue = NSOperationQueue::create();
    queue->setMaxConcurrentOperationCount(1);
    auto upload = std::make_shared<AsyncOperation>();
    std::atomic<bool> nextRan{false};
    queue->addOperation(upload);
    queue->addOperationWithBlock([&] { nextRan = true; });
    // The upload starts on a worker; waitFor turns the main loop until its start() has set
    // executing.
    waitFor([&] { return upload->isExecuting(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // start() returned long ago, yet the executing concurrent operation still holds the only slot.
    EXPECT_FALSE(nextRan);
    EXPECT_EQ(queue->operationCount(), 2u);
    upload->complete();
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(nextRan);
    // The queue calls start() once only, even though the operation stayed unfinished for a while.
    EXPECT_EQ(upload->starts.load(), 1);
}

TEST_F(NSOperationQueueTest, WaitingOnTheMainThreadForAnOperationThatSyncsToTheMainQueue) {
    // A wait that blocked the main thread would never see the operation end.
    auto queue = NSOperationQueue::create();
    std::atomic<bool> mainPartOnMain{false};
    // Runs on a worker and blocks until the main queue runs the inner block.
    auto op = NSBlockOperation::blockOperationWithBlock([&] {
        dispatch_sync(dispatch_get_main_queue(), [&] { mainPartOnMain = isMainThread(); });
    });
    queue->addOperation(op);
    // Called on the main thread, so this wait must turn the main loop for the inner block to run.
    op->waitUntilFinished();
    EXPECT_TRUE(mainPartOnMain);

    // The same again, this time through the queue-wide wait.
    auto second = NSBlockOperation::blockOperationWithBlock([] { dispatch_sync(dispatch_get_main_queue(), [] {}); });
    queue->addOperation(second);
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_TRUE(second->isFinished());
}

TEST_F(NSOperationQueueTest, TheCompletionBlockHasRunWhenTheQueueIsEmpty) {
    auto queue = NSOperationQueue::create();
    std::atomic<int> completions{0};
    for (int i = 0; i < 10; ++i) {
        auto op = NSBlockOperation::blockOperationWithBlock([] {});
        // Captures completions by reference; the test expects all ten to have run once the
        // queue-wide wait returns.
        op->setCompletionBlock([&] { ++completions; });
        queue->addOperation(op);
    }
    queue->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(completions.load(), 10);
}

TEST_F(NSOperationQueueTest, AnOperationGoesIntoOneQueueOnceAndNeverWhenFinished) {
    auto queue = NSOperationQueue::create();
    auto other = NSOperationQueue::create();
    // Suspended so op stays queued and unfinished for the first three checks.
    queue->setSuspended(true);
    auto op = NSBlockOperation::blockOperationWithBlock([] {});
    queue->addOperation(op);
    EXPECT_THROW(queue->addOperation(op), std::invalid_argument);
    EXPECT_THROW(other->addOperation(op), std::invalid_argument);
    // Adding twice, to a second queue, or nothing at all each throws invalid_argument.
    EXPECT_THROW(queue->addOperation(nullptr), std::invalid_argument);
    queue->setSuspended(false);
    op->waitUntilFinished();
    // A finished operation cannot be added anywhere either.
    EXPECT_THROW(other->addOperation(op), std::invalid_argument);
}

TEST_F(NSOperationQueueTest, AQueueDroppedByItsCreatorStillRunsItsOperations) {
    // Shared so the blocks keep the counter after the queue's scope ends.
    auto ran = std::make_shared<std::atomic<int>>(0);
    auto last = NSBlockOperation::blockOperationWithBlock([ran] { ++*ran; });
    {
        auto queue = NSOperationQueue::create();
        queue->setMaxConcurrentOperationCount(1);
        for (int i = 0; i < 5; ++i) queue->addOperationWithBlock([ran] { ++*ran; });
        // With a limit of one and add order kept, last runs after the five blocks, so once it
        // finishes ran is 6.
        queue->addOperation(last);
    }
    last->waitUntilFinished();
    EXPECT_EQ(ran->load(), 6);
}

TEST_F(NSOperationQueueTest, ItKeepsItsName) {
    auto queue = NSOperationQueue::create();
    queue->setName("files");
    EXPECT_EQ(queue->name(), "files");
    // The main queue's name is fixed.
    EXPECT_EQ(NSOperationQueue::mainQueue()->name(), "NSOperationQueue Main Queue");
}

// ---------------------------------------------------------------------------------------------
// The main operation queue

TEST_F(NSOperationQueueTest, TheMainQueueStartsOperationsOnTheMainThreadWhenTheLoopTurns) {
    auto main = NSOperationQueue::mainQueue();
    // mainQueue() hands back the same queue each time.
    EXPECT_EQ(main, NSOperationQueue::mainQueue());
    EXPECT_EQ(main->maxConcurrentOperationCount(), 1);
    main->setMaxConcurrentOperationCount(4);
    // The main queue stays serial whatever limit is asked for.
    EXPECT_EQ(main->maxConcurrentOperationCount(), 1);

    std::atomic<bool> onMain{false};
    auto op = NSBlockOperation::blockOperationWithBlock([&] { onMain = isMainThread(); });
    main->addOperation(op);
    // Adding does not run it; the main queue starts operations only when the loop turns.
    EXPECT_FALSE(op->isFinished());
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(op->isFinished());
    EXPECT_TRUE(onMain);
    // Leaves the queue as it finishes.
    EXPECT_EQ(main->operationCount(), 0u);
}

TEST_F(NSOperationQueueTest, TheMainQueueRunsConcurrentOperationsOneAfterAnotherFromStartToFinish) {
    // Deliveries: each runs from its start until its connector reports, and the next waits.
    auto main = NSOperationQueue::mainQueue();
    auto first = std::make_shared<AsyncOperation>();
    auto second = std::make_shared<AsyncOperation>();
    main->addOperation(first);
    main->addOperation(second);
    // Starts first only; while first executes it holds the main queue's single slot, so second
    // waits.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(first->starts.load(), 1);
    EXPECT_TRUE(first->startedOnMain);
    EXPECT_EQ(second->starts.load(), 0);

    // Completes first on the main thread through the main queue, as a connector's reply would;
    // waitFor's loop turns deliver it and then start second.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT),
                   [first] { dispatch_async(dispatch_get_main_queue(), [first] { first->complete(); }); });
    waitFor([&] { return second->starts.load() == 1; });
    EXPECT_TRUE(first->isFinished());
    EXPECT_TRUE(second->startedOnMain);
    // Called directly on the main thread.
    second->complete();
    // Checked with no loop turn in between, so a finish is expected to leave the queue at once.
    EXPECT_EQ(main->operationCount(), 0u);
}

TEST_F(NSOperationQueueTest, WaitingForTheMainQueueOnTheMainThreadTurnsTheLoop) {
    auto main = NSOperationQueue::mainQueue();
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) main->addOperationWithBlock([&] { ++ran; });
    // On the main thread this wait has to turn the loop itself, or the three blocks would never
    // start.
    main->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(ran.load(), 3);
}

TEST_F(NSOperationQueueTest, ResettingTheRunLoopForgetsTheMainQueuesOperations) {
    auto main = NSOperationQueue::mainQueue();
    auto stuck = std::make_shared<AsyncOperation>();
    main->addOperation(stuck);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(stuck->starts.load(), 1);
    // Reset while stuck is still executing and would otherwise hold the slot for good.
    RunLoop::main().reset();
    EXPECT_EQ(main->operationCount(), 0u);
    // The queue is free again for the next test.
    bool ran = false;
    // Runs, showing the slot was freed by the reset.
    main->addOperationWithBlock([&] { ran = true; });
    RunLoop::main().runUntilIdle();
    EXPECT_TRUE(ran);
    // The forgotten operation may still end; nothing minds.
    stuck->complete();
}

}  // namespace
}  // namespace folivo::test
