/*
 * Converts drag vectors between the recognizer's view and any other view. It converts both the
 * origin and the vector's end point, then subtracts, so the views' position offsets cancel and
 * only scale or direction changes remain. reset zeroes the stored values.
 */
#include "UIKit/UIPanGestureRecognizer.h"

#include "UIKit/UIView.h"

// For example, if the own origin maps to (10, 30) in the target and (5, 0) maps to (15, 30), the
// result is (5, 0). With no view attached, the vector is returned unchanged.
CGPoint UIPanGestureRecognizer::vectorToView(CGPoint v, const std::shared_ptr<UIView>& target) const {
    auto own = view();
    if (!own) return v;
    const CGPoint a = own->convertPointToView(CGPointZero, target);
    const CGPoint b = own->convertPointToView(v, target);
    return {b.x - a.x, b.y - a.y};
}

CGPoint UIPanGestureRecognizer::vectorFromView(CGPoint v, const std::shared_ptr<UIView>& source) const {
    auto own = view();
    if (!own) return v;
    const CGPoint a = own->convertPointFromView(CGPointZero, source);
    const CGPoint b = own->convertPointFromView(v, source);
    return {b.x - a.x, b.y - a.y};
}

CGPoint UIPanGestureRecognizer::translationInView(const std::shared_ptr<UIView>& v) const {
    return vectorToView(translation_, v);
}

void UIPanGestureRecognizer::setTranslationInView(CGPoint translation, const std::shared_ptr<UIView>& v) {
    translation_ = vectorFromView(translation, v);
}

CGPoint UIPanGestureRecognizer::velocityInView(const std::shared_ptr<UIView>& v) const { return vectorToView(velocity_, v); }

void UIPanGestureRecognizer::setVelocityInView(CGPoint velocity, const std::shared_ptr<UIView>& v) {
    velocity_ = vectorFromView(velocity, v);
}

void UIPanGestureRecognizer::reset() {
    translation_ = CGPointZero;
    // The touch-count limits are kept.
    velocity_ = CGPointZero;
}
