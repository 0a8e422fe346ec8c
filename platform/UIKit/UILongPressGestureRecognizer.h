#pragma once
// A finger held still: begins once held for the minimum duration, ends when lifted.

#include "UIKit/UIGestureRecognizer.h"

class UILongPressGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    double minimumPressDuration() const { return minimumPressDuration_; }
    void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
    long numberOfTouchesRequired() const { return numberOfTouchesRequired_; }
    void setNumberOfTouchesRequired(long touches) { numberOfTouchesRequired_ = touches; }

private:
    double minimumPressDuration_ = 0.5;
    long numberOfTouchesRequired_ = 1;
};
