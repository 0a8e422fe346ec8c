#pragma once
// The capture session: joins inputs to outputs and runs the camera. Adding an input or an output
// connects it with everything of the other kind already there; removing it drops those connections.
// Adding what canAddInput / canAddOutput refuse raises NSInvalidArgumentException, as on the
// platform. Safe to use from several threads.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "AVFoundation/AVCaptureInput.h"
#include "AVFoundation/AVCaptureOutput.h"
#include "AVFoundation/AVFoundationTypes.h"

class AVCaptureSession;
using AVCaptureSessionPtr = std::shared_ptr<AVCaptureSession>;

class AVCaptureSession : public std::enable_shared_from_this<AVCaptureSession> {
public:
    static AVCaptureSessionPtr create();

    // AVCaptureSessionPresetHigh at first.
    std::string sessionPreset() const;
    bool canSetSessionPreset(std::string_view preset) const;
    void setSessionPreset(std::string_view preset);

    // One input (the one camera) at a time.
    bool canAddInput(const AVCaptureInputPtr& input) const;
    void addInput(const AVCaptureInputPtr& input);
    void removeInput(const AVCaptureInputPtr& input);
    std::vector<AVCaptureInputPtr> inputs() const;

    // An output belongs to one session at a time.
    bool canAddOutput(const AVCaptureOutputPtr& output) const;
    void addOutput(const AVCaptureOutputPtr& output);
    void removeOutput(const AVCaptureOutputPtr& output);
    std::vector<AVCaptureOutputPtr> outputs() const;

    void startRunning();
    void stopRunning();
    bool isRunning() const;

    ~AVCaptureSession();

private:
    struct Private {};

public:
    explicit AVCaptureSession(Private) {}

private:
    bool canAddInputLocked(const AVCaptureInputPtr& input) const;
    bool canAddOutputLocked(const AVCaptureOutputPtr& output) const;
    void connect(const AVCaptureInputPtr& input, const AVCaptureOutputPtr& output);

    mutable std::mutex mutex_;
    std::string preset_{AVCaptureSessionPresetHigh};
    std::vector<AVCaptureInputPtr> inputs_;
    std::vector<AVCaptureOutputPtr> outputs_;
    bool running_ = false;
};
