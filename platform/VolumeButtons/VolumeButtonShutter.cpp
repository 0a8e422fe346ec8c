/*
 * Keeps one process-wide list of started shutters and passes each volume-up press to their
 * handlers. A shutter must be owned by a shared_ptr before start, because start registers it
 * through shared_from_this. stop and the destructor take it out again. pressVolumeUp snapshots the
 * live shutters under the registry lock, then reads each handler under that shutter's own lock. It
 * runs the collected handlers only after both locks are released, so a handler may start or stop
 * shutters.
 */
#include "VolumeButtons/VolumeButtonShutter.h"

#include <algorithm>
#include <vector>

#include "Dispatch/Dispatch.h"

namespace {

// The started shutters, weakly: a shutter that goes away without stopping hears nothing more.
struct VolumeButtonRegistry {
    std::mutex mutex;
    std::vector<std::weak_ptr<VolumeButtonShutter>> started;

    static VolumeButtonRegistry& shared() {
        static VolumeButtonRegistry registry;
        return registry;
    }
    void add(const std::shared_ptr<VolumeButtonShutter>& shutter) {
        std::lock_guard lock(mutex);
        // Removing first keeps a shutter that is started twice down to one entry, placed at the
        // end.
        removeLocked(shutter.get());
        started.push_back(shutter);
    }
    void removeLocked(const VolumeButtonShutter* shutter) {
        std::erase_if(started, [shutter](const auto& weak) {
            auto strong = weak.lock();
            // Any expired entry is dropped on every removal, not only the one asked for, so
            // shutters that died while started do not pile up.
            return !strong || strong.get() == shutter;
        });
    }
    void removeGuarded(const VolumeButtonShutter* shutter) {
        std::lock_guard lock(mutex);
        removeLocked(shutter);
    }
    std::vector<std::shared_ptr<VolumeButtonShutter>> snapshot() {
        std::lock_guard lock(mutex);
        std::vector<std::shared_ptr<VolumeButtonShutter>> shutters;
        for (const auto& weak : started) {
            if (auto strong = weak.lock()) shutters.push_back(std::move(strong));
        }
        return shutters;
    }
};

}  // namespace

// Inside the destructor this shutter's weak entry has already expired, so it goes out as one of
// the expired entries.
VolumeButtonShutter::~VolumeButtonShutter() { VolumeButtonRegistry::shared().removeGuarded(this); }

void VolumeButtonShutter::setVolumeUpHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

VolumeButtonShutter::Handler VolumeButtonShutter::handler() const {
    std::lock_guard lock(mutex_);
    return handler_;
}

void VolumeButtonShutter::start() {
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    VolumeButtonRegistry::shared().add(shared_from_this());
}

void VolumeButtonShutter::stop() {
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    VolumeButtonRegistry::shared().removeGuarded(this);
}

bool VolumeButtonShutter::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}

std::size_t VolumeButtonShutter::pressVolumeUp() {
    std::vector<VolumeButtonShutter::Handler> handlers;
    // Being in the registry decides who hears the press, not running_. A shutter with no handler
    // set is not counted in the result.
    for (const auto& shutter : VolumeButtonRegistry::shared().snapshot()) {
        if (auto handler = shutter->handler()) handlers.push_back(std::move(handler));
    }
    for (auto& handler : handlers) {
        // On the main thread the handlers run inline, in the order their shutters were last
        // started. Elsewhere each is posted to the main queue, and the count is returned before
        // any of them runs.
        if (isMainThread()) handler();
        else dispatch_async(dispatch_get_main_queue(), std::move(handler));
    }
    return handlers.size();
}
