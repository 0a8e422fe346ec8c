#include "capture/FrameCorner.h"

std::shared_ptr<FrameCorner> FrameCorner::initWithPosition(CGPoint position) {
    return std::make_shared<FrameCorner>(position);
}

FrameCorner::FrameCorner(CGPoint position)
    : UIView(CGRectMake(position.x - kSize / 2, position.y - kSize / 2, kSize, kSize)) {
    setOpaque(false);
    setBackgroundColor(nullptr);
    setContentMode(UIViewContentMode::Center);
    setUserInteractionEnabled(true);
}
