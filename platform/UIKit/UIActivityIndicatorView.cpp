/*
 * Draws and sizes the spinner. The style fixes the size (37 by 37 for WhiteLarge, 20 by 20
 * otherwise) and the default colour. Starting and stopping only flip animating_ and hidden;
 * drawRect paints the same twelve dots whatever animating_ is.
 */
#include "UIKit/UIActivityIndicatorView.h"

#include <cmath>
#include <numbers>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

UIActivityIndicatorView::UIActivityIndicatorView(UIActivityIndicatorViewStyle style) : UIView(CGRectZero), style_(style) {
    // Inside a constructor the virtual call resolves to this class's sizeThatFits, so the frame
    // takes the style's size.
    const CGSize size = sizeThatFits(CGSizeZero);
    setFrame(CGRectMake(0, 0, size.width, size.height));
    // Hidden until startAnimating, because hidesWhenStopped_ starts true.
    setHidden(true);
    setOpaque(false);
}

// This constructor keeps the given frame as it is and does not resize it to the style.
UIActivityIndicatorView::UIActivityIndicatorView(CGRect frame) : UIView(frame), style_(UIActivityIndicatorViewStyle::White) {
    setHidden(true);
    setOpaque(false);
}

void UIActivityIndicatorView::setActivityIndicatorViewStyle(UIActivityIndicatorViewStyle style) {
    style_ = style;
    // Only the intrinsic size is refreshed; the current frame keeps its old size.
    invalidateIntrinsicContentSize();
}

void UIActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void UIActivityIndicatorView::stopAnimating() {
    animating_ = false;
    if (hidesWhenStopped_) setHidden(true);
}

void UIActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // Turning the option off shows a stopped spinner; turning it on hides the spinner only if it
    // is not animating.
    setHidden(hides && !animating_);
}

CGSize UIActivityIndicatorView::sizeThatFits(CGSize) const {
    return style_ == UIActivityIndicatorViewStyle::WhiteLarge ? CGSize{37, 37} : CGSize{20, 20};
}

void UIActivityIndicatorView::drawRect(CGRect rect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    auto color = color_ ? color_
                        : (style_ == UIActivityIndicatorViewStyle::Gray ? UIColor::colorWithWhiteAlpha(0.5, 1)
                                                                         : UIColor::whiteColor());
    CGContextSetFillColorWithColor(context, color->CGColor());
    const CGPoint c{CGRectGetMidX(rect), CGRectGetMidY(rect)};
    // Dots sit on a circle of 0.7 r with a diameter of 0.22 r. For a 20 by 20 rect, r is 10, so
    // the centres are 7 from the middle and each dot is 2.2 wide.
    const CGFloat r = std::min(rect.size.width, rect.size.height) / 2;
    for (int i = 0; i < 12; ++i) {
        // Twelve angles in steps of pi/6, which is 30 degrees, starting on the positive x axis.
        const CGFloat a = i * std::numbers::pi / 6;
        const CGPoint p{c.x + 0.7 * r * std::cos(a), c.y + 0.7 * r * std::sin(a)};
        const CGFloat d = r * 0.22;
        UIBezierPath::bezierPathWithOvalInRect(CGRectMake(p.x - d / 2, p.y - d / 2, d, d))->fill();
    }
}
