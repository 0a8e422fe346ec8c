#pragma once
// A label: text measured with the fixed metric of UIFont (each character 0.6 × the font size
// wide, lines 1.2 × the size high). sizeThatFits gives one line for a single-line label; a label
// of several lines (numberOfLines 0 = any number) wraps at the width it is given, else at its
// preferredMaxLayoutWidth, and is as wide as its widest line.

#include <string>

#include "UIKit/NSString+UIKit.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIView.h"

class UILabel : public UIView {
public:
    UILabel();
    explicit UILabel(CGRect frame);

    const std::string& text() const { return text_; }
    void setText(std::string text);
    UIFontPtr font() const { return font_; }
    void setFont(UIFontPtr font);
    UIColorPtr textColor() const { return textColor_; }
    void setTextColor(UIColorPtr color);
    UIColorPtr highlightedTextColor() const { return highlightedTextColor_; }
    void setHighlightedTextColor(UIColorPtr color) { highlightedTextColor_ = std::move(color); }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    NSTextAlignment textAlignment() const { return textAlignment_; }
    void setTextAlignment(NSTextAlignment alignment) { textAlignment_ = alignment; }
    long numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(long lines);
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode);
    CGFloat preferredMaxLayoutWidth() const { return preferredMaxLayoutWidth_; }
    void setPreferredMaxLayoutWidth(CGFloat width);
    bool adjustsFontSizeToFitWidth() const { return adjustsFontSizeToFitWidth_; }
    void setAdjustsFontSizeToFitWidth(bool adjusts) { adjustsFontSizeToFitWidth_ = adjusts; }

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override;
    void drawRect(CGRect rect) override;

    // The lines the text takes in the current bounds: wrapped, or cut, at the width of its text
    // rectangle.
    std::vector<std::string> displayedLines() const;
    // Where the text goes within the label's bounds: the bounds themselves, unless a label keeps
    // its text off its edges (a table's section header or footer). Lines are laid out and drawn
    // in this rectangle alone.
    virtual CGRect textRectForBounds(CGRect bounds) const { return bounds; }

private:
    std::vector<std::string> linesForWidth(CGFloat width) const;

    std::string text_;
    UIFontPtr font_;
    UIColorPtr textColor_;
    UIColorPtr highlightedTextColor_;
    bool highlighted_ = false;
    bool enabled_ = true;
    bool adjustsFontSizeToFitWidth_ = false;
    NSTextAlignment textAlignment_ = NSTextAlignment::Natural;
    long numberOfLines_ = 1;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::ByTruncatingTail;
    CGFloat preferredMaxLayoutWidth_ = 0;
};
