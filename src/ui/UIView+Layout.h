#pragma once

#include "UIKit/UIView.h"

namespace UIViewLayout {

// Keeps the view's size and puts it in the middle of the other view's bounds, on whole points
// (halves rounded away from zero).
void centerInView(UIView& view, const UIView& other);

}  // namespace UIViewLayout
