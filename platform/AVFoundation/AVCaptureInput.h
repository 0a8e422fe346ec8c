#pragma once
// Capture inputs: a device input offers one port per kind of media its device gives, and a session
// joins those ports to its outputs through connections.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AVFoundation/AVCaptureDevice.h"
#include "Foundation/NSError.h"

class AVCaptureInput;

class AVCaptureInputPort {
public:
    AVCaptureInputPort(AVCaptureInput* input, std::string mediaType) : input_(input), mediaType_(std::move(mediaType)) {}

    // The input that owns the port (it lives as long as its input).
    AVCaptureInput* input() const { return input_; }
    const std::string& mediaType() const { return mediaType_; }

private:
    AVCaptureInput* input_;
    std::string mediaType_;
};
using AVCaptureInputPortPtr = std::shared_ptr<AVCaptureInputPort>;

class AVCaptureInput {
public:
    AVCaptureInput() = default;
    AVCaptureInput(const AVCaptureInput&) = delete;  // its ports point back at it
    AVCaptureInput& operator=(const AVCaptureInput&) = delete;
    virtual ~AVCaptureInput() = default;
    const std::vector<AVCaptureInputPortPtr>& ports() const { return ports_; }

protected:
    std::vector<AVCaptureInputPortPtr> ports_;
};
using AVCaptureInputPtr = std::shared_ptr<AVCaptureInput>;

class AVCaptureDeviceInput : public AVCaptureInput {
public:
    // Null with the error filled in when there is no device (AVErrorDeviceNotConnected) or the user
    // has not allowed the app the camera (AVErrorApplicationIsNotAuthorizedToUseDevice).
    static std::shared_ptr<AVCaptureDeviceInput> deviceInputWithDeviceError(const AVCaptureDevicePtr& device, NSError* error);

    const AVCaptureDevicePtr& device() const { return device_; }

private:
    struct Private {};

public:
    AVCaptureDeviceInput(Private, AVCaptureDevicePtr device);

private:
    AVCaptureDevicePtr device_;
};
