/*
 * Draws a capture session's live preview. The whole layer is filled black, or in the shadow
 * colour, and while the session runs the current camera frame is drawn over it. drawContent
 * handles the state save, the clip and the fill; drawFrame works out the scale from the video
 * gravity and places the frame turned a quarter clockwise.
 */
#include "AVFoundation/AVCaptureVideoPreviewLayer.h"

#include <algorithm>

#include "AVFoundation/AVCaptureFrameSource.h"
#include "CoreGraphics/CGContext.h"

std::shared_ptr<AVCaptureVideoPreviewLayer> AVCaptureVideoPreviewLayer::layerWithSession(AVCaptureSessionPtr session) {
    auto layer = std::make_shared<AVCaptureVideoPreviewLayer>();
    layer->setSession(std::move(session));
    return layer;
}

void AVCaptureVideoPreviewLayer::drawContent(const std::shared_ptr<CGContext>& context,
                                             const std::optional<CGColor>& paintAs) {
    if (!context) return;
    CGContextSaveGState(context);
    // The clip keeps an aspect-filled frame, which overflows the layer, inside the bounds; the
    // matching restore below undoes it.
    CGContextClipToRect(context, bounds());
    CGContextSetFillColorWithColor(context, paintAs.value_or(CGColor{0, 0, 0, 1}));
    CGContextFillRect(context, bounds());
    // A shadow's silhouette is the whole layer, drawn above.
    if (!paintAs && session_ && session_->isRunning()) {
        const auto frame = AVCaptureFrameSource::sharedSource().currentFrame();
        if (frame && frame->CGImage()) drawFrame(context, *frame->CGImage());
    }
    CGContextRestoreGState(context);
}

void AVCaptureVideoPreviewLayer::drawFrame(const std::shared_ptr<CGContext>& context, const CGImage& frame) const {
    const CGRect b = bounds();
    // Turned a quarter clockwise, the frame's height becomes the picture's width.
    const double pictureWidth = static_cast<double>(frame.height()), pictureHeight = static_cast<double>(frame.width());
    // A zero-sized frame or layer would make the scale factors below divide by zero or vanish, so
    // nothing is drawn over the fill.
    if (pictureWidth <= 0 || pictureHeight <= 0 || b.size.width <= 0 || b.size.height <= 0) return;
    double sx = b.size.width / pictureWidth, sy = b.size.height / pictureHeight;
    if (videoGravity_ == AVLayerVideoGravityResizeAspectFill) {
        // Example: a 1920×1080 frame becomes a 1080×1920 picture. In a 540×540 layer, sx = 0.5 and
        // sy = 0.28125, so fill uses 0.5 for both (cropped top and bottom), fit uses 0.28125 for
        // both, and Resize keeps the two apart.
        sx = sy = std::max(sx, sy);
    } else if (videoGravity_ != AVLayerVideoGravityResize) {
        sx = sy = std::min(sx, sy);
    }
    // The scaled picture is centred on the layer, so left or top turns negative when aspect fill
    // overflows.
    const double left = CGRectGetMidX(b) - pictureWidth * sx / 2, top = CGRectGetMidY(b) - pictureHeight * sy / 2;
    // The frame's pixel (u, v) lands at (left + sx·(height − v), top + sy·u): its top row on the right.
    context->drawImage(frame, CGAffineTransformMake(0, sy, -sx, 0, left + sx * pictureWidth, top));
}
