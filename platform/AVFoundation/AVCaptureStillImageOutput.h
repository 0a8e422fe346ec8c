#pragma once
// Still photos from the camera, JPEG-encoded. A capture runs on the output's own serial queue: the
// frame is taken from the simulated camera (AVCaptureFrameSource) and encoded there, and the
// completion handler runs there too, never on the main thread.

#include <atomic>
#include <functional>
#include <memory>

#include "AVFoundation/AVCaptureOutput.h"
#include "AVFoundation/CMSampleBuffer.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"

class AVCaptureStillImageOutput : public AVCaptureOutput, public std::enable_shared_from_this<AVCaptureStillImageOutput> {
public:
    // Exactly one of the two is set.
    using CompletionHandler = std::function<void(const CMSampleBufferRef& imageDataSampleBuffer, const NSError* error)>;

    // The quality the photos are encoded at.
    static constexpr double kJPEGQuality = 0.9;

    static std::shared_ptr<AVCaptureStillImageOutput> create();

    // {AVVideoCodecKey: AVVideoCodecJPEG}, the only settings this camera takes; anything else raises
    // NSInvalidArgumentException.
    Value::Dictionary outputSettings() const;
    void setOutputSettings(const Value::Dictionary& settings);

    // True from a capture request until its handler has run.
    bool isCapturingStillImage() const { return capturing_ > 0; }

    // A connection that is not one of this output's raises NSInvalidArgumentException. One that is
    // not active, or a capture the simulated camera fails, completes with an error.
    void captureStillImageAsynchronouslyFromConnectionCompletionHandler(const AVCaptureConnectionPtr& connection,
                                                                        CompletionHandler handler);

    // The JPEG bytes of a sample; empty for none or one in another codec.
    static NSData jpegStillImageNSDataRepresentation(const CMSampleBufferRef& sampleBuffer);

    // The queue the completions run on.
    const dispatch_queue_t& captureQueue() const { return queue_; }

private:
    struct Private {};

public:
    explicit AVCaptureStillImageOutput(Private);

private:
    void capture(const AVCaptureConnectionPtr& connection, const CompletionHandler& handler) const;

    dispatch_queue_t queue_;
    std::atomic<int> capturing_ = 0;
};
