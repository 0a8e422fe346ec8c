#pragma once
// A colour in device RGB, components 0..1, alpha straight.

#include "CoreGraphics/CGGeometry.h"

struct CGColor {
    CGFloat red = 0;
    CGFloat green = 0;
    CGFloat blue = 0;
    CGFloat alpha = 1;
    friend bool operator==(const CGColor&, const CGColor&) = default;
};
