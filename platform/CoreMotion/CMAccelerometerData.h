#pragma once
// One accelerometer reading. Gravity reads as -1 g along the device axis that points up: x to the
// device's right edge, y to its top edge, z out of the screen.

struct CMAcceleration {
    double x = 0;
    double y = 0;
    double z = 0;
};

class CMAccelerometerData {
public:
    explicit CMAccelerometerData(CMAcceleration acceleration, double timestamp = 0)
        : acceleration_(acceleration), timestamp_(timestamp) {}

    CMAcceleration acceleration() const { return acceleration_; }
    // Seconds on the dispatch clock when the reading was taken.
    double timestamp() const { return timestamp_; }

private:
    CMAcceleration acceleration_;
    double timestamp_;
};
