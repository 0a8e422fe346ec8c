/*
 * Stores the screen's bounds in portrait form and swaps width and height on the way in and out
 * while the orientation is landscape; each accessor takes the same mutex.
 */
#include "UIKit/UIScreen.h"

namespace {

// Origin and size both swap: (0, 0, 320, 568) becomes (0, 0, 568, 320).
CGRect swapped(CGRect rect) { return CGRectMake(rect.origin.y, rect.origin.x, rect.size.height, rect.size.width); }

}  // namespace

UIScreen& UIScreen::mainScreen() {
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::bounds() const {
    std::lock_guard lock(mutex_);
    return UIInterfaceOrientationIsLandscape(orientation_) ? swapped(portraitBounds_) : portraitBounds_;
}

void UIScreen::setBounds(CGRect bounds) {
    std::lock_guard lock(mutex_);
    // Stored in portrait form so that a later change of orientation swaps the bounds consistently.
    portraitBounds_ = UIInterfaceOrientationIsLandscape(orientation_) ? swapped(bounds) : bounds;
}

CGFloat UIScreen::scale() const {
    std::lock_guard lock(mutex_);
    return scale_;
}

void UIScreen::setScale(CGFloat scale) {
    std::lock_guard lock(mutex_);
    scale_ = scale;
}

UIInterfaceOrientation UIScreen::interfaceOrientation() const {
    std::lock_guard lock(mutex_);
    return orientation_;
}

void UIScreen::setInterfaceOrientation(UIInterfaceOrientation orientation) {
    // Unknown is ignored, so the last known orientation stays.
    if (orientation == UIInterfaceOrientation::Unknown) return;
    std::lock_guard lock(mutex_);
    orientation_ = orientation;
}

void UIScreen::reset() {
    std::lock_guard lock(mutex_);
    portraitBounds_ = CGRectMake(0, 0, 320, 568);
    scale_ = 2.0;
    orientation_ = UIInterfaceOrientation::Portrait;
}
