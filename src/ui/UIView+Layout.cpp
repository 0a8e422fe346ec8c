/*
 * Centres a view by computing its frame origin from the size difference with the other view's
 * bounds. Example: a 101-point-wide view in 320 points gets x = round(109.5) = 110.
 */
#include "ui/UIView+Layout.h"

#include <cmath>

namespace UIViewLayout {

void centerInView(UIView& view, const UIView& other) {
    const CGRect frame = view.frame();
    const CGRect bounds = other.bounds();
    const CGFloat x = std::round((bounds.size.width - frame.size.width) / 2);
    const CGFloat y = std::round((bounds.size.height - frame.size.height) / 2);
    view.setFrame(CGRectMake(x, y, frame.size.width, frame.size.height));
}

}  // namespace UIViewLayout
