#pragma once
// What the process's simulated camera is and how it fails. Linux machines have no phone camera, so
// tests (and later the console) say here whether there is a camera, what it can do and which of its
// operations fail. Every capture object reads this one script when it acts: a device takes its
// abilities when it is made; the failures are read at the moment of the operation they break.

#include <mutex>
#include <optional>
#include <set>

#include "Foundation/NSError.h"

enum class AVCaptureFocusMode : long { Locked = 0, AutoFocus = 1, ContinuousAutoFocus = 2 };
enum class AVCaptureFlashMode : long { Off = 0, On = 1, Auto = 2 };

// What the camera can do, as a device made now reports it.
struct AVCaptureDeviceAbilities {
    bool hasFlash = true;
    std::set<AVCaptureFlashMode> flashModes{AVCaptureFlashMode::Off, AVCaptureFlashMode::On, AVCaptureFlashMode::Auto};
    std::set<AVCaptureFocusMode> focusModes{AVCaptureFocusMode::Locked, AVCaptureFocusMode::AutoFocus,
                                            AVCaptureFocusMode::ContinuousAutoFocus};
    bool focusPointOfInterestSupported = true;
};

class AVCaptureScript {
public:
    static AVCaptureScript& sharedScript();

    // No camera: there is no default video device.
    void setDeviceAvailable(bool available);
    bool isDeviceAvailable() const;
    // The user has not allowed the app the camera: making a device input fails with
    // AVErrorApplicationIsNotAuthorizedToUseDevice.
    void setAuthorized(bool authorized);
    bool isAuthorized() const;
    // lockForConfiguration fails (another process holds the camera).
    void setLockFails(bool fails);
    bool lockFails() const;
    // Every connection reports itself inactive although its session runs.
    void setConnectionsInactive(bool inactive);
    bool connectionsInactive() const;
    // The next still captures end with this error instead of a photo; none = they succeed.
    void setCaptureError(std::optional<NSError> error);
    std::optional<NSError> captureError() const;

    void setAbilities(AVCaptureDeviceAbilities abilities);
    AVCaptureDeviceAbilities abilities() const;

    // A camera that is there, allowed, able to do everything and never fails (between tests).
    void reset();

private:
    AVCaptureScript() = default;

    mutable std::mutex mutex_;
    bool deviceAvailable_ = true;
    bool authorized_ = true;
    bool lockFails_ = false;
    bool connectionsInactive_ = false;
    std::optional<NSError> captureError_;
    AVCaptureDeviceAbilities abilities_;
};
