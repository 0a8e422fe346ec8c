/*
 * Splits the label's text into lines with the NSStringUIKit helpers and draws them vertically
 * centred. linesForWidth is the shared step: it wraps at the given width unless the label is
 * single-line, then trims to numberOfLines. sizeThatFits, intrinsicContentSize and displayedLines
 * each pick that width, and drawRect paints displayedLines. Setters that change the line layout
 * invalidate the intrinsic size; setters that change the look ask for a redraw.
 */
#include "UIKit/UILabel.h"

#include <algorithm>
#include <cmath>

#include "CoreGraphics/CGContext.h"
#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIGraphics.h"

UILabel::UILabel() : UILabel(CGRectZero) {}

UILabel::UILabel(CGRect frame)
    : UIView(frame), font_(UIFont::systemFontOfSize(17)), textColor_(UIColor::blackColor()) {
    setUserInteractionEnabled(false);
    setOpaque(false);
}

void UILabel::setText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UILabel::setFont(UIFontPtr font) {
    // A null font falls back to the 17-point system font, so font_ is never null when measuring
    // and drawing use it.
    font_ = font ? std::move(font) : UIFont::systemFontOfSize(17);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void UILabel::setTextColor(UIColorPtr color) {
    // A null colour falls back to black, so drawRect can always take textColor_.
    textColor_ = color ? std::move(color) : UIColor::blackColor();
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(long lines) {
    // A negative count is clamped to 0, which allows any number of lines.
    numberOfLines_ = std::max(0L, lines);
    invalidateIntrinsicContentSize();
}

void UILabel::setLineBreakMode(NSLineBreakMode mode) {
    lineBreakMode_ = mode;
    invalidateIntrinsicContentSize();
}

void UILabel::setPreferredMaxLayoutWidth(CGFloat width) {
    preferredMaxLayoutWidth_ = width;
    invalidateIntrinsicContentSize();
}

std::vector<std::string> UILabel::linesForWidth(CGFloat width) const {
    if (text_.empty()) return {};
    // A single-line label hands the helper 0 instead of a width, so its text is split only at line
    // breaks.
    const bool wraps = numberOfLines_ != 1;
    auto lines = NSStringUIKit::linesWithFontInWidth(text_, font_, wraps ? width : 0, lineBreakMode_);
    if (numberOfLines_ == 1) {
        // One line: the parts after a line break do not show.
        lines.resize(1);
    } else if (numberOfLines_ > 1 && static_cast<long>(lines.size()) > numberOfLines_) {
        // Example: text that wraps into 5 lines with numberOfLines 3 keeps the first 3; with 0,
        // all 5 are kept.
        lines.resize(static_cast<std::size_t>(numberOfLines_));
    }
    return lines;
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    const CGFloat wrapWidth = size.width > 0 ? size.width : preferredMaxLayoutWidth_;
    const auto lines = linesForWidth(wrapWidth);
    CGFloat width = 0;
    for (const auto& line : lines) width = std::max(width, font_->widthOfText(line));
    return {width, static_cast<CGFloat>(lines.size()) * font_->lineHeight()};
}

CGSize UILabel::intrinsicContentSize() const {
    // The intrinsic size ignores the bounds: a single line is measured unwrapped, and several
    // lines wrap at preferredMaxLayoutWidth.
    const auto lines = linesForWidth(numberOfLines_ == 1 ? 0 : preferredMaxLayoutWidth_);
    CGFloat width = 0;
    for (const auto& line : lines) width = std::max(width, font_->widthOfText(line));
    return {width, static_cast<CGFloat>(lines.size()) * font_->lineHeight()};
}

std::vector<std::string> UILabel::displayedLines() const {
    // One line is never wrapped: it shows whole, cut at the end with an ellipsis when it truncates,
    // or clipped by the label's edge.
    if (numberOfLines_ == 1) {
        auto lines = linesForWidth(0);
        // Only tail truncation gets an ellipsis, fitted to the text rectangle's width; other modes
        // keep the line whole.
        if (!lines.empty() && lineBreakMode_ == NSLineBreakMode::ByTruncatingTail) {
            lines.front() = NSStringUIKit::tailTruncatedWithFontInWidth(lines.front(), *font_, textRectForBounds(bounds()).size.width);
        }
        return lines;
    }
    // Several lines wrap at the text rectangle's width, so a subclass that insets that rectangle
    // also narrows the wrap.
    return linesForWidth(textRectForBounds(bounds()).size.width);
}

void UILabel::drawRect(CGRect area) {
    auto context = UIGraphicsGetCurrentContext();
    if (!context || text_.empty()) return;
    const CGRect rect = textRectForBounds(area);
    const auto lines = displayedLines();
    auto color = highlighted_ && highlightedTextColor_ ? highlightedTextColor_ : textColor_;
    CGContextSetFillColorWithColor(context, color->CGColor());
    // Text sits in the vertical middle of the label, as on the platform.
    const CGFloat height = static_cast<CGFloat>(lines.size()) * font_->lineHeight();
    // Example: in a 44-high rectangle, two 20.4-high lines take 40.8, so drawing starts 1.6 below
    // the top. Text taller than the rectangle starts above it and overflows evenly at both ends.
    CGFloat y = rect.origin.y + (rect.size.height - height) / 2;
    for (const auto& line : lines) {
        // A line wider than the label (one clipped line) is not wrapped again here.
        const CGFloat lineWidth = std::max(rect.size.width, font_->widthOfText(line));
        NSStringUIKit::drawInRectWithFontLineBreakModeAlignment(
            line, CGRectMake(rect.origin.x, y, lineWidth, font_->lineHeight()), font_, NSLineBreakMode::ByClipping,
            textAlignment_);
        y += font_->lineHeight();
    }
}
