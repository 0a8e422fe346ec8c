/*
 * Implements the simulated back camera. A factory makes a device only for video and only when the
 * shared script says a camera exists, giving it a copy of the abilities the script holds then. The
 * configuration lock can be refused by the script. Focus and flash settings are checked against
 * those copied abilities. Getters and setters share one mutex; each setter first requires the
 * configuration lock and then checks support, raising a platform exception on either failure
 * before any state changes.
 */
#include "AVFoundation/AVCaptureDevice.h"

#include <string>

#include "AVFoundation/AVFoundationTypes.h"
#include "Foundation/NSException.h"

AVCaptureDevicePtr AVCaptureDevice::defaultDeviceWithMediaType(std::string_view mediaType) {
    auto& script = AVCaptureScript::sharedScript();
    // Any media type other than video, or a script saying there is no camera, yields null; the
    // abilities are a snapshot, so later setAbilities calls do not change this device.
    if (mediaType != AVMediaTypeVideo || !script.isDeviceAvailable()) return nullptr;
    return std::make_shared<AVCaptureDevice>(Private{}, script.abilities());
}

AVCaptureDevice::AVCaptureDevice(Private, AVCaptureDeviceAbilities abilities) : abilities_(std::move(abilities)) {}

bool AVCaptureDevice::hasMediaType(std::string_view mediaType) const { return mediaType == AVMediaTypeVideo; }

bool AVCaptureDevice::lockForConfiguration(NSError* error) {
    // The script's refusal is read at call time, before the mutex is taken, so a refused lock
    // leaves locked_ as it was; a null error pointer only skips the report.
    if (AVCaptureScript::sharedScript().lockFails()) {
        if (error) {
            *error = NSError::errorWithDescription(std::string(AVFoundationErrorDomain),
                                                   AVErrorDeviceLockedForConfigurationByAnotherProcess,
                                                   "Cannot lock " + localizedName_ + " for configuration");
        }
        return false;
    }
    std::lock_guard lock(mutex_);
    locked_ = true;
    return true;
}

void AVCaptureDevice::unlockForConfiguration() {
    std::lock_guard lock(mutex_);
    locked_ = false;
}

// Every setter calls this with mutex_ already held, so it reads locked_ directly and takes no lock
// of its own.
void AVCaptureDevice::requireLock(std::string_view setting) const {
    if (!locked_) {
        NSException::raise(std::string(NSGenericException),
                           "*** -[AVCaptureDevice " + std::string(setting) +
                               "] - the receiver must be locked for configuration first");
    }
}

// abilities_ is const after construction, so support queries need no lock and can be called from
// setters that hold mutex_.
bool AVCaptureDevice::isFocusModeSupported(AVCaptureFocusMode mode) const { return abilities_.focusModes.contains(mode); }

AVCaptureFocusMode AVCaptureDevice::focusMode() const {
    std::lock_guard lock(mutex_);
    return focusMode_;
}

void AVCaptureDevice::setFocusMode(AVCaptureFocusMode mode) {
    std::lock_guard lock(mutex_);
    requireLock("setFocusMode:");
    if (!isFocusModeSupported(mode)) {
        // The message carries the mode's numeric value; for example, ContinuousAutoFocus on a
        // device without it reports 2.
        NSException::raise(std::string(NSInvalidArgumentException),
                           "*** -[AVCaptureDevice setFocusMode:] Unsupported focus mode " +
                               std::to_string(static_cast<long>(mode)));
    }
    focusMode_ = mode;
}

bool AVCaptureDevice::focusPointOfInterestSupported() const { return abilities_.focusPointOfInterestSupported; }

CGPoint AVCaptureDevice::focusPointOfInterest() const {
    std::lock_guard lock(mutex_);
    return focusPoint_;
}

void AVCaptureDevice::setFocusPointOfInterest(CGPoint point) {
    std::lock_guard lock(mutex_);
    requireLock("setFocusPointOfInterest:");
    if (!focusPointOfInterestSupported()) {
        NSException::raise(std::string(NSInvalidArgumentException),
                           "*** -[AVCaptureDevice setFocusPointOfInterest:] Setting focusPointOfInterest is not supported by this device");
    }
    focusPoint_ = point;
}

bool AVCaptureDevice::hasFlash() const { return abilities_.hasFlash; }

bool AVCaptureDevice::isFlashModeSupported(AVCaptureFlashMode mode) const {
    // hasFlash gates the mode set: a device without flash supports no flash mode, not even Off, so
    // setFlashMode(Off) then raises.
    return abilities_.hasFlash && abilities_.flashModes.contains(mode);
}

AVCaptureFlashMode AVCaptureDevice::flashMode() const {
    std::lock_guard lock(mutex_);
    return flashMode_;
}

void AVCaptureDevice::setFlashMode(AVCaptureFlashMode mode) {
    std::lock_guard lock(mutex_);
    requireLock("setFlashMode:");
    if (!isFlashModeSupported(mode)) {
        NSException::raise(std::string(NSInvalidArgumentException),
                           "*** -[AVCaptureDevice setFlashMode:] Unsupported flash mode " +
                               std::to_string(static_cast<long>(mode)));
    }
    flashMode_ = mode;
}
