/*
 * Draws a fixed-size switch and toggles it on tap. Each frame is forced to kSize, keeping only the
 * origin. performTap flips the state, redraws, and sends touch down, touch up inside and value
 * changed in that order. drawRect paints the track and knob from the current state.
 */
#include "UIKit/UISwitch.h"

#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "CoreGraphics/CGContext.h"

UISwitch::UISwitch() : UISwitch(CGRectZero) {}

// Only the frame's origin is used; its size is always replaced by kSize.
UISwitch::UISwitch(CGRect frame) : UIControl(CGRectMake(frame.origin.x, frame.origin.y, kSize.width, kSize.height)) {
    setOpaque(false);
}

void UISwitch::setFrame(CGRect frame) {
    UIControl::setFrame(CGRectMake(frame.origin.x, frame.origin.y, kSize.width, kSize.height));
}

void UISwitch::setOnAnimated(bool on, bool) {
    on_ = on;
    setNeedsDisplay();
}

void UISwitch::performTap() {
    // A disabled switch ignores taps and sends no events.
    if (!isEnabled()) return;
    // Holds the switch in case an action target releases it.
    auto keep = shared_from_this();
    setOnAnimated(!on_, true);
    sendActionsForControlEvents(UIControlEventTouchDown);
    sendActionsForControlEvents(UIControlEventTouchUpInside);
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISwitch::drawRect(CGRect rect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    static const auto kOnGreen = UIColor::colorWithRedGreenBlueAlpha(76.0 / 255, 217.0 / 255, 100.0 / 255, 1);
    // The off track is light grey; the on track uses onTintColor when set, else the default green.
    auto track = on_ ? (onTintColor_ ? onTintColor_ : kOnGreen) : UIColor::colorWithWhiteAlpha(0.9, 1);
    CGContextSetFillColorWithColor(context, track->CGColor());
    UIBezierPath::bezierPathWithRoundedRectCornerRadius(rect, rect.size.height / 2)->fill();
    // The knob is inset 1 point. For a rect 31 high it is 29 across, at x 1 when off and at maxX -
    // 30 when on.
    const CGFloat d = rect.size.height - 2;
    const CGFloat x = on_ ? CGRectGetMaxX(rect) - d - 1 : rect.origin.x + 1;
    CGContextSetFillColorWithColor(context, UIColor::whiteColor()->CGColor());
    UIBezierPath::bezierPathWithOvalInRect(CGRectMake(x, rect.origin.y + 1, d, d))->fill();
}
