#pragma once
// Auto-upload as the lists see it: started once, switched on while a list is on screen. The uploads
// themselves come with the export pipeline.

#include <atomic>

class AutoUploaderController {
public:
    static AutoUploaderController& sharedAutoUploader();

    // Sets up the triggers once; later calls change nothing (every main list asks as it loads).
    void start();
    bool isStarted() const { return started_; }
    bool isAutoUploadEnabled() const { return enabled_; }
    void setIsAutoUploadEnabled(bool enabled) { enabled_ = enabled; }

    // Forgets the state (tests).
    void reset();

private:
    AutoUploaderController() = default;
    std::atomic<bool> started_{false};
    std::atomic<bool> enabled_{false};
};
