/*
 * Checks that a motion manager started with a handler and an operation queue delivers the shared
 * accelerometer source's current reading once per update interval, on that queue, and stops on
 * request or when the manager is destroyed. Each test drives time through the main run loop's
 * virtual clock, so the interval arithmetic is exact. The fixture's handler appends every reading
 * to readings_, which is never cleared within a test. So runFor returns the running total, not
 * just what that one call delivered.
 */
#include <atomic>
#include <cmath>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "CoreMotion/CMAccelerometerSource.h"
#include "CoreMotion/CMMotionManager.h"
#include "Dispatch/Dispatch.h"

namespace {

// Virtual time, an upright device and an empty main loop for every test.
class MotionManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        DispatchClock::useVirtualTime();
        CMAccelerometerSource::sharedSource().reset();
        // One operation at a time keeps handler calls in delivery order, so readings_[3] is the
        // fourth reading delivered.
        queue_->setMaxConcurrentOperationCount(1);
    }
    void TearDown() override {
        // Waits before resetting, so no handler still on the queue runs against a reset source or
        // a fixture being torn down.
        queue_->waitUntilAllOperationsAreFinished();
        RunLoop::main().reset();
        CMAccelerometerSource::sharedSource().reset();
    }

    // Starts `manager` recording every reading it delivers, with the queue it arrived on.
    void startRecording(CMMotionManager& manager) {
        manager.startAccelerometerUpdatesToQueueWithHandler(
            queue_, [this](const std::shared_ptr<CMAccelerometerData>& data, const NSError* error) {
                std::lock_guard lock(mutex_);
                readings_.push_back(data->acceleration());
                errorsSeen_ += error != nullptr;
                // Stays false for the rest of the test once any reading arrives on the main
                // thread.
                onOwnQueue_ = onOwnQueue_ && !isMainThread();
            });
    }
    // Moves the virtual clock and waits for what it delivered.
    std::vector<CMAcceleration> runFor(double seconds) {
        RunLoop::main().runFor(seconds);
        // Turning the clock only queues deliveries on queue_; waiting here makes the copy below
        // include them.
        queue_->waitUntilAllOperationsAreFinished();
        std::lock_guard lock(mutex_);
        return readings_;
    }

    std::shared_ptr<NSOperationQueue> queue_ = NSOperationQueue::create();
    std::mutex mutex_;
    std::vector<CMAcceleration> readings_;
    int errorsSeen_ = 0;
    bool onOwnQueue_ = true;
};

TEST_F(MotionManagerTest, DeliversTheSourcesReadingEveryIntervalOnTheGivenQueue) {
    CMMotionManager manager;
    EXPECT_TRUE(manager.isAccelerometerAvailable());
    EXPECT_EQ(manager.accelerometerData(), nullptr);
    manager.setAccelerometerUpdateInterval(0.1);
    startRecording(manager);
    EXPECT_TRUE(manager.isAccelerometerActive());

    EXPECT_TRUE(runFor(0.05).empty()) << "the first reading comes after one interval";
    // The clock now stands at 0.30 s in all, so readings arrive at 0.1, 0.2 and 0.3.
    auto readings = runFor(0.25);
    ASSERT_EQ(readings.size(), 3u);
    EXPECT_EQ(readings[0].y, -1) << "upright by default";

    CMAccelerometerSource::sharedSource().setReading(0.75, 0.25, -0.5);
    // At 0.4 s the fourth reading carries the values just set.
    readings = runFor(0.1);
    ASSERT_EQ(readings.size(), 4u);
    EXPECT_EQ(readings[3].x, 0.75);
    EXPECT_EQ(readings[3].y, 0.25);
    EXPECT_EQ(readings[3].z, -0.5);
    ASSERT_NE(manager.accelerometerData(), nullptr);
    EXPECT_EQ(manager.accelerometerData()->acceleration().x, 0.75);
    EXPECT_EQ(errorsSeen_, 0);
    EXPECT_TRUE(onOwnQueue_);

    manager.stopAccelerometerUpdates();
    EXPECT_FALSE(manager.isAccelerometerActive());
    EXPECT_EQ(runFor(1).size(), 4u);
    EXPECT_EQ(manager.accelerometerData()->acceleration().x, 0.75) << "the last reading stays";
}

TEST_F(MotionManagerTest, IntervalChangesApplyAtOnceAndAreKeptAboveTheHardwareRate) {
    CMMotionManager manager;
    manager.setAccelerometerUpdateInterval(0.5);
    startRecording(manager);
    // At a 0.5 s interval, one second gives readings at 0.5 and 1.0.
    EXPECT_EQ(runFor(1).size(), 2u);
    manager.setAccelerometerUpdateInterval(0.25);
    // Four more at the new 0.25 s interval, 2 + 4 = 6.
    EXPECT_EQ(runFor(1).size(), 6u);

    // Zero, a negative value and NaN are each expected to be raised to the minimum.
    for (double interval : {0.0, -1.0, std::nan("")}) {
        manager.setAccelerometerUpdateInterval(interval);
        EXPECT_EQ(manager.accelerometerUpdateInterval(), CMMotionManager::kMinimumUpdateInterval);
    }
    // Ten more readings within 0.1 s at the minimum interval, 6 + 10 = 16.
    EXPECT_EQ(runFor(0.1).size(), 16u);
}

TEST_F(MotionManagerTest, NothingIsDeliveredWithoutAnAccelerometerOrAfterTheManagerIsGone) {
    {
        CMMotionManager manager;
        startRecording(manager);
        // Availability is switched off after updates started; delivery is expected to stop and
        // then resume once it is back.
        CMAccelerometerSource::sharedSource().setAvailable(false);
        EXPECT_FALSE(manager.isAccelerometerAvailable());
        EXPECT_TRUE(runFor(1).empty());
        CMAccelerometerSource::sharedSource().setAvailable(true);
        EXPECT_EQ(runFor(0.1).size(), 1u);
    }
    // The total stays at 1 because readings_ is cumulative: nothing arrives once the manager is
    // destroyed.
    EXPECT_EQ(runFor(1).size(), 1u);
}

}  // namespace
