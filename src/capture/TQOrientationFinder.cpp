#include "capture/TQOrientationFinder.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "Logging/Logging.h"

namespace {

constexpr double kFilterFactor = 0.8;
// Weight of the previous smoothed value, as computed in double precision (0.19999999999999996).
constexpr double kKeepFactor = 1.0 - kFilterFactor;
constexpr double kThreshold = 0.5;

// The smoothing is one for the whole process: every finder filters into it and a new finder resets
// it. The lock keeps the filter steps of finders running side by side from tearing it.
struct SmoothedGravity {
    std::mutex mutex;
    double x = 0;
    double y = 0;
};

SmoothedGravity& smoothed() {
    static SmoothedGravity state;
    return state;
}

// Applies one reading to the shared smoothing and returns the smoothed (x, y).
std::pair<double, double> filter(CMAcceleration reading) {
    SmoothedGravity& s = smoothed();
    std::lock_guard lock(s.mutex);
    s.x = reading.x * kFilterFactor + s.x * kKeepFactor;
    s.y = reading.y * kFilterFactor + s.y * kKeepFactor;
    return {s.x, s.y};
}

// Flat, between two positions or exactly on a threshold: the previous answer stands.
long orientationFor(double x, double y, long previous) {
    if (std::fabs(y) < kThreshold) {
        if (x > kThreshold) return TQOrientationRightDown;
        if (x < -kThreshold) return TQOrientationLeftDown;
        return previous;
    }
    if (y > kThreshold) return TQOrientationUpsideDown;
    if (y < -kThreshold) return TQOrientationUpright;
    return previous;
}

}  // namespace

std::shared_ptr<TQOrientationFinder> TQOrientationFinder::create() { return std::make_shared<TQOrientationFinder>(); }

TQOrientationFinder::TQOrientationFinder() {
    SmoothedGravity& s = smoothed();
    std::lock_guard lock(s.mutex);
    s.x = 0;
    s.y = 0;
}

std::shared_ptr<TQOrientationFinderDelegate> TQOrientationFinder::delegate() const {
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void TQOrientationFinder::setDelegate(std::weak_ptr<TQOrientationFinderDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

CMMotionManager& TQOrientationFinder::motionManager() {
    if (!motionManager_) motionManager_ = std::make_unique<CMMotionManager>();
    return *motionManager_;
}

std::shared_ptr<NSOperationQueue> TQOrientationFinder::updateQueue() {
    if (!updateQueue_) {
        updateQueue_ = NSOperationQueue::create();
        updateQueue_->setMaxConcurrentOperationCount(1);
        updateQueue_->setName("TQOrientationFinder");
    }
    return updateQueue_;
}

void TQOrientationFinder::start() {
    CMMotionManager& manager = motionManager();
    manager.setAccelerometerUpdateInterval(kUpdateInterval);
    std::weak_ptr<TQOrientationFinder> weak = weak_from_this();
    manager.startAccelerometerUpdatesToQueueWithHandler(
        updateQueue(), [weak](const std::shared_ptr<CMAccelerometerData>& data, const NSError*) {
            auto finder = weak.lock();
            if (finder && data) finder->handleAccelerometerData(*data);
        });
}

void TQOrientationFinder::stop() { motionManager().stopAccelerometerUpdates(); }

void TQOrientationFinder::handleAccelerometerData(const CMAccelerometerData& data) {
    const auto [x, y] = filter(data.acceleration());
    const long previous = orientation_.load();
    const long next = orientationFor(x, y, previous);
    if (next != previous) FVLogInfo("device orientation changed to {}", next);
    orientation_.store(next);
    if (auto delegate = this->delegate()) delegate->orientationFinderOrientationChangedTo(*this, next);
}
