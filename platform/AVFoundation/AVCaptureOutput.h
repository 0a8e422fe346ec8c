#pragma once
// The base of capture outputs: the connections that feed it, made by the session it was added to.

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "AVFoundation/AVCaptureConnection.h"

class AVCaptureOutput {
public:
    AVCaptureOutput() = default;
    AVCaptureOutput(const AVCaptureOutput&) = delete;
    AVCaptureOutput& operator=(const AVCaptureOutput&) = delete;
    virtual ~AVCaptureOutput() = default;

    std::vector<AVCaptureConnectionPtr> connections() const;
    // The first connection with an input port of the media type, else null.
    AVCaptureConnectionPtr connectionWithMediaType(std::string_view mediaType) const;

protected:
    bool ownsConnection(const AVCaptureConnectionPtr& connection) const;

private:
    friend class AVCaptureSession;
    std::shared_ptr<AVCaptureSession> session() const;
    void attach(std::weak_ptr<AVCaptureSession> session);
    void detach();
    void addConnection(AVCaptureConnectionPtr connection);
    void removeConnectionsFrom(const AVCaptureInput* input);

    mutable std::mutex mutex_;
    std::weak_ptr<AVCaptureSession> session_;
    std::vector<AVCaptureConnectionPtr> connections_;
};
using AVCaptureOutputPtr = std::shared_ptr<AVCaptureOutput>;
