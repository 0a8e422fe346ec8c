/*
 * Draws a white disc with a grey outline and, over it, a grey pie slice whose angle is the
 * progress times a full turn; setProgress only stores the value and asks for a redraw.
 */
#include "ui/RoundProgressView.h"

#include <numbers>

#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

RoundProgressView::RoundProgressView() : RoundProgressView(CGRectMake(0, 0, 28, 28)) {}

RoundProgressView::RoundProgressView(CGRect frame) : UIView(frame) {
    setBackgroundColor(UIColor::clearColor());
    setOpaque(false);
}

void RoundProgressView::setProgress(double progress) {
    progress_ = progress;
    setNeedsDisplay();
}

void RoundProgressView::drawRect(CGRect) {
    if (!UIGraphicsGetCurrentContext()) return;
    const CGRect b = bounds();
    const CGFloat w = b.size.width, h = b.size.height;

    auto disc = UIBezierPath::bezierPathWithOvalInRect(CGRectInset(b, 2, 2));
    disc->setLineWidth(2);
    UIColor::grayColor()->setStroke();
    UIColor::whiteColor()->setFill();
    disc->fill();
    disc->stroke();

    const CGPoint centre = CGPointMake(w / 2, h / 2);
    // −π/2 is 12 o'clock; progress 0.25 ends the arc at 0 (3 o'clock), and progress 1 closes a
    // full circle.
    const double start = -std::numbers::pi / 2;
    auto pie = UIBezierPath::bezierPath();
    pie->moveToPoint(centre);
    // Radius (w − 4)/2 matches the disc, which is inset by 2 on each side: 12 points in the
    // default 28-point view.
    pie->addArcWithCenterRadiusStartAngleEndAngleClockwise(centre, (w - 4) / 2, start,
                                                           start + 2 * std::numbers::pi * progress_, true);
    pie->closePath();
    UIColor::grayColor()->setFill();
    pie->fill();
}
