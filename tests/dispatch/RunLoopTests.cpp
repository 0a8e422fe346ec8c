/*
 * Tests the main RunLoop and DispatchClock: virtual time that moves only through advance() or
 * runFor stepping to each due time, the order of dispatch_after blocks, NSTimer firing, repeating,
 * invalidation and ownership, reset, runUntil timeouts, stop(), and the refusal to turn the loop
 * off the main thread. Most tests use the fixture's virtual time, so delays of seconds cost
 * nothing and firing times come out exact; the last two switch to the real clock to check waking
 * and firing in real time. secondsSince turns clock differences into double seconds for comparing.
 */
#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/DispatchTest.h"

namespace folivo::test {
namespace {

using RunLoopTest = DispatchTest;
using RealTimeRunLoopTest = RealTimeDispatchTest;

// Seconds of dispatch-clock time since `start`.
double secondsSince(DispatchClock::time_point start) {
    return std::chrono::duration<double>(DispatchClock::now() - start).count();
}

TEST_F(RunLoopTest, VirtualTimeMovesOnlyWhenTold) {
    EXPECT_TRUE(DispatchClock::isVirtual());
    const auto start = DispatchClock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Real sleep leaves virtual time untouched.
    EXPECT_EQ(DispatchClock::now(), start);
    DispatchClock::advance(2.5);
    EXPECT_DOUBLE_EQ(secondsSince(start), 2.5);
    // Switching on again keeps the virtual moment rather than jumping back to real time.
    DispatchClock::useVirtualTime();
    EXPECT_DOUBLE_EQ(secondsSince(start), 2.5);
    // A negative advance is ignored; the clock stays at 2.5.
    DispatchClock::advance(-1);
    EXPECT_DOUBLE_EQ(secondsSince(start), 2.5);
}

TEST_F(RunLoopTest, DispatchAfterFiresWhenTheClockReachesItsTime) {
    bool fired = false;
    dispatch_after(5, dispatch_get_main_queue(), [&] { fired = true; });
    // Stops 0.1 s short of the due time.
    RunLoop::main().runFor(4.9);
    EXPECT_FALSE(fired);
    // Brings the clock to exactly 5 s, which counts as due.
    RunLoop::main().runFor(0.1);
    EXPECT_TRUE(fired);
}

TEST_F(RunLoopTest, RunUntilIdleNeverMovesTheClock) {
    const auto start = DispatchClock::now();
    bool fired = false;
    dispatch_after(1, dispatch_get_main_queue(), [&] { fired = true; });
    // Returns how many items it ran; the 1 s block is not yet due, so 0.
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 0u);
    EXPECT_FALSE(fired);
    EXPECT_EQ(DispatchClock::now(), start);
    // Moving the clock by hand makes it due for the next turn.
    DispatchClock::advance(1);
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 1u);
    EXPECT_TRUE(fired);
}

TEST_F(RunLoopTest, DelayedBlocksRunByDueTimeThenInTheOrderTheyWereQueued) {
    std::vector<std::string> order;
    auto main = dispatch_get_main_queue();
    dispatch_after(2, main, [&] { order.push_back("b"); });
    dispatch_after(1, main, [&] { order.push_back("a"); });
    dispatch_after(2, main, [&] { order.push_back("c"); });
    dispatch_after(0, main, [&] { order.push_back("now"); });
    dispatch_after(-3, main, [&] { order.push_back("past"); });
    RunLoop::main().runFor(3);
    // past runs after now though its delay is smaller, so a delay of zero or less counts as due at
    // once and ties keep queue order; b and c, both at 2, do the same.
    EXPECT_EQ(order, (std::vector<std::string>{"now", "past", "a", "b", "c"}));
}

TEST_F(RunLoopTest, RunForStepsTheClockToEachDueTime) {
    const auto start = DispatchClock::now();
    std::vector<double> firedAt;
    auto main = dispatch_get_main_queue();
    dispatch_after(1, main, [&] {
        firedAt.push_back(secondsSince(start));
        // Queued while the loop runs, and still within the span.
        dispatch_after(1.5, main, [&] { firedAt.push_back(secondsSince(start)); });
    });
    dispatch_after(2, main, [&] { firedAt.push_back(secondsSince(start)); });
    // Trace: the 1 s block queues one at 1 + 1.5 = 2.5, the 2 s block fires at 2, and the clock
    // ends at 3.0, the end of the span.
    RunLoop::main().runFor(3);
    ASSERT_EQ(firedAt.size(), 3u);
    EXPECT_NEAR(firedAt[0], 1.0, 1e-6);
    EXPECT_NEAR(firedAt[1], 2.0, 1e-6);
    EXPECT_NEAR(firedAt[2], 2.5, 1e-6);
    EXPECT_NEAR(secondsSince(start), 3.0, 1e-6);
}

TEST_F(RunLoopTest, DispatchAfterOnAGlobalQueueRunsThereWhenDue) {
    std::atomic<bool> ran{false};
    std::atomic<bool> offMain{false};
    dispatch_after(1, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [&] {
        offMain = !isMainThread();
        ran = true;
    });
    // Only half-way to the due time, so nothing may reach the global queue.
    RunLoop::main().runFor(0.5);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(ran);
    // The clock reaches 1 s and the block goes to a worker; waitFor covers the time it takes to
    // run there.
    RunLoop::main().runFor(0.5);
    waitFor([&] { return ran.load(); });
    EXPECT_TRUE(offMain);
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceOnTheMainThreadAndInvalidatesItself) {
    int fires = 0;
    bool validInside = false;
    bool onMain = false;
    // false means fire once.
    auto timer = NSTimer::scheduledTimerWithTimeInterval(1.0, false, [&](NSTimer& t) {
        ++fires;
        validInside = t.isValid();
        onMain = isMainThread();
    });
    EXPECT_TRUE(timer->isValid());
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 1.0);
    // 0.01 s short of the interval.
    RunLoop::main().runFor(0.99);
    EXPECT_EQ(fires, 0);
    RunLoop::main().runFor(5);
    EXPECT_EQ(fires, 1);
    // Still valid while its own block runs; invalidated only after.
    EXPECT_TRUE(validInside);
    EXPECT_TRUE(onMain);
    EXPECT_FALSE(timer->isValid());
}

TEST_F(RunLoopTest, RepeatingTimerFiresEveryIntervalUntilInvalidated) {
    const auto start = DispatchClock::now();
    std::vector<double> firedAt;
    // The result is dropped: the run loop keeps the timer alive. It fires at 1, 2 and 3 and
    // invalidates itself in the third firing, so none follow within 10 s.
    NSTimer::scheduledTimerWithTimeInterval(1.0, true, [&](NSTimer& t) {
        firedAt.push_back(secondsSince(start));
        if (firedAt.size() == 3) t.invalidate();
    });
    RunLoop::main().runFor(10);
    ASSERT_EQ(firedAt.size(), 3u);
    EXPECT_NEAR(firedAt[0], 1.0, 1e-6);
    EXPECT_NEAR(firedAt[1], 2.0, 1e-6);
    EXPECT_NEAR(firedAt[2], 3.0, 1e-6);
}

TEST_F(RunLoopTest, ATimerInvalidatedBeforeItsTimeNeverFires) {
    int fires = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(1.0, true, [&](NSTimer&) { ++fires; });
    // Half-way, so it has not fired yet.
    RunLoop::main().runFor(0.5);
    timer->invalidate();
    EXPECT_FALSE(timer->isValid());
    RunLoop::main().runFor(5);
    EXPECT_EQ(fires, 0);
}

TEST_F(RunLoopTest, TheRunLoopKeepsAScheduledTimerAlive) {
    int fires = 0;
    // Only a weak reference here, so only the run loop holds the timer.
    std::weak_ptr<NSTimer> weak = NSTimer::scheduledTimerWithTimeInterval(1.0, false, [&](NSTimer&) { ++fires; });
    EXPECT_FALSE(weak.expired());
    RunLoop::main().runFor(1);
    EXPECT_EQ(fires, 1);
    // Once it has fired, nothing holds it.
    EXPECT_TRUE(weak.expired());
}

TEST_F(RunLoopTest, FiringARepeatingTimerByHandKeepsItsSchedule) {
    int fires = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(1.0, true, [&](NSTimer&) { ++fires; });
    RunLoop::main().runFor(0.5);
    // A firing by hand at 0.5 s does not shift the schedule.
    timer->fire();
    EXPECT_EQ(fires, 1);
    EXPECT_TRUE(timer->isValid());
    // Reaches 1.0 s, the original first due time, so the second firing comes from the schedule.
    RunLoop::main().runFor(0.5);
    EXPECT_EQ(fires, 2);
    timer->invalidate();
}

TEST_F(RunLoopTest, FiringAOneShotTimerByHandInvalidatesIt) {
    int fires = 0;
    auto timer = NSTimer::scheduledTimerWithTimeInterval(1.0, false, [&](NSTimer&) { ++fires; });
    // Firing a one-shot timer by hand uses it up: it is invalidated, skips its 1 s firing, and a
    // later fire() does nothing.
    timer->fire();
    EXPECT_FALSE(timer->isValid());
    RunLoop::main().runFor(2);
    EXPECT_EQ(fires, 1);
    timer->fire();
    EXPECT_EQ(fires, 1);
}

TEST_F(RunLoopTest, ANonPositiveIntervalBecomesATenthOfAMillisecond) {
    int fires = 0;
    // An interval of 0 becomes 0.0001 s, so the 0.01 s span below holds 0.01 / 0.0001 = 100
    // firings.
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0, true, [&](NSTimer&) { ++fires; });
    EXPECT_DOUBLE_EQ(timer->timeInterval(), 0.0001);
    RunLoop::main().runFor(0.01);
    EXPECT_EQ(fires, 100);
    timer->invalidate();
}

TEST_F(RunLoopTest, RunUntilIdleCountsMainBlocksAndTimerFirings) {
    auto main = dispatch_get_main_queue();
    for (int i = 0; i < 3; ++i) dispatch_async(main, [] {});
    NSTimer::scheduledTimerWithTimeInterval(1.0, false, [](NSTimer&) {});
    DispatchClock::advance(1);
    // Three queued blocks plus one due timer make 4; a second call finds nothing left.
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 4u);
    EXPECT_EQ(RunLoop::main().runUntilIdle(), 0u);
}

TEST_F(RunLoopTest, ATimerScheduledFromAnotherThreadFiresOnTheMainThread) {
    std::atomic<bool> scheduled{false};
    bool firedOnMain = false;
    std::shared_ptr<NSTimer> timer;
    std::thread other([&] {
        // Scheduled from a non-main thread; timer is written there and read only after join.
        timer = NSTimer::scheduledTimerWithTimeInterval(1.0, false, [&](NSTimer&) { firedOnMain = isMainThread(); });
        scheduled = true;
    });
    other.join();
    ASSERT_TRUE(scheduled);
    RunLoop::main().runFor(1);
    EXPECT_TRUE(firedOnMain);
}

TEST_F(RunLoopTest, ResetForgetsQueuedBlocksDelayedBlocksAndTimers) {
    int ran = 0;
    auto main = dispatch_get_main_queue();
    dispatch_async(main, [&] { ++ran; });
    dispatch_after(1, main, [&] { ++ran; });
    auto timer = NSTimer::scheduledTimerWithTimeInterval(1.0, true, [&](NSTimer&) { ++ran; });
    // Drops the queued block, the delayed block and the timer, and invalidates the timer.
    RunLoop::main().reset();
    EXPECT_FALSE(timer->isValid());
    RunLoop::main().runFor(5);
    EXPECT_EQ(ran, 0);
}

TEST_F(RunLoopTest, RunUntilReturnsOnceDoneOrFalseAfterTheTimeout) {
    bool flag = false;
    dispatch_async(dispatch_get_main_queue(), [&] { flag = true; });
    EXPECT_TRUE(RunLoop::main().runUntil([&] { return flag; }, 5));
    // Returns false once the timeout passes with done still false.
    EXPECT_FALSE(RunLoop::main().runUntil([] { return false; }, 0.02));
}

TEST_F(RunLoopTest, RunReturnsWhenStoppedFromABlockOrAnotherThread) {
    std::vector<int> order;
    auto main = dispatch_get_main_queue();
    dispatch_async(main, [&] { order.push_back(1); });
    // Stopping from a block ends run() after that block; the loop had nothing else queued.
    dispatch_async(main, [] { RunLoop::main().stop(); });
    RunLoop::main().run();
    EXPECT_EQ(order, std::vector<int>{1});

    // A stop from another thread must wake run() while the loop has nothing to do; the test passes
    // by returning.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        RunLoop::main().stop();
    });
    RunLoop::main().run();
}

TEST_F(RunLoopTest, OnlyTheMainThreadTurnsTheLoop) {
    std::atomic<int> refused{0};
    std::thread other([&] {
        try {
            RunLoop::main().runUntilIdle();
        } catch (const std::logic_error&) {
            ++refused;
        }
        try {
            RunLoop::main().runFor(1);
        } catch (const std::logic_error&) {
            ++refused;
        }
    });
    other.join();
    // Both calls throw logic_error when made off the main thread.
    EXPECT_EQ(refused.load(), 2);
}

TEST_F(RealTimeRunLoopTest, OnTheRealClockRunForFiresWhatFallsDueWithinItsSpan) {
    EXPECT_FALSE(DispatchClock::isVirtual());
    bool delayedRan = false;
    int fires = 0;
    dispatch_after(0.02, dispatch_get_main_queue(), [&] { delayedRan = true; });
    auto timer = NSTimer::scheduledTimerWithTimeInterval(0.03, true, [&](NSTimer&) { ++fires; });
    // 0.1 s of real time spans about three 0.03 s intervals, but only one firing is required,
    // since real scheduling varies.
    RunLoop::main().runFor(0.1);
    timer->invalidate();
    EXPECT_TRUE(delayedRan);
    EXPECT_GE(fires, 1);
}

TEST_F(RealTimeRunLoopTest, RunWakesForADelayedBlock) {
    // run() must sleep until the delayed block falls due and wake for it; the block then stops the
    // loop.
    dispatch_after(0.02, dispatch_get_main_queue(), [] { RunLoop::main().stop(); });
    RunLoop::main().run();
}

}  // namespace
}  // namespace folivo::test
