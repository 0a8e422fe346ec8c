/*
 * Draws the shutter button by hand in drawRect and redraws it whenever its highlight state flips.
 * The drawing is centred on the largest square that fits the bounds, so a non-square button still
 * gets round shapes.
 */
#include "capture/CameraToolbarCameraButton.h"

#include <algorithm>

#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"

namespace {

// Insets from that square. On a 76-point square, the disc spans 52 points and the ring's centre
// line spans 64 points, with its 6-point stroke reaching 3 points either side.
constexpr CGFloat kDiscInset = 12;
constexpr CGFloat kRingInset = 6;
constexpr CGFloat kRingWidth = 6;

}  // namespace

CameraToolbarCameraButton::CameraToolbarCameraButton() : CameraToolbarCameraButton(CGRectZero) {}

CameraToolbarCameraButton::CameraToolbarCameraButton(CGRect frame) : UIButton(frame) {}

void CameraToolbarCameraButton::setHighlighted(bool highlighted) {
    // Compared before the base call changes the state, so a redraw is requested only on a real
    // change.
    const bool changed = highlighted != isHighlighted();
    UIButton::setHighlighted(highlighted);
    if (changed) setNeedsDisplay();
}

void CameraToolbarCameraButton::drawRect(CGRect) {
    // Without a current graphics context there is nothing to draw into.
    if (!UIGraphicsGetCurrentContext()) return;
    const CGRect b = bounds();
    const CGFloat side = std::min(b.size.width, b.size.height);
    const CGRect square = CGRectMake(CGRectGetMidX(b) - side / 2, CGRectGetMidY(b) - side / 2, side, side);
    if (!isHighlighted()) {
        UIColor::whiteColor()->setFill();
        UIBezierPath::bezierPathWithOvalInRect(CGRectInset(square, kDiscInset, kDiscInset))->fill();
    }
    auto ring = UIBezierPath::bezierPathWithOvalInRect(CGRectInset(square, kRingInset, kRingInset));
    ring->setLineWidth(kRingWidth);
    UIColor::whiteColor()->setStroke();
    ring->stroke();
}
