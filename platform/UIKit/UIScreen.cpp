#include "UIKit/UIScreen.h"

UIScreen& UIScreen::mainScreen() {
    static UIScreen screen;
    return screen;
}

CGRect UIScreen::bounds() const {
    std::lock_guard lock(mutex_);
    return bounds_;
}

void UIScreen::setBounds(CGRect bounds) {
    std::lock_guard lock(mutex_);
    bounds_ = bounds;
}

CGFloat UIScreen::scale() const {
    std::lock_guard lock(mutex_);
    return scale_;
}

void UIScreen::setScale(CGFloat scale) {
    std::lock_guard lock(mutex_);
    scale_ = scale;
}

void UIScreen::reset() {
    std::lock_guard lock(mutex_);
    bounds_ = CGRectMake(0, 0, 320, 568);
    scale_ = 2.0;
}
