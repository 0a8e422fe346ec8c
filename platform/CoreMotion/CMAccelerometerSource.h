#pragma once
// The simulated accelerometer of the process. Linux machines have none, so what it reads is set from
// outside: by tests, and by the console (which turns the device with its tilt command). Every motion
// manager reads this one source when its next reading falls due.

#include <mutex>

#include "CoreMotion/CMAccelerometerData.h"

class CMAccelerometerSource {
public:
    static CMAccelerometerSource& sharedSource();

    // Upright: the top edge up, so gravity pulls along -y.
    static constexpr CMAcceleration kUpright{0, -1, 0};

    void setReading(double x, double y, double z);
    CMAcceleration reading() const;

    // A device without an accelerometer delivers no readings.
    void setAvailable(bool available);
    bool isAvailable() const;

    // Upright and available again (between tests).
    void reset();

private:
    CMAccelerometerSource() = default;

    mutable std::mutex mutex_;
    CMAcceleration reading_ = kUpright;
    bool available_ = true;
};
