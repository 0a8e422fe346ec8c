/*
 * Takes JPEG still photos for one of this output's connections. A request is checked on the
 * caller's thread, counted in capturing_, and then queued on the output's serial queue. There,
 * capture checks the connection and the scripted failure, takes and encodes a frame, and calls the
 * handler with either a sample buffer or an error. jpegStillImageNSDataRepresentation turns such a
 * buffer back into its bytes. The output settings are fixed, so setting them only validates.
 */
#include "AVFoundation/AVCaptureStillImageOutput.h"

#include <string>

#include "AVFoundation/AVCaptureFrameSource.h"
#include "AVFoundation/AVCaptureScript.h"
#include "AVFoundation/AVFoundationTypes.h"
#include "Foundation/NSException.h"
#include "UIKit/UIImage.h"

std::shared_ptr<AVCaptureStillImageOutput> AVCaptureStillImageOutput::create() {
    // Only create can name the private tag, yet make_shared can still reach the public
    // constructor. Every instance therefore lives in a shared_ptr, which the shared_from_this call
    // in a capture request relies on.
    return std::make_shared<AVCaptureStillImageOutput>(Private{});
}

AVCaptureStillImageOutput::AVCaptureStillImageOutput(Private)
    : queue_(dispatch_queue_create("com.folivo.avfoundation.still-image-output")) {}

Value::Dictionary AVCaptureStillImageOutput::outputSettings() const {
    return {{std::string(AVVideoCodecKey), Value(AVVideoCodecJPEG)}};
}

void AVCaptureStillImageOutput::setOutputSettings(const Value::Dictionary& settings) {
    // Nothing is stored: an equal dictionary is accepted and does nothing, and any other
    // dictionary, an empty one included, raises.
    if (settings != outputSettings()) {
        NSException::raise(std::string(NSInvalidArgumentException),
                           "*** -[AVCaptureStillImageOutput setOutputSettings:] Only JPEG output settings are supported");
    }
}

void AVCaptureStillImageOutput::captureStillImageAsynchronouslyFromConnectionCompletionHandler(
    const AVCaptureConnectionPtr& connection, CompletionHandler handler) {
    if (!connection || !ownsConnection(connection)) {
        NSException::raise(std::string(NSInvalidArgumentException),
                           "*** -[AVCaptureStillImageOutput captureStillImageAsynchronouslyFromConnection:completionHandler:] "
                           "- the passed connection is not one of the receiver's connections");
    }
    // The count rises before queuing, so isCapturingStillImage is true at once, before the queue
    // has picked the job up.
    ++capturing_;
    // The output stays alive until its capture is delivered, whoever lets go of it meanwhile.
    auto self = shared_from_this();
    dispatch_async(queue_, [self, connection, handler = std::move(handler)] {
        self->capture(connection, handler);
        // The count is lowered only after the handler returns, so code inside the handler still
        // sees the capture as running.
        --self->capturing_;
    });
}

void AVCaptureStillImageOutput::capture(const AVCaptureConnectionPtr& connection, const CompletionHandler& handler) const {
    if (!connection->isActive()) {
        const NSError error = NSError::errorWithDescription(std::string(AVFoundationErrorDomain), AVErrorSessionNotRunning,
                                                            "Cannot Record");
        handler(nullptr, &error);
        return;
    }
    // A failure set by the capture script wins over a real frame. The handler gets a pointer into
    // the optional, which is valid only for the duration of the call.
    if (const auto error = AVCaptureScript::sharedScript().captureError()) {
        handler(nullptr, &*error);
        return;
    }
    NSData jpeg = UIImageJPEGRepresentation(AVCaptureFrameSource::sharedSource().takeFrame(), kJPEGQuality);
    // An encoder that yields no bytes is reported as AVErrorUnknown instead of delivering an empty
    // sample.
    if (jpeg.empty()) {
        const NSError error = NSError::errorWithDescription(std::string(AVFoundationErrorDomain), AVErrorUnknown,
                                                            "The photo could not be encoded");
        handler(nullptr, &error);
        return;
    }
    handler(std::make_shared<CMSampleBuffer>(std::string(AVVideoCodecJPEG), std::move(jpeg)), nullptr);
}

NSData AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(const CMSampleBufferRef& sampleBuffer) {
    // A null buffer, or one whose codec is not the JPEG codec string, gives empty data rather than
    // raising.
    if (!sampleBuffer || sampleBuffer->codec() != AVVideoCodecJPEG) return {};
    return sampleBuffer->data();
}
