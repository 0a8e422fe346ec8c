/*
 * Holds the process-wide script for the simulated camera: flags for device presence,
 * authorization, lock failure and inactive connections, an optional capture error and the device
 * abilities. Each field is read and written under one mutex and getters return copies, so a reader
 * sees the value as of its call and later changes do not reach it.
 */
#include "AVFoundation/AVCaptureScript.h"

AVCaptureScript& AVCaptureScript::sharedScript() {
    // Never destroyed: a capture may still complete on its queue while the process exits.
    static auto* script = new AVCaptureScript();
    return *script;
}

void AVCaptureScript::setDeviceAvailable(bool available) {
    std::lock_guard lock(mutex_);
    deviceAvailable_ = available;
}

bool AVCaptureScript::isDeviceAvailable() const {
    std::lock_guard lock(mutex_);
    return deviceAvailable_;
}

void AVCaptureScript::setAuthorized(bool authorized) {
    std::lock_guard lock(mutex_);
    authorized_ = authorized;
}

bool AVCaptureScript::isAuthorized() const {
    std::lock_guard lock(mutex_);
    return authorized_;
}

void AVCaptureScript::setLockFails(bool fails) {
    std::lock_guard lock(mutex_);
    lockFails_ = fails;
}

bool AVCaptureScript::lockFails() const {
    std::lock_guard lock(mutex_);
    return lockFails_;
}

void AVCaptureScript::setConnectionsInactive(bool inactive) {
    std::lock_guard lock(mutex_);
    connectionsInactive_ = inactive;
}

bool AVCaptureScript::connectionsInactive() const {
    std::lock_guard lock(mutex_);
    return connectionsInactive_;
}

void AVCaptureScript::setCaptureError(std::optional<NSError> error) {
    std::lock_guard lock(mutex_);
    captureError_ = std::move(error);
}

std::optional<NSError> AVCaptureScript::captureError() const {
    std::lock_guard lock(mutex_);
    // Returned by copy and left stored, so the error stays set for following captures until it is
    // changed.
    return captureError_;
}

void AVCaptureScript::setAbilities(AVCaptureDeviceAbilities abilities) {
    std::lock_guard lock(mutex_);
    abilities_ = std::move(abilities);
}

AVCaptureDeviceAbilities AVCaptureScript::abilities() const {
    std::lock_guard lock(mutex_);
    // A device made now keeps this copy even if the script changes afterwards.
    return abilities_;
}

void AVCaptureScript::reset() {
    std::lock_guard lock(mutex_);
    deviceAvailable_ = true;
    authorized_ = true;
    lockFails_ = false;
    connectionsInactive_ = false;
    captureError_.reset();
    // Default abilities: a flash with every flash mode, every focus mode and a settable focus
    // point.
    abilities_ = {};
}
