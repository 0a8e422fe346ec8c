/*
 * Only stores the direction mask and touch count, with one rightward touch by default; nothing
 * here matches strokes.
 */
#pragma once
// A quick stroke in one of the permitted directions, recognized in one step.

#include "UIKit/UIGestureRecognizer.h"

using UISwipeGestureRecognizerDirection = unsigned;
// Each direction is its own bit, so directions combine with |; for example, Left | Right is 3.
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionRight = 1 << 0;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionLeft = 1 << 1;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionUp = 1 << 2;
inline constexpr UISwipeGestureRecognizerDirection UISwipeGestureRecognizerDirectionDown = 1 << 3;

class UISwipeGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    UISwipeGestureRecognizerDirection direction() const { return direction_; }
    void setDirection(UISwipeGestureRecognizerDirection direction) { direction_ = direction; }
    long numberOfTouchesRequired() const { return numberOfTouchesRequired_; }
    void setNumberOfTouchesRequired(long touches) { numberOfTouchesRequired_ = touches; }
    bool isDiscrete() const override { return true; }

private:
    UISwipeGestureRecognizerDirection direction_ = UISwipeGestureRecognizerDirectionRight;
    long numberOfTouchesRequired_ = 1;
};
