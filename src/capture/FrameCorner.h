#pragma once
// The handle of one corner of the page frame: an invisible square centred on the corner point.
// It draws nothing and has no gesture of its own; drags anywhere on the frame move the nearest
// handle, and the user sees the corners only through the frame's outline.

#include <memory>
#include <string>

#include "UIKit/UIView.h"

class FrameCorner : public UIView {
public:
    static constexpr CGFloat kSize = 80;

    static std::shared_ptr<FrameCorner> initWithPosition(CGPoint position);
    explicit FrameCorner(CGPoint position);

    // Where the handle's centre is on screen, so that a person at the console knows where to drag from.
    std::string screenDumpDetail() const override;
};
