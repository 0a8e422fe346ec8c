/*
 * Draws the badge text centred in the view with the shared rounded-number helper. Each setter
 * marks the view for redraw. An empty text draws nothing and sizes to zero, and the colour falls
 * back to the tint colour while none is set.
 */
#include "ui/BadgeView.h"

#include "ui/UIView+DrawingHelpers.h"

BadgeView::BadgeView() : BadgeView(CGRectZero) {}

// Not opaque, so the area around the rounded badge shows what lies behind it.
BadgeView::BadgeView(CGRect frame) : UIView(frame) { setOpaque(false); }

void BadgeView::setBadgeText(std::string text) {
    badgeText_ = std::move(text);
    setNeedsDisplay();
}

UIColorPtr BadgeView::badgeColor() const { return badgeColor_ ? badgeColor_ : tintColor(); }

void BadgeView::setBadgeColor(UIColorPtr color) {
    badgeColor_ = std::move(color);
    setNeedsDisplay();
}

CGSize BadgeView::sizeThatFits(CGSize) const {
    return badgeText_.empty() ? CGSizeZero : UIViewDrawingHelpers::roundedNumberSizeThatFits(badgeText_);
}

void BadgeView::drawRect(CGRect rect) {
    UIView::drawRect(rect);
    if (badgeText_.empty()) return;
    const CGRect b = bounds();
    UIViewDrawingHelpers::drawRoundedNumberCenterColor(badgeText_, CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)),
                                                       badgeColor());
}
