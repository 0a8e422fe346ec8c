/*
 * Builds the palette's colours. The grey helpers map one 0–255 level onto all three channels, and
 * the named colours fix their levels here.
 */
#include "ui/UIColor+FV.h"

namespace UIColorFV {

UIColorPtr colorWithValueAlpha(CGFloat value, CGFloat alpha) {
    // Each channel is value/255. For example, 50 gives about 0.196 in red, green and blue, a dark
    // grey.
    return UIColor::colorWithRedGreenBlueAlpha(value / 255, value / 255, value / 255, alpha);
}

UIColorPtr colorWithValue(CGFloat value) { return colorWithValueAlpha(value, 1); }

UIColorPtr fvGray() { return colorWithValue(50); }
UIColorPtr fvGrayShadow() { return colorWithValue(20); }
UIColorPtr fvMenuWhite() { return colorWithValue(230); }
UIColorPtr fvBarColor() { return colorWithValue(50); }
// The level 0.4 is on the 0–255 scale, so each channel is 0.4/255.
UIColorPtr fvOutsideCropFrame() { return colorWithValueAlpha(0.4, 0.4); }
UIColorPtr errorColor() { return UIColor::colorWithRedGreenBlueAlpha(202.0 / 255, 87.0 / 255, 87.0 / 255, 1); }
UIColorPtr warningColor() { return UIColor::colorWithRedGreenBlueAlpha(1, 128.0 / 255, 0, 1); }
UIColorPtr successColor() { return UIColor::colorWithRedGreenBlueAlpha(145.0 / 255, 202.0 / 255, 87.0 / 255, 1); }

}  // namespace UIColorFV
