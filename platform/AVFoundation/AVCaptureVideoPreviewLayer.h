#pragma once
// The live picture of a capture session, as a layer: while the session runs it draws the simulated
// camera's current frame (AVCaptureFrameSource) placed by its video gravity, turned a quarter
// clockwise so that the sensor's landscape picture stands upright in a portrait interface, as the
// platform's preview does by default; around an aspect-fitted frame, and whenever the session is
// missing or stopped, it is black.

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "AVFoundation/AVCaptureSession.h"
#include "AVFoundation/AVFoundationTypes.h"
#include "CoreGraphics/CGImage.h"
#include "UIKit/CALayer.h"

class AVCaptureVideoPreviewLayer : public CALayer {
public:
    static std::shared_ptr<AVCaptureVideoPreviewLayer> layerWithSession(AVCaptureSessionPtr session);

    AVCaptureSessionPtr session() const { return session_; }
    void setSession(AVCaptureSessionPtr session) { session_ = std::move(session); }
    // AVLayerVideoGravityResizeAspect at first; an unknown name draws as that.
    const std::string& videoGravity() const { return videoGravity_; }
    void setVideoGravity(std::string_view gravity) { videoGravity_ = gravity; }

protected:
    void drawContent(const std::shared_ptr<CGContext>& context, const std::optional<CGColor>& paintAs) override;

private:
    void drawFrame(const std::shared_ptr<CGContext>& context, const CGImage& frame) const;

    AVCaptureSessionPtr session_;
    std::string videoGravity_{AVLayerVideoGravityResizeAspect};
};
