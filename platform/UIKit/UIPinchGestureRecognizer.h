#pragma once
// Two fingers pinching: the scale relative to where the fingers started, and its velocity
// (scale per second).

#include "UIKit/UIGestureRecognizer.h"

class UIPinchGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    CGFloat scale() const { return scale_; }
    void setScale(CGFloat scale) { scale_ = scale; }
    CGFloat velocity() const { return velocity_; }
    void setVelocity(CGFloat velocity) { velocity_ = velocity; }
    long numberOfTouches() const override { return 2; }

protected:
    void reset() override {
        scale_ = 1;
        velocity_ = 0;
    }

private:
    CGFloat scale_ = 1;
    CGFloat velocity_ = 0;
};
