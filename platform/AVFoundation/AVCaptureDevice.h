#pragma once
// The camera. A device is configured only between lockForConfiguration and unlockForConfiguration;
// setting a mode it does not support, or any setting without the lock, raises the platform's
// exceptions (NSInvalidArgumentException, NSGenericException): those are the caller's faults.
//
// The simulated camera (AVCaptureScript) decides whether there is one, what it can do and whether
// its lock fails. Each call of defaultDeviceWithMediaType makes a fresh device with the abilities
// the script gives at that moment, its focus locked and its flash off.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "AVFoundation/AVCaptureScript.h"
#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSError.h"

class AVCaptureDevice;
using AVCaptureDevicePtr = std::shared_ptr<AVCaptureDevice>;

class AVCaptureDevice {
public:
    // The back camera for AVMediaTypeVideo; null for any other media type and when there is no camera.
    static AVCaptureDevicePtr defaultDeviceWithMediaType(std::string_view mediaType);

    const std::string& uniqueID() const { return uniqueID_; }
    const std::string& localizedName() const { return localizedName_; }
    bool hasMediaType(std::string_view mediaType) const;

    // False with the error filled in when the simulated camera refuses the lock.
    bool lockForConfiguration(NSError* error);
    void unlockForConfiguration();

    bool isFocusModeSupported(AVCaptureFocusMode mode) const;
    AVCaptureFocusMode focusMode() const;
    void setFocusMode(AVCaptureFocusMode mode);
    bool focusPointOfInterestSupported() const;
    // In the unit square of the sensor's landscape picture; (0.5, 0.5) at first.
    CGPoint focusPointOfInterest() const;
    void setFocusPointOfInterest(CGPoint point);

    bool hasFlash() const;
    bool isFlashModeSupported(AVCaptureFlashMode mode) const;
    AVCaptureFlashMode flashMode() const;
    void setFlashMode(AVCaptureFlashMode mode);

private:
    struct Private {};

public:
    AVCaptureDevice(Private, AVCaptureDeviceAbilities abilities);

private:
    void requireLock(std::string_view setting) const;

    const std::string uniqueID_ = "com.folivo.avcapture.back-camera";
    const std::string localizedName_ = "Back Camera";
    const AVCaptureDeviceAbilities abilities_;
    mutable std::mutex mutex_;
    bool locked_ = false;
    AVCaptureFocusMode focusMode_ = AVCaptureFocusMode::Locked;
    CGPoint focusPoint_ = CGPointMake(0.5, 0.5);
    AVCaptureFlashMode flashMode_ = AVCaptureFlashMode::Off;
};
