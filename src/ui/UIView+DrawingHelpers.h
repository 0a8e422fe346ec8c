#pragma once
// Rounded count badges and pill shapes, drawn into a graphics context.

#include <string>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIFont.h"

namespace UIViewDrawingHelpers {

// The bold system font at the standard system font size.
UIFontPtr roundedNumberFont();
CGSize roundedNumberTextSize(const std::string& text);
// The text's size plus 18 in width and 4 in height.
CGSize roundedNumberSizeThatFits(const std::string& text);
// A pill: corner radius half the rectangle's height.
void fillRoundedRectInContextColor(CGRect rect, const CGContextRef& context, const UIColorPtr& color);
// Rounded corners of the radius, filled and stroked with the context's current colours.
void drawRoundedRectRadius(const CGContextRef& context, CGRect rect, CGFloat radius);
// Into the current context: a pill of the badge colour around the centre with the text on it.
void drawRoundedNumberCenterColorTextColor(const std::string& text, CGPoint center, const UIColorPtr& color,
                                           const UIColorPtr& textColor);
void drawRoundedNumberCenterColor(const std::string& text, CGPoint center, const UIColorPtr& color);
// Black at alpha 0.4 under white text.
void drawRoundedNumberCenter(const std::string& text, CGPoint center);

}  // namespace UIViewDrawingHelpers
