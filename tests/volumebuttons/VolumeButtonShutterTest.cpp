/*
 * Tests how a volume-up press reaches the handlers of started shutters. pressVolumeUp returns how
 * many shutters it reached. A shutter started twice is counted once, and a stopped or released
 * shutter is skipped. A press from another thread only runs its handler once the main run loop is
 * drained.
 */
#include <thread>

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "VolumeButtons/VolumeButtonShutter.h"

namespace {

class VolumeButtonShutterTest : public ::testing::Test {
protected:
    // Resetting the main run loop drops any handler call still queued, so it cannot run inside the
    // next test.
    void TearDown() override { RunLoop::main().reset(); }

    // The handler captures presses by reference, so the counter must outlive every press the
    // shutter can receive.
    static std::shared_ptr<VolumeButtonShutter> counting(int& presses) {
        auto shutter = VolumeButtonShutter::create();
        shutter->setVolumeUpHandler([&presses] {
            EXPECT_TRUE(isMainThread());
            ++presses;
        });
        return shutter;
    }
};

TEST_F(VolumeButtonShutterTest, OnlyStartedShuttersHearAPress) {
    int aPresses = 0, bPresses = 0;
    auto a = counting(aPresses);
    auto b = counting(bPresses);
    EXPECT_EQ(VolumeButtonShutter::pressVolumeUp(), 0u) << "none started yet";

    a->start();
    b->start();
    b->start();  // starting twice does not double the presses
    EXPECT_EQ(VolumeButtonShutter::pressVolumeUp(), 2u);
    EXPECT_EQ(aPresses, 1);
    EXPECT_EQ(bPresses, 1);

    b->stop();
    EXPECT_FALSE(b->isRunning());
    EXPECT_EQ(VolumeButtonShutter::pressVolumeUp(), 1u);
    EXPECT_EQ(aPresses, 2);
    EXPECT_EQ(bPresses, 1);

    // A shutter let go of without stopping hears nothing more.
    a.reset();
    // Releasing the last shared_ptr is enough to drop the shutter from the presses, so the press
    // registry does not keep it alive.
    EXPECT_EQ(VolumeButtonShutter::pressVolumeUp(), 0u);
}

TEST_F(VolumeButtonShutterTest, APressFromAnotherThreadRunsTheHandlerOnTheMainThread) {
    int presses = 0;
    auto shutter = counting(presses);
    shutter->start();
    // join makes the press call finish before the check, so a count of 0 shows the handler was
    // posted, not run.
    std::thread([] { VolumeButtonShutter::pressVolumeUp(); }).join();
    EXPECT_EQ(presses, 0);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(presses, 1);
}

TEST_F(VolumeButtonShutterTest, AHandlerMayStopItsOwnShutter) {
    auto shutter = VolumeButtonShutter::create();
    int presses = 0;
    shutter->setVolumeUpHandler([&] {
        ++presses;
        shutter->stop();
    });
    shutter->start();
    VolumeButtonShutter::pressVolumeUp();
    VolumeButtonShutter::pressVolumeUp();
    // The second press reaches no one, because the handler stopped its own shutter during the
    // first press.
    EXPECT_EQ(presses, 1);
    shutter->setVolumeUpHandler({});  // the handler holds the shutter
}

}  // namespace
