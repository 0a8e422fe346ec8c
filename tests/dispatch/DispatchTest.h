#pragma once
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Dispatch/NSOperation.h"

namespace folivo::test {

// Every dispatch test starts with an empty main run loop on virtual time, and leaves it empty.
class DispatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        DispatchClock::useVirtualTime();
    }
    void TearDown() override { RunLoop::main().reset(); }

    // Turns the main loop until `done`, failing the test after 10 s of real time.
    static void waitFor(const std::function<bool()>& done) {
        ASSERT_TRUE(RunLoop::main().runUntil(done, 10)) << "timed out";
    }
};

// The same on the real clock, for what only real time shows.
class RealTimeDispatchTest : public DispatchTest {
protected:
    void SetUp() override {
        DispatchTest::SetUp();
        DispatchClock::useRealTime();
    }
};

// Spins until `count` reaches `expected` or 5 s pass; true when it got there. For blocks that must
// meet each other, which only happens when they run side by side.
inline bool awaitCount(const std::atomic<int>& count, int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (count.load() < expected) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

// A concurrent operation that ends only when told, from wherever: the shape of an upload that
// waits for its connector's reply.
class AsyncOperation : public NSOperation {
public:
    bool isConcurrent() const override { return true; }
    void start() override {
        startedOnMain = isMainThread();
        ++starts;
        if (isCancelled()) {
            finish();
            return;
        }
        setExecuting(true);
    }
    void complete() { finish(); }

    std::atomic<int> starts{0};
    std::atomic<bool> startedOnMain{false};
};

}  // namespace folivo::test
