#pragma once
// Which way up the device is held, from the accelerometer, whatever the interface orientation is
// (on a phone the camera screen stays portrait). The readings are smoothed by a one-step low-pass
// filter, and the answer changes only when the smoothed gravity clearly points along one edge.

#include <atomic>
#include <memory>
#include <mutex>

#include "CoreMotion/CMMotionManager.h"
#include "Dispatch/NSOperation.h"

// The finder's answers. The capture screen's rotation of photos is built on exactly these values.
inline constexpr long TQOrientationNone = 0;        // no reading has decided yet
inline constexpr long TQOrientationUpright = 1;     // top edge up
inline constexpr long TQOrientationUpsideDown = 2;  // top edge down
inline constexpr long TQOrientationRightDown = 3;   // right edge down (home button on the left)
inline constexpr long TQOrientationLeftDown = 4;    // left edge down (home button on the right)

class TQOrientationFinder;

class TQOrientationFinderDelegate {
public:
    virtual ~TQOrientationFinderDelegate() = default;
    // After every reading, changed or not, on the finder's update queue.
    virtual void orientationFinderOrientationChangedTo(TQOrientationFinder& finder, long orientation) = 0;
};

class TQOrientationFinder : public std::enable_shared_from_this<TQOrientationFinder> {
public:
    static constexpr double kUpdateInterval = 0.1;

    // Resets the smoothing shared by every finder in the process.
    static std::shared_ptr<TQOrientationFinder> create();
    TQOrientationFinder();

    // Readings every 0.1 s on the update queue. The updates hold the finder weakly.
    void start();
    // The last orientation stays readable.
    void stop();

    // Safe to read from any thread (the capture queue reads it once per shot).
    long orientation() const { return orientation_.load(); }

    // May be set while readings arrive: held under a lock of its own.
    std::shared_ptr<TQOrientationFinderDelegate> delegate() const;
    void setDelegate(std::weak_ptr<TQOrientationFinderDelegate> delegate);

    CMMotionManager& motionManager();
    // Runs one reading at a time, so that a finder's readings are taken in order.
    std::shared_ptr<NSOperationQueue> updateQueue();

    // One reading, on the update queue.
    void handleAccelerometerData(const CMAccelerometerData& data);

private:
    std::atomic<long> orientation_{TQOrientationNone};
    mutable std::mutex delegateMutex_;
    std::weak_ptr<TQOrientationFinderDelegate> delegate_;
    std::unique_ptr<CMMotionManager> motionManager_;
    std::shared_ptr<NSOperationQueue> updateQueue_;
};
