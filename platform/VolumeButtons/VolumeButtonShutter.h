#pragma once
// The volume-up key as a camera shutter. While a shutter is started, each press of volume-up runs
// its handler (on the main thread) instead of turning the volume up; a stopped shutter hears
// nothing. A Linux machine has no phone volume key: presses come from pressVolumeUp (the console's
// "shutter" command, tests).

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>

class VolumeButtonShutter : public std::enable_shared_from_this<VolumeButtonShutter> {
public:
    using Handler = std::function<void()>;

    static std::shared_ptr<VolumeButtonShutter> create() { return std::make_shared<VolumeButtonShutter>(); }
    ~VolumeButtonShutter();

    void setVolumeUpHandler(Handler handler);
    void start();
    void stop();
    bool isRunning() const;

    // The user presses volume-up, from any thread. Every shutter started at this moment runs its
    // handler on the main thread (at once when called there). Returns how many shutters took it.
    static std::size_t pressVolumeUp();

private:
    Handler handler() const;

    mutable std::mutex mutex_;
    Handler handler_;
    bool running_ = false;
};
