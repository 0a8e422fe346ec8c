/*
 * Builds immutable shared colours, and every named colour goes through colorWithWhiteAlpha or
 * colorWithRedGreenBlueAlpha. The Private tag lets make_shared reach the constructor while code
 * outside the class cannot name the tag. The set* methods apply the components to the current
 * graphics context: fill through CGContext and stroke through CairoCanvas.
 */
#include "UIKit/UIColor.h"

#include "CoreGraphics/CGContext.h"
#include "UIKit/CairoCanvas.h"
#include "UIKit/UIGraphics.h"

UIColorPtr UIColor::colorWithRedGreenBlueAlpha(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
    return std::make_shared<UIColor>(Private{}, ::CGColor{red, green, blue, alpha});
}
// A grey puts the one value into all three channels, so 0.5 gives (0.5, 0.5, 0.5) with the alpha
// as given.
UIColorPtr UIColor::colorWithWhiteAlpha(CGFloat white, CGFloat alpha) {
    return colorWithRedGreenBlueAlpha(white, white, white, alpha);
}
UIColorPtr UIColor::colorWithCGColor(::CGColor color) { return std::make_shared<UIColor>(Private{}, color); }
UIColorPtr UIColor::blackColor() { return colorWithWhiteAlpha(0, 1); }
UIColorPtr UIColor::whiteColor() { return colorWithWhiteAlpha(1, 1); }
UIColorPtr UIColor::clearColor() { return colorWithWhiteAlpha(0, 0); }
UIColorPtr UIColor::redColor() { return colorWithRedGreenBlueAlpha(1, 0, 0, 1); }
UIColorPtr UIColor::greenColor() { return colorWithRedGreenBlueAlpha(0, 1, 0, 1); }
UIColorPtr UIColor::blueColor() { return colorWithRedGreenBlueAlpha(0, 0, 1, 1); }

// Returns a new colour with this one's red, green and blue and the given alpha; this colour is
// left as it is.
UIColorPtr UIColor::colorWithAlphaComponent(CGFloat alpha) const {
    return colorWithRedGreenBlueAlpha(color_.red, color_.green, color_.blue, alpha);
}

UIColorPtr UIColor::grayColor() { return colorWithWhiteAlpha(0.5, 1); }
UIColorPtr UIColor::lightGrayColor() { return colorWithWhiteAlpha(2.0 / 3.0, 1); }
UIColorPtr UIColor::darkGrayColor() { return colorWithWhiteAlpha(1.0 / 3.0, 1); }
UIColorPtr UIColor::orangeColor() { return colorWithRedGreenBlueAlpha(1, 0.5, 0, 1); }
UIColorPtr UIColor::yellowColor() { return colorWithRedGreenBlueAlpha(1, 1, 0, 1); }
UIColorPtr UIColor::cyanColor() { return colorWithRedGreenBlueAlpha(0, 1, 1, 1); }
UIColorPtr UIColor::magentaColor() { return colorWithRedGreenBlueAlpha(1, 0, 1, 1); }
UIColorPtr UIColor::purpleColor() { return colorWithRedGreenBlueAlpha(0.5, 0, 0.5, 1); }
UIColorPtr UIColor::brownColor() { return colorWithRedGreenBlueAlpha(0.6, 0.4, 0.2, 1); }

// Any null pointer is skipped, so a caller can ask for only the alpha by passing nulls for the
// rest.
bool UIColor::getRedGreenBlueAlpha(CGFloat* red, CGFloat* green, CGFloat* blue, CGFloat* alpha) const {
    if (red) *red = color_.red;
    if (green) *green = color_.green;
    if (blue) *blue = color_.blue;
    if (alpha) *alpha = color_.alpha;
    return true;
}

void UIColor::setFill() const { CGContextSetFillColorWithColor(UIGraphicsGetCurrentContext(), color_); }

void UIColor::setStroke() const { CairoCanvas::setStrokeColor(UIGraphicsGetCurrentContext(), color_); }

// Both go to whatever context UIGraphicsGetCurrentContext returns at the moment of the call.
void UIColor::set() const {
    setFill();
    setStroke();
}
