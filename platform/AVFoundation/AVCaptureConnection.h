#pragma once
// A connection joins an input's ports to an output inside a session. It is active while it is
// enabled and its session runs (and the simulated camera does not say otherwise).

#include <atomic>
#include <memory>
#include <string_view>
#include <vector>

#include "AVFoundation/AVCaptureInput.h"

class AVCaptureSession;

class AVCaptureConnection {
public:
    AVCaptureConnection(std::vector<AVCaptureInputPortPtr> inputPorts, std::weak_ptr<AVCaptureSession> session);

    const std::vector<AVCaptureInputPortPtr>& inputPorts() const { return inputPorts_; }
    bool hasMediaType(std::string_view mediaType) const;

    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isActive() const;

private:
    const std::vector<AVCaptureInputPortPtr> inputPorts_;
    const std::weak_ptr<AVCaptureSession> session_;
    std::atomic<bool> enabled_ = true;
};
using AVCaptureConnectionPtr = std::shared_ptr<AVCaptureConnection>;
