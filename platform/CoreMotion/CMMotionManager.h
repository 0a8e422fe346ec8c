#pragma once
// The motion manager: accelerometer readings from the process's simulated accelerometer
// (CMAccelerometerSource), delivered every update interval on the operation queue the caller gives.
// The interval is measured on the dispatch clock, so tests on virtual time get their readings as
// the main run loop moves the clock (RunLoop::main().runFor). The readings are taken by a timer on
// the main run loop: no reading falls due while the main loop does not turn.

#include <functional>
#include <memory>

#include "CoreMotion/CMAccelerometerData.h"
#include "Dispatch/NSOperation.h"
#include "Foundation/NSError.h"

class CMMotionManager {
public:
    // The error is always null here; the signature is the platform's.
    using CMAccelerometerHandler = std::function<void(const std::shared_ptr<CMAccelerometerData>& data, const NSError* error)>;

    // The fastest rate the hardware gives (100 readings a second); shorter intervals are raised to it.
    static constexpr double kMinimumUpdateInterval = 0.01;

    CMMotionManager();
    // Stops the updates: no reading is taken for a manager that is gone.
    ~CMMotionManager();
    CMMotionManager(const CMMotionManager&) = delete;
    CMMotionManager& operator=(const CMMotionManager&) = delete;

    double accelerometerUpdateInterval() const;
    // Takes effect at once, also while updates run.
    void setAccelerometerUpdateInterval(double seconds);

    bool isAccelerometerAvailable() const;
    bool isAccelerometerActive() const;

    // Replaces any updates already running. The handler runs on `queue` once per reading; when the
    // device has no accelerometer nothing is delivered.
    void startAccelerometerUpdatesToQueueWithHandler(std::shared_ptr<NSOperationQueue> queue,
                                                     CMAccelerometerHandler handler);
    void stopAccelerometerUpdates();

    // The last reading taken, or null before the first.
    std::shared_ptr<CMAccelerometerData> accelerometerData() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
