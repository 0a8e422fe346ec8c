/*
 * One process-wide simulated accelerometer whose reading and availability sit behind a single
 * mutex, so setters from tests or the console and reads from motion managers may run on any
 * thread.
 */
#include "CoreMotion/CMAccelerometerSource.h"

CMAccelerometerSource& CMAccelerometerSource::sharedSource() {
    // Never destroyed: a manager's last reading may fall due while the process exits.
    static auto* source = new CMAccelerometerSource();
    return *source;
}

void CMAccelerometerSource::setReading(double x, double y, double z) {
    std::lock_guard lock(mutex_);
    reading_ = {x, y, z};
}

CMAcceleration CMAccelerometerSource::reading() const {
    std::lock_guard lock(mutex_);
    return reading_;
}

void CMAccelerometerSource::setAvailable(bool available) {
    std::lock_guard lock(mutex_);
    available_ = available;
}

bool CMAccelerometerSource::isAvailable() const {
    std::lock_guard lock(mutex_);
    return available_;
}

void CMAccelerometerSource::reset() {
    std::lock_guard lock(mutex_);
    // Restores the same values a fresh source starts with.
    reading_ = kUpright;
    available_ = true;
}
