/*
 * Holds the capture objects as lazily made members, and each getter asserts that it runs on the
 * camera queue. setUp clears the input retry state, builds the device, input, output and session
 * in dependency order, and starts the session; on failure it releases everything.
 * captureStillImage finds the video connection and requests a photo. When the output calls back on
 * its own queue, control hops back to the camera queue to stop the session, release the objects
 * and call the handler. After a shot, another setUp is needed before the next one.
 */
#include "capture/CaptureCamera.h"

#include <cassert>

#include "AVFoundation/AVFoundationTypes.h"
#include "Logging/Logging.h"

std::shared_ptr<CaptureCamera> CaptureCamera::create() { return std::make_shared<CaptureCamera>(); }

// The queue is made once here and kept for the object's whole life.
CaptureCamera::CaptureCamera() : queue_(dispatch_queue_create("com.folivo.capture.camera")) {}

// The last holder may be a block on any queue; by then the screen has asked for the clean-up,
// which ran on the camera queue before that block let go.
CaptureCamera::~CaptureCamera() = default;

// Checked only where assert is compiled in.
void CaptureCamera::requireQueue() const { assert(queue_->isCurrent()); }

const AVCaptureDevicePtr& CaptureCamera::device() {
    requireQueue();
    // A cached device skips the focus set-up, which ran when the device was first found.
    if (device_) return device_;
    device_ = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    // An empty result is not cached, so the next call looks for a device again.
    if (!device_) return device_;
    NSError error;
    if (!device_->lockForConfiguration(&error)) {
        // The camera still works, only without continuous focus.
        FVLogError("Error while locking device for configuration: {}", error.description());
        return device_;
    }
    if (device_->isFocusModeSupported(AVCaptureFocusMode::ContinuousAutoFocus))
        device_->setFocusMode(AVCaptureFocusMode::ContinuousAutoFocus);
    device_->unlockForConfiguration();
    return device_;
}

const std::shared_ptr<AVCaptureDeviceInput>& CaptureCamera::input() {
    requireQueue();
    // inputTried_ stops a failed input from being rebuilt on every getter call until setUp clears
    // it.
    if (input_ || inputTried_) return input_;
    inputTried_ = true;
    NSError error;
    input_ = AVCaptureDeviceInput::deviceInputWithDeviceError(device(), &error);
    if (!input_) {
        FVLogError("Error while initializing the capture device: {}", error.description());
        inputError_ = error;
    }
    return input_;
}

const std::shared_ptr<AVCaptureStillImageOutput>& CaptureCamera::stillImageOutput() {
    requireQueue();
    if (!stillImageOutput_) stillImageOutput_ = AVCaptureStillImageOutput::create();
    return stillImageOutput_;
}

const AVCaptureSessionPtr& CaptureCamera::session() {
    requireQueue();
    if (session_) return session_;
    auto input = this->input();
    auto output = stillImageOutput();
    // Any missing part leaves session_ empty, which setUp treats as failure.
    if (!input || !output) return session_;
    auto session = AVCaptureSession::create();
    session->setSessionPreset(AVCaptureSessionPresetPhoto);
    // A session that refuses the input or the output is discarded before anything is added to it.
    if (!session->canAddInput(input) || !session->canAddOutput(output)) return session_;
    session->addInput(input);
    session->addOutput(output);
    session_ = std::move(session);
    return session_;
}

const AVCaptureConnectionPtr& CaptureCamera::connection() {
    requireQueue();
    // Without an output there is nothing to search. A failed search is not cached and runs again
    // on the next call.
    if (connection_ || !stillImageOutput_) return connection_;
    for (const auto& candidate : stillImageOutput_->connections()) {
        for (const auto& port : candidate->inputPorts()) {
            if (port->mediaType() == AVMediaTypeVideo) {
                connection_ = candidate;
                return connection_;
            }
        }
    }
    return connection_;
}

CaptureCamera::SetUpResult CaptureCamera::setUp() {
    requireQueue();
    // Clearing these allows one new input attempt and keeps an old error out of this result.
    inputTried_ = false;
    inputError_.reset();
    SetUpResult result;
    // The input is asked for even without a device: its error says there is none.
    device();
    input();
    stillImageOutput();
    if (!session()) {
        result.inputError = inputError_;
        // Releases whatever parts were made, so the next setUp starts from nothing.
        cleanupCamera();
        return result;
    }
    session_->startRunning();
    result.session = session_;
    // Copies for the main thread; the members themselves stay with the queue.
    result.device = device_;
    return result;
}

void CaptureCamera::captureStillImage(std::function<long()> deviceOrientation, ShotHandler handler) {
    requireQueue();
    auto connection = this->connection();
    // Example: before setUp there is no output, so connection() is empty and the error says there
    // is no camera.
    if (!connection || !connection->isActive()) {
        Shot shot;
        shot.error = NSError::errorWithDescription(std::string(AVFoundationErrorDomain), AVErrorSessionNotRunning,
                                                   connection ? "The camera is not running" : "There is no camera");
        FVLogError("Error while taking the photo: {}", shot.error->description());
        cleanupCamera();
        handler(shot);
        return;
    }
    // Read here, on the camera queue, at request time; without a reader the shot reports 0.
    const long orientation = deviceOrientation ? deviceOrientation() : 0;
    // The block holds the camera until its handler has run, even if the screen lets go first.
    auto self = shared_from_this();
    auto deliver = [self, orientation, handler = std::move(handler)](const CMSampleBufferRef& sample, const NSError* error) {
        // The output calls back on its own queue: the camera's objects are left to the camera queue.
        std::optional<NSError> failure;
        if (error) failure = *error;
        // The JPEG is made here from the sample, on the output's queue, before the hop.
        NSData jpeg = failure ? NSData{} : AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(sample);
        dispatch_async(self->queue_, [self, orientation, handler, failure, jpeg = std::move(jpeg)]() mutable {
            if (auto session = self->session_) session->stopRunning();
            // Every outcome releases the camera before the handler runs.
            self->cleanupCamera();
            if (failure) FVLogError("Error while taking the photo: {}", failure->description());
            handler(Shot{std::move(jpeg), failure, orientation});
        });
    };
    stillImageOutput_->captureStillImageAsynchronouslyFromConnectionCompletionHandler(connection, std::move(deliver));
}

void CaptureCamera::stopRunning() {
    requireQueue();
    if (session_) session_->stopRunning();
}

void CaptureCamera::cleanupCamera() {
    requireQueue();
    if (session_) {
        // The session is stopped before its input and output are removed. Then every member is
        // dropped, including connection_, so nothing found for the old output is kept.
        session_->stopRunning();
        if (input_) session_->removeInput(input_);
        if (stillImageOutput_) session_->removeOutput(stillImageOutput_);
    }
    session_.reset();
    input_.reset();
    stillImageOutput_.reset();
    device_.reset();
    connection_.reset();
}
