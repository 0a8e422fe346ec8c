/*
 * Keeps, under one mutex, the connections a session made for this output and a weak link back to
 * that session. Readers get copies or single lookups. Only the session, as a friend, attaches,
 * adds connections, removes those from an input or detaches.
 */
#include "AVFoundation/AVCaptureOutput.h"

#include <algorithm>

std::vector<AVCaptureConnectionPtr> AVCaptureOutput::connections() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

AVCaptureConnectionPtr AVCaptureOutput::connectionWithMediaType(std::string_view mediaType) const {
    std::lock_guard lock(mutex_);
    for (const auto& connection : connections_)
        if (connection->hasMediaType(mediaType)) return connection;
    return nullptr;
}

bool AVCaptureOutput::ownsConnection(const AVCaptureConnectionPtr& connection) const {
    std::lock_guard lock(mutex_);
    // Compares connection pointers, not their contents.
    return std::find(connections_.begin(), connections_.end(), connection) != connections_.end();
}

std::shared_ptr<AVCaptureSession> AVCaptureOutput::session() const {
    std::lock_guard lock(mutex_);
    return session_.lock();
}

void AVCaptureOutput::attach(std::weak_ptr<AVCaptureSession> session) {
    std::lock_guard lock(mutex_);
    session_ = std::move(session);
}

void AVCaptureOutput::detach() {
    std::lock_guard lock(mutex_);
    session_.reset();
    // Clearing both lets an output that outlives its session hold no connections and be added to
    // another session.
    connections_.clear();
}

void AVCaptureOutput::addConnection(AVCaptureConnectionPtr connection) {
    std::lock_guard lock(mutex_);
    connections_.push_back(std::move(connection));
}

void AVCaptureOutput::removeConnectionsFrom(const AVCaptureInput* input) {
    std::lock_guard lock(mutex_);
    // A connection goes when any of its ports belongs to the given input, matched by the input's
    // address.
    std::erase_if(connections_, [input](const AVCaptureConnectionPtr& connection) {
        const auto& ports = connection->inputPorts();
        return std::any_of(ports.begin(), ports.end(),
                           [input](const AVCaptureInputPortPtr& port) { return port->input() == input; });
    });
}
