#pragma once
// A drag. The translation and velocity are kept in the coordinates of the recognizer's view and
// converted for the view asked about.

#include "UIKit/UIGestureRecognizer.h"

class UIPanGestureRecognizer : public UIGestureRecognizer {
public:
    using UIGestureRecognizer::UIGestureRecognizer;

    CGPoint translationInView(const std::shared_ptr<UIView>& view) const;
    // Sets the translation as seen in the view given (null: the window).
    void setTranslationInView(CGPoint translation, const std::shared_ptr<UIView>& view);
    // Points per second.
    CGPoint velocityInView(const std::shared_ptr<UIView>& view) const;
    void setVelocityInView(CGPoint velocity, const std::shared_ptr<UIView>& view);
    long minimumNumberOfTouches() const { return minimumNumberOfTouches_; }
    void setMinimumNumberOfTouches(long touches) { minimumNumberOfTouches_ = touches; }
    long maximumNumberOfTouches() const { return maximumNumberOfTouches_; }
    void setMaximumNumberOfTouches(long touches) { maximumNumberOfTouches_ = touches; }

protected:
    void reset() override;

private:
    CGPoint vectorFromView(CGPoint vector, const std::shared_ptr<UIView>& view) const;
    CGPoint vectorToView(CGPoint vector, const std::shared_ptr<UIView>& view) const;
    CGPoint translation_ = CGPointZero;  // in the recognizer's view
    CGPoint velocity_ = CGPointZero;
    long minimumNumberOfTouches_ = 1;
    long maximumNumberOfTouches_ = 10;
};
