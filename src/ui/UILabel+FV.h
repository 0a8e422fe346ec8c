#pragma once

#include "UIKit/UILabel.h"

namespace UILabelFV {

// Keeps the origin; the label becomes `width` wide, wraps by words over as many lines as it
// needs, and is as high as those lines.
void sizeToFitFixedWidth(UILabel& label, CGFloat width);

}  // namespace UILabelFV
