/*
 * Drives the orientation finder on virtual time with a scripted accelerometer and checks the
 * orientation it settles on, how it tells its delegate and what it logs. Each reading is fed by
 * setting the shared source, running the main loop for one update interval and then waiting on the
 * finder's update queue, so delegate calls and the new orientation have landed before the
 * assertions. Log lines are collected in a sink so that only change messages can be picked out. A
 * parameterised table walks sequences of readings through the smoothing and the 0.5 threshold.
 */
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CoreMotion/CMAccelerometerSource.h"
#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "capture/TQOrientationFinder.h"
#include "support/CollectingSink.h"

namespace {

// Delegate calls arrive from the finder's update queue, so every access to the record is taken
// under the mutex.
class RecordingOrientationDelegate : public TQOrientationFinderDelegate {
public:
    void orientationFinderOrientationChangedTo(TQOrientationFinder& finder, long orientation) override {
        std::lock_guard lock(mutex_);
        told_.push_back(orientation);
        // Stays true only while each callback finds the finder already holding the value it is
        // told; once false it stays false.
        sawCurrentValue_ = sawCurrentValue_ && finder.orientation() == orientation;
    }
    std::vector<long> told() {
        std::lock_guard lock(mutex_);
        // Returns a copy, so callers read it without holding the lock.
        return told_;
    }
    bool sawCurrentValue() {
        std::lock_guard lock(mutex_);
        return sawCurrentValue_;
    }

private:
    std::mutex mutex_;
    std::vector<long> told_;
    bool sawCurrentValue_ = true;
};

// A device on virtual time: the finder reads the accelerometer every 0.1 s as the clock moves.
class OrientationFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        RunLoop::main().reset();
        DispatchClock::useVirtualTime();
        CMAccelerometerSource::sharedSource().reset();
        Logging::removeAllSinks();
        Logging::addSink(sink_);
    }
    void TearDown() override {
        RunLoop::main().reset();
        CMAccelerometerSource::sharedSource().reset();
        Logging::flush();
        Logging::removeAllSinks();
    }

    // Holds the device in `reading` for one update interval and waits until the finder took it.
    static void feed(TQOrientationFinder& finder, CMAcceleration reading) {
        CMAccelerometerSource::sharedSource().setReading(reading.x, reading.y, reading.z);
        advance(finder, TQOrientationFinder::kUpdateInterval);
    }
    static void advance(TQOrientationFinder& finder, double seconds) {
        RunLoop::main().runFor(seconds);
        // The order matters: running the loop makes the readings that enqueue work, and waiting on
        // the queue lets that work finish.
        finder.updateQueue()->waitUntilAllOperationsAreFinished();
    }
    std::vector<std::string> loggedChanges() {
        // Flushing first makes buffered lines reach the sink before it is read.
        Logging::flush();
        std::vector<std::string> changes;
        for (const auto& line : sink_->lines())
            if (line.starts_with("device orientation changed to")) changes.push_back(line);
        return changes;
    }

    std::shared_ptr<folivo::test::CollectingSink> sink_ = std::make_shared<folivo::test::CollectingSink>();
};

// Gravity in the device's axes, in units of g.
constexpr CMAcceleration kUpright{0, -1, 0};
constexpr CMAcceleration kUpsideDown{0, 1, 0};
constexpr CMAcceleration kRightEdgeDown{1, 0, 0};
constexpr CMAcceleration kLeftEdgeDown{-1, 0, 0};
constexpr CMAcceleration kFlat{0, 0, -1};
// Tilted towards the right edge, short of a quarter turn: the smoothed x needs two readings to pass 0.5.
constexpr CMAcceleration kHalfwayRight{0.55, -0.2, -0.8};

struct OrientationCase {
    const char* name;
    std::vector<CMAcceleration> readings;
    long expected;
};

class OrientationTable : public OrientationFinderTest, public ::testing::WithParamInterface<OrientationCase> {};

TEST_P(OrientationTable, FollowsTheSmoothedGravity) {
    const OrientationCase& c = GetParam();
    auto finder = TQOrientationFinder::create();
    // Before start and any reading the orientation is None.
    EXPECT_EQ(finder->orientation(), TQOrientationNone);
    finder->start();
    for (const CMAcceleration& reading : c.readings) feed(*finder, reading);
    EXPECT_EQ(finder->orientation(), c.expected);
    finder->stop();
}

// The exact-threshold readings land the smoothed value on 0.5 exactly: 0.625 × 0.8 from rest, and
// 0.825 × 0.8 − 0.8 × (1 − 0.8) after one upright reading, both exact in double precision.
INSTANTIATE_TEST_SUITE_P(
    Readings, OrientationTable,
    ::testing::Values(
        OrientationCase{"UprightAfterOneReading", {kUpright}, TQOrientationUpright},
        OrientationCase{"UpsideDown", {kUpsideDown}, TQOrientationUpsideDown},
        OrientationCase{"RightEdgeDown", {kRightEdgeDown}, TQOrientationRightDown},
        OrientationCase{"LeftEdgeDown", {kLeftEdgeDown}, TQOrientationLeftDown},
        OrientationCase{"TiltingRightOnceIsNotYetEnough", {kUpright, kHalfwayRight}, TQOrientationUpright},
        OrientationCase{"TiltingRightReachesRightDown", {kUpright, kHalfwayRight, kHalfwayRight}, TQOrientationRightDown},
        OrientationCase{"TurningBackUpright", {kRightEdgeDown, kRightEdgeDown, kUpright}, TQOrientationUpright},
        OrientationCase{"FlatBeforeAnyReadingStaysNone", {kFlat, kFlat, kFlat}, TQOrientationNone},
        OrientationCase{"FlatKeepsTheOldValue", {kLeftEdgeDown, kFlat, kFlat, kFlat, kFlat}, TQOrientationLeftDown},
        OrientationCase{"XExactlyOnTheThreshold", {{0.625, 0, 0}}, TQOrientationNone},
        OrientationCase{"MinusXExactlyOnTheThreshold", {{-0.625, 0, 0}}, TQOrientationNone},
        OrientationCase{"YExactlyOnTheThresholdLeavesXNoSay", {{1, -0.625, 0}}, TQOrientationNone},
        OrientationCase{"XExactlyOnTheThresholdAfterUpright", {kUpright, {0.625, 0, 0}}, TQOrientationUpright},
        OrientationCase{"YExactlyOnTheThresholdAfterUpright", {kUpright, {1, 0.825, 0}}, TQOrientationUpright}),
    [](const ::testing::TestParamInfo<OrientationCase>& info) { return std::string(info.param.name); });

TEST_F(OrientationFinderTest, ExactThresholdReadingsReallyLandOnTheThreshold) {
    // Guards the table's premise: both sums are exactly 0.5 in double arithmetic.
    EXPECT_EQ(0.625 * 0.8, 0.5);
    EXPECT_EQ(0.825 * 0.8 + -0.8 * (1.0 - 0.8), 0.5);
}

TEST_F(OrientationFinderTest, ASecondFinderResetsTheSmoothingOfEveryFinder) {
    // Without the reset, (0, 0.7) after an upright reading smooths to y = 0.4 and changes nothing;
    // from rest it smooths to 0.56 and turns the device upside down.
    auto first = TQOrientationFinder::create();
    first->start();
    feed(*first, kUpright);
    ASSERT_EQ(first->orientation(), TQOrientationUpright);

    // The second finder is only created, never started, and this alone changes the first finder's
    // next result.
    auto second = TQOrientationFinder::create();
    feed(*first, {0, 0.7, 0});
    EXPECT_EQ(first->orientation(), TQOrientationUpsideDown);
    EXPECT_EQ(second->orientation(), TQOrientationNone) << "a finder that was not started reads nothing";
    first->stop();
}

TEST_F(OrientationFinderTest, TellsTheDelegateTenTimesASecondAndLogsOnlyChanges) {
    auto finder = TQOrientationFinder::create();
    auto delegate = std::make_shared<RecordingOrientationDelegate>();
    finder->setDelegate(delegate);
    finder->start();
    // The update interval matches the ten callbacks a second checked below.
    EXPECT_EQ(finder->motionManager().accelerometerUpdateInterval(), 0.1);

    advance(*finder, 1.0);
    // With no reading set the source reads upright; the delegate hears every reading, even without
    // a change, but the log shows one line.
    EXPECT_EQ(delegate->told(), std::vector<long>(10, TQOrientationUpright));
    EXPECT_EQ(loggedChanges(), std::vector<std::string>{"device orientation changed to 1"});

    // A full reading on x smooths to 0.8 at once, past 0.5, so all five readings in half a second
    // report RightDown.
    CMAccelerometerSource::sharedSource().setReading(1, 0, 0);
    advance(*finder, 0.5);
    std::vector<long> expected(10, TQOrientationUpright);
    expected.insert(expected.end(), 5, TQOrientationRightDown);
    EXPECT_EQ(delegate->told(), expected);
    EXPECT_EQ(loggedChanges(),
              (std::vector<std::string>{"device orientation changed to 1", "device orientation changed to 3"}));
    EXPECT_TRUE(delegate->sawCurrentValue());

    finder->stop();
    advance(*finder, 1.0);
    // Stopping ends the readings, so the count stays at 15.
    EXPECT_EQ(delegate->told().size(), 15u) << "no readings once stopped";
    EXPECT_EQ(finder->orientation(), TQOrientationRightDown) << "the last answer stays readable";

    finder->start();
    // After restarting, 0.2 s gives two more readings.
    advance(*finder, 0.2);
    EXPECT_EQ(delegate->told().size(), 17u) << "started again";
    finder->stop();
}

TEST_F(OrientationFinderTest, ReadingsForAFinderThatIsGoneAreDropped) {
    auto delegate = std::make_shared<RecordingOrientationDelegate>();
    std::shared_ptr<NSOperationQueue> queue;
    {
        auto finder = TQOrientationFinder::create();
        finder->setDelegate(delegate);
        finder->start();
        // The queue outlives the finder, so it can still be waited on after the scope ends.
        queue = finder->updateQueue();
        advance(*finder, 0.1);
    }
    RunLoop::main().runFor(1.0);
    queue->waitUntilAllOperationsAreFinished();
    // Only the reading taken before the finder was destroyed reaches the delegate; later ones are
    // dropped.
    EXPECT_EQ(delegate->told().size(), 1u);
}

}  // namespace
