#include "ui/UILabel+FV.h"

namespace UILabelFV {

void sizeToFitFixedWidth(UILabel& label, CGFloat width) {
    const CGPoint origin = label.frame().origin;
    label.setFrame(CGRectMake(origin.x, origin.y, width, 0));
    label.setLineBreakMode(NSLineBreakMode::ByWordWrapping);
    label.setNumberOfLines(0);
    const CGSize fitted = label.sizeThatFits(CGSizeMake(width, 0));
    // The label itself is as wide as its widest line; the caller asked for the fixed width.
    label.setFrame(CGRectMake(origin.x, origin.y, width, fitted.height));
}

}  // namespace UILabelFV
