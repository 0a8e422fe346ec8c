#pragma once
// A tap: a number of taps with a number of fingers, recognized in one step.

#include "UIKit/UIGestureRecognizer.h"

class UITapGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    long numberOfTapsRequired() const { return numberOfTapsRequired_; }
    void setNumberOfTapsRequired(long taps) { numberOfTapsRequired_ = taps; }
    long numberOfTouchesRequired() const { return numberOfTouchesRequired_; }
    void setNumberOfTouchesRequired(long touches) { numberOfTouchesRequired_ = touches; }
    bool isDiscrete() const override { return true; }

private:
    long numberOfTapsRequired_ = 1;
    long numberOfTouchesRequired_ = 1;
};
