/*
 * Answers, for one connection, whether any of its input ports carries a media type, and whether it
 * is active: enabled, not forced inactive by the simulated camera script, and its session still
 * alive and running.
 */
#include "AVFoundation/AVCaptureConnection.h"

#include <algorithm>

#include "AVFoundation/AVCaptureScript.h"
#include "AVFoundation/AVCaptureSession.h"

AVCaptureConnection::AVCaptureConnection(std::vector<AVCaptureInputPortPtr> inputPorts,
                                         std::weak_ptr<AVCaptureSession> session)
    : inputPorts_(std::move(inputPorts)), session_(std::move(session)) {}

bool AVCaptureConnection::hasMediaType(std::string_view mediaType) const {
    // An empty port list gives false for every media type.
    return std::any_of(inputPorts_.begin(), inputPorts_.end(),
                       [mediaType](const AVCaptureInputPortPtr& port) { return port->mediaType() == mediaType; });
}

bool AVCaptureConnection::isActive() const {
    if (!enabled_ || AVCaptureScript::sharedScript().connectionsInactive()) return false;
    // The session is held weakly, so a connection that outlives its session reads as inactive and
    // does not keep the session alive.
    const auto session = session_.lock();
    return session && session->isRunning();
}
