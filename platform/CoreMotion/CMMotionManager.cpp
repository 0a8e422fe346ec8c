/*
 * Delivers simulated accelerometer readings through a per-manager State holding the interval,
 * queue, handler and a repeating main-run-loop timer. Each interval change, start or stop
 * reschedules through scheduleLocked under the State mutex, then invalidates the replaced timer
 * after the lock is released. On each tick takeReading samples the shared source, stores the
 * reading as the latest and posts the handler to the chosen queue with a null error.
 */
#include "CoreMotion/CMMotionManager.h"

#include <chrono>
#include <mutex>

#include "CoreMotion/CMAccelerometerSource.h"
#include "Dispatch/Dispatch.h"

namespace {

// Intervals below kMinimumUpdateInterval, negative ones and NaN all become 0.01; 0.5 passes
// through unchanged.
double clampedInterval(double seconds) {
    // NaN and zero would make the timer fire without end.
    if (!(seconds >= CMMotionManager::kMinimumUpdateInterval)) return CMMotionManager::kMinimumUpdateInterval;
    return seconds;
}

// Timestamps are seconds since the dispatch clock's epoch, so they follow virtual time in tests.
double nowInSeconds() { return std::chrono::duration<double>(DispatchClock::now().time_since_epoch()).count(); }

}  // namespace

// Shared with the timer, which holds it weakly: a reading that falls due after the manager is gone
// finds nothing to deliver to.
struct CMMotionManager::State : std::enable_shared_from_this<State> {
    mutable std::mutex mutex;
    // 0.1 s, ten readings a second, until set.
    double interval = 0.1;
    // True only while both a queue and a handler are set; takeReading rechecks it under the lock.
    bool active = false;
    std::shared_ptr<NSOperationQueue> queue;
    CMAccelerometerHandler handler;
    std::shared_ptr<NSTimer> timer;
    std::shared_ptr<CMAccelerometerData> last;

    // With the mutex held. The old timer is handed back to be invalidated outside the lock.
    std::shared_ptr<NSTimer> scheduleLocked() {
        auto old = std::move(timer);
        // When inactive no new timer is made, so the ticks end once the returned old timer is
        // invalidated.
        if (!active) return old;
        std::weak_ptr<State> weak = weak_from_this();
        timer = NSTimer::scheduledTimerWithTimeInterval(interval, true, [weak](NSTimer&) {
            if (auto state = weak.lock()) state->takeReading();
        });
        return old;
    }

    // On the main run loop, every interval.
    void takeReading() {
        const CMAccelerometerSource& source = CMAccelerometerSource::sharedSource();
        // An unavailable source skips the tick without taking the lock or touching the last
        // reading.
        if (!source.isAvailable()) return;
        auto data = std::make_shared<CMAccelerometerData>(source.reading(), nowInSeconds());
        std::shared_ptr<NSOperationQueue> target;
        CMAccelerometerHandler deliver;
        {
            std::lock_guard lock(mutex);
            if (!active) return;
            last = data;
            target = queue;
            deliver = handler;
        }
        // The copies taken under the lock let the handler run on its queue without the State mutex
        // held.
        target->addOperationWithBlock([deliver = std::move(deliver), data = std::move(data)] { deliver(data, nullptr); });
    }
};

CMMotionManager::CMMotionManager() : state_(std::make_shared<State>()) {}

CMMotionManager::~CMMotionManager() { stopAccelerometerUpdates(); }

double CMMotionManager::accelerometerUpdateInterval() const {
    std::lock_guard lock(state_->mutex);
    return state_->interval;
}

void CMMotionManager::setAccelerometerUpdateInterval(double seconds) {
    std::shared_ptr<NSTimer> old;
    {
        std::lock_guard lock(state_->mutex);
        state_->interval = clampedInterval(seconds);
        old = state_->scheduleLocked();
    }
    if (old) old->invalidate();
}

bool CMMotionManager::isAccelerometerAvailable() const { return CMAccelerometerSource::sharedSource().isAvailable(); }

bool CMMotionManager::isAccelerometerActive() const {
    std::lock_guard lock(state_->mutex);
    return state_->active;
}

void CMMotionManager::startAccelerometerUpdatesToQueueWithHandler(std::shared_ptr<NSOperationQueue> queue,
                                                                  CMAccelerometerHandler handler) {
    std::shared_ptr<NSTimer> old;
    {
        std::lock_guard lock(state_->mutex);
        state_->queue = std::move(queue);
        state_->handler = std::move(handler);
        // A null queue or empty handler leaves updates inactive, yet the previous timer is still
        // replaced and invalidated.
        state_->active = state_->queue && state_->handler;
        old = state_->scheduleLocked();
    }
    if (old) old->invalidate();
}

void CMMotionManager::stopAccelerometerUpdates() {
    std::shared_ptr<NSTimer> old;
    // The handler's captures are let go outside the lock.
    CMAccelerometerHandler handler;
    {
        std::lock_guard lock(state_->mutex);
        state_->active = false;
        state_->queue.reset();
        handler = std::move(state_->handler);
        // Clearing after the move leaves the stored handler empty whatever state std::function
        // leaves a moved-from object in.
        state_->handler = nullptr;
        old = state_->scheduleLocked();
    }
    if (old) old->invalidate();
}

std::shared_ptr<CMAccelerometerData> CMMotionManager::accelerometerData() const {
    std::lock_guard lock(state_->mutex);
    return state_->last;
}
