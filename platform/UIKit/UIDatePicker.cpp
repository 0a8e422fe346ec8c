/*
 * Clamps each date into the optional minimum and maximum; a user pick stores the clamped date and
 * then sends ValueChanged.
 */
#include "UIKit/UIDatePicker.h"

UIDatePicker::UIDatePicker() : UIDatePicker(CGRectMake(0, 0, kSize.width, kSize.height)) {}

UIDatePicker::UIDatePicker(CGRect frame) : UIControl(frame) {}

void UIDatePicker::setDateAnimated(Date date, bool) {
    // The minimum is applied first, so if it lies after the maximum the date ends at the maximum.
    if (minimumDate_ && date < *minimumDate_) date = *minimumDate_;
    if (maximumDate_ && date > *maximumDate_) date = *maximumDate_;
    date_ = date;
}

void UIDatePicker::userPickDate(Date date) {
    if (!isEnabled()) return;
    auto keep = shared_from_this();
    setDateAnimated(date, true);
    sendActionsForControlEvents(UIControlEventValueChanged);
}
