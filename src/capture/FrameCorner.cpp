/*
 * Creates invisible corner handles centred on given points and describes a handle's on-screen
 * centre for screen dumps.
 */
#include "capture/FrameCorner.h"

#include <cmath>

std::shared_ptr<FrameCorner> FrameCorner::initWithPosition(CGPoint position) {
    return std::make_shared<FrameCorner>(position);
}

// The origin is offset by half of kSize: a position of (0, 0) gives the frame (-40, -40, 80, 80).
FrameCorner::FrameCorner(CGPoint position)
    : UIView(CGRectMake(position.x - kSize / 2, position.y - kSize / 2, kSize, kSize)) {
    setOpaque(false);
    setBackgroundColor(nullptr);
    setContentMode(UIViewContentMode::Center);
    setUserInteractionEnabled(true);
}

std::string FrameCorner::screenDumpDetail() const {
    const CGRect b = bounds();
    // A null target view gives window coordinates.
    const CGPoint centre = convertPointToView(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)), nullptr);
    return "at (" + std::to_string(std::lround(centre.x)) + ", " + std::to_string(std::lround(centre.y)) + ")";
}
