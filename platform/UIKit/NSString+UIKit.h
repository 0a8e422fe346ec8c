#pragma once
// Measuring and drawing text, with the fixed metric of UIFont.
//
// Wrapping breaks lines at spaces (and at '\n'); a word wider than the line is broken between
// characters. Sizes are exact multiples of the metric, not rounded.

#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIFont.h"

// The platform's numbers.
enum class NSTextAlignment : int { Left = 0, Center = 1, Right = 2, Justified = 3, Natural = 4 };
enum class NSLineBreakMode : int {
    ByWordWrapping = 0, ByCharWrapping, ByClipping, ByTruncatingHead, ByTruncatingTail, ByTruncatingMiddle,
};

namespace NSStringUIKit {

// One line per '\n'-separated part, none wrapped.
CGSize sizeWithFont(const std::string& text, const UIFontPtr& font);
// Wrapped at size.width (no wrapping when it is 0 or less); lines that fall below size.height
// (when it is above 0) are left out of the height.
CGSize sizeWithFontConstrainedToSizeLineBreakMode(const std::string& text, const UIFontPtr& font, CGSize size,
                                                  NSLineBreakMode lineBreakMode);
// One line as a text cut at its tail shows it: the longest start (whole characters) that fits the
// width with an ellipsis after it, or the whole line when it fits.
std::string tailTruncatedWithFontInWidth(const std::string& line, const UIFont& font, CGFloat width);
// The lines the text takes at that width (no wrapping at 0 or less).
std::vector<std::string> linesWithFontInWidth(const std::string& text, const UIFontPtr& font, CGFloat width,
                                              NSLineBreakMode lineBreakMode);

// Draws into the current context (UIGraphicsGetCurrentContext) in its fill colour; returns the size
// taken. The point is the top left of the first line.
CGSize drawAtPointWithFont(const std::string& text, CGPoint point, const UIFontPtr& font);
CGSize drawInRectWithFontLineBreakModeAlignment(const std::string& text, CGRect rect, const UIFontPtr& font,
                                                NSLineBreakMode lineBreakMode, NSTextAlignment alignment);

}  // namespace NSStringUIKit
