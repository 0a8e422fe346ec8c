#pragma once
// The app's palette.

#include "UIKit/UIColor.h"

namespace UIColorFV {

// The grey level v of the 0-255 scale.
UIColorPtr colorWithValueAlpha(CGFloat value, CGFloat alpha);
UIColorPtr colorWithValue(CGFloat value);
UIColorPtr fvGray();
UIColorPtr fvGrayShadow();
UIColorPtr fvMenuWhite();
UIColorPtr fvBarColor();
// Practically black at 40 % opacity: the shade outside the review screen's corner frame.
UIColorPtr fvOutsideCropFrame();
UIColorPtr errorColor();
UIColorPtr warningColor();
UIColorPtr successColor();

}  // namespace UIColorFV
