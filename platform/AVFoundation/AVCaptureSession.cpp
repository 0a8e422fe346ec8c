/*
 * Implements the capture session: inputs and outputs in two lists under one mutex, with a
 * connection made for each input–output pair as either side is added. Connections and outputs hold
 * the session weakly, so releasing its last shared pointer runs the destructor, which detaches
 * every output. addInput and addOutput check with the same locked helpers that canAddInput and
 * canAddOutput use, and raise NSInvalidArgumentException when refused.
 */
#include "AVFoundation/AVCaptureSession.h"

#include <algorithm>

#include "Foundation/NSException.h"

// Sessions are made only here, as shared pointers, which weak_from_this in addOutput and connect
// relies on.
AVCaptureSessionPtr AVCaptureSession::create() { return std::make_shared<AVCaptureSession>(Private{}); }

AVCaptureSession::~AVCaptureSession() {
    // Outputs outlive their session often (the caller keeps them); they must not keep its connections.
    for (const auto& output : outputs_) output->detach();
}

std::string AVCaptureSession::sessionPreset() const {
    std::lock_guard lock(mutex_);
    return preset_;
}

bool AVCaptureSession::canSetSessionPreset(std::string_view preset) const {
    return preset == AVCaptureSessionPresetPhoto || preset == AVCaptureSessionPresetHigh;
}

void AVCaptureSession::setSessionPreset(std::string_view preset) {
    // Checked before locking, since canSetSessionPreset reads no state; only the Photo and High
    // presets pass.
    if (!canSetSessionPreset(preset)) {
        NSException::raise(std::string(NSInvalidArgumentException),
                           "*** -[AVCaptureSession setSessionPreset:] Unsupported preset " + std::string(preset));
    }
    std::lock_guard lock(mutex_);
    preset_ = preset;
}

bool AVCaptureSession::canAddInput(const AVCaptureInputPtr& input) const {
    std::lock_guard lock(mutex_);
    return canAddInputLocked(input);
}

// A null input is refused, and so is any input while one is already held, the same one included.
bool AVCaptureSession::canAddInputLocked(const AVCaptureInputPtr& input) const { return input && inputs_.empty(); }

void AVCaptureSession::addInput(const AVCaptureInputPtr& input) {
    std::lock_guard lock(mutex_);
    if (!canAddInputLocked(input)) {
        NSException::raise(std::string(NSInvalidArgumentException), "*** -[AVCaptureSession addInput:] Cannot add input");
    }
    inputs_.push_back(input);
    // Each output already present gets a new connection built from this input's ports.
    for (const auto& output : outputs_) connect(input, output);
}

void AVCaptureSession::removeInput(const AVCaptureInputPtr& input) {
    std::lock_guard lock(mutex_);
    const auto erased = std::erase(inputs_, input);
    // Removing an input the session does not hold changes nothing.
    if (erased == 0) return;
    // Each output drops the connections whose ports belong to this input.
    for (const auto& output : outputs_) output->removeConnectionsFrom(input.get());
}

std::vector<AVCaptureInputPtr> AVCaptureSession::inputs() const {
    std::lock_guard lock(mutex_);
    return inputs_;
}

bool AVCaptureSession::canAddOutput(const AVCaptureOutputPtr& output) const {
    std::lock_guard lock(mutex_);
    return canAddOutputLocked(output);
}

bool AVCaptureSession::canAddOutputLocked(const AVCaptureOutputPtr& output) const {
    // An output still attached to a live session, this one included, is refused; one whose session
    // is gone passes, since session() locks a weak pointer.
    return output && !output->session() && std::find(outputs_.begin(), outputs_.end(), output) == outputs_.end();
}

void AVCaptureSession::addOutput(const AVCaptureOutputPtr& output) {
    std::lock_guard lock(mutex_);
    if (!canAddOutputLocked(output)) {
        NSException::raise(std::string(NSInvalidArgumentException), "*** -[AVCaptureSession addOutput:] Cannot add output");
    }
    outputs_.push_back(output);
    // The output keeps only a weak link, so it does not keep this session alive.
    output->attach(weak_from_this());
    for (const auto& input : inputs_) connect(input, output);
}

void AVCaptureSession::removeOutput(const AVCaptureOutputPtr& output) {
    std::lock_guard lock(mutex_);
    if (std::erase(outputs_, output) == 0) return;
    // Detaching drops the output's connections and its session link, so it can be added elsewhere.
    output->detach();
}

std::vector<AVCaptureOutputPtr> AVCaptureSession::outputs() const {
    std::lock_guard lock(mutex_);
    return outputs_;
}

void AVCaptureSession::connect(const AVCaptureInputPtr& input, const AVCaptureOutputPtr& output) {
    // The connection copies the input's port list as it is at this moment.
    output->addConnection(std::make_shared<AVCaptureConnection>(input->ports(), weak_from_this()));
}

void AVCaptureSession::startRunning() {
    std::lock_guard lock(mutex_);
    // running_ is only a flag; connections read it through their weak session link to decide
    // whether they are active.
    running_ = true;
}

void AVCaptureSession::stopRunning() {
    std::lock_guard lock(mutex_);
    running_ = false;
}

bool AVCaptureSession::isRunning() const {
    std::lock_guard lock(mutex_);
    return running_;
}
