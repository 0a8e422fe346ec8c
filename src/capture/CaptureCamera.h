#pragma once
// The capture screen's camera objects (device, input, still-image output, session, connection) and
// the one serial queue that owns them. They are made, used for a shot, stopped and released on that
// queue only, so that no object is ever made twice nor released while another thread uses it; the
// main thread gets copies of the session and device it shows and configures (both are safe to use
// from any thread). Every operation below runs on the camera queue; call them through `queue()`.

#include <functional>
#include <memory>
#include <optional>

#include "AVFoundation/AVCaptureConnection.h"
#include "AVFoundation/AVCaptureDevice.h"
#include "AVFoundation/AVCaptureInput.h"
#include "AVFoundation/AVCaptureSession.h"
#include "AVFoundation/AVCaptureStillImageOutput.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSData.h"
#include "Foundation/NSError.h"

class CaptureCamera : public std::enable_shared_from_this<CaptureCamera> {
public:
    static std::shared_ptr<CaptureCamera> create();
    CaptureCamera();
    ~CaptureCamera();

    const dispatch_queue_t& queue() const { return queue_; }

    // What a set-up gave: a running session and its device, or why there is none.
    struct SetUpResult {
        AVCaptureSessionPtr session;
        AVCaptureDevicePtr device;
        // The error of making the device input, when that failed.
        std::optional<NSError> inputError;
        bool ok() const { return session != nullptr; }
    };
    // Makes what is missing and starts the session. On failure everything is released.
    SetUpResult setUp();

    // What a shot gave: the photo's JPEG bytes, or an error; without either the sample held no JPEG.
    struct Shot {
        NSData jpeg;
        std::optional<NSError> error;
        // Set when the deviceOrientation reader was asked, that is when the capture was requested.
        long deviceOrientation = 0;
    };
    using ShotHandler = std::function<void(const Shot& shot)>;
    // Asks for a still photo from the video connection. The handler runs on the camera queue, once
    // the session is stopped and the camera released, whatever the outcome; a camera that is not
    // set up or whose connection is not active ends at once with an error. The device orientation
    // is read just before the photo is requested.
    void captureStillImage(std::function<long()> deviceOrientation, ShotHandler handler);

    // Stops the session, keeping the camera objects (the screen went away for a moment).
    void stopRunning();
    // Removes the input and the output from the session and releases every camera object.
    void cleanupCamera();

    // The lazily made objects; camera queue only.
    const AVCaptureDevicePtr& device();
    const std::shared_ptr<AVCaptureDeviceInput>& input();
    const std::shared_ptr<AVCaptureStillImageOutput>& stillImageOutput();
    const AVCaptureSessionPtr& session();
    // The still-image output's connection with a video input port; kept once found.
    const AVCaptureConnectionPtr& connection();

private:
    void requireQueue() const;

    dispatch_queue_t queue_;
    AVCaptureDevicePtr device_;
    std::shared_ptr<AVCaptureDeviceInput> input_;
    std::shared_ptr<AVCaptureStillImageOutput> stillImageOutput_;
    AVCaptureSessionPtr session_;
    AVCaptureConnectionPtr connection_;
    // The error of the last failed device input, kept for the set-up's report.
    std::optional<NSError> inputError_;
    // The device input was tried for this device (a failure is not retried until the next set-up).
    bool inputTried_ = false;
};
