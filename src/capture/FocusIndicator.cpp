#include "capture/FocusIndicator.h"

#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

namespace {

constexpr CGFloat kTickLength = 5;
// The glow stands in for a shadow of blur 2 at offset (0, 0): the drawing context has no shadows,
// so the same stroke is laid down first, wider by the blur on each side, in translucent blue.
constexpr CGFloat kGlowBlur = 2;
constexpr CGFloat kGlowAlpha = 0.35;

UIBezierPathPtr ticks(CGRect b) {
    const CGFloat midX = CGRectGetMidX(b), midY = CGRectGetMidY(b);
    const CGFloat maxX = CGRectGetMaxX(b), maxY = CGRectGetMaxY(b);
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint(CGPointMake(midX, b.origin.y));
    path->addLineToPoint(CGPointMake(midX, b.origin.y + kTickLength));
    path->moveToPoint(CGPointMake(midX, maxY));
    path->addLineToPoint(CGPointMake(midX, maxY - kTickLength));
    path->moveToPoint(CGPointMake(b.origin.x, midY));
    path->addLineToPoint(CGPointMake(b.origin.x + kTickLength, midY));
    path->moveToPoint(CGPointMake(maxX, midY));
    path->addLineToPoint(CGPointMake(maxX - kTickLength, midY));
    return path;
}

void strokeWithGlow(UIBezierPath& path, CGFloat lineWidth) {
    UIColor::blueColor()->colorWithAlphaComponent(kGlowAlpha)->setStroke();
    path.setLineWidth(lineWidth + 2 * kGlowBlur);
    path.stroke();
    UIColor::whiteColor()->setStroke();
    path.setLineWidth(lineWidth);
    path.stroke();
}

}  // namespace

FocusIndicator::FocusIndicator() : FocusIndicator(CGRectZero) {}

FocusIndicator::FocusIndicator(CGRect frame) : UIView(frame) { setOpaque(false); }

void FocusIndicator::drawRect(CGRect) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context) return;
    const CGRect b = bounds();
    auto tickPath = ticks(b);
    CGContextSaveGState(context);
    strokeWithGlow(*tickPath, 1);
    auto outline = UIBezierPath::bezierPathWithRect(b);
    strokeWithGlow(*outline, 2);
    CGContextRestoreGState(context);
    // Once more without the glow, so that the ticks stay crisp over the outline's glow.
    UIColor::whiteColor()->setStroke();
    tickPath->setLineWidth(1);
    tickPath->stroke();
}
