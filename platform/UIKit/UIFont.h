#pragma once
// Fonts with a fixed, documented metric, so that text measures the same on every machine:
// every character (Unicode code point) is 0.6 × the point size wide, a line is 1.2 × the point
// size high, whatever the face. Drawing uses a real face scaled to these widths.

#include <memory>
#include <string>
#include <string_view>

#include "CoreGraphics/CGGeometry.h"

class UIFont;
using UIFontPtr = std::shared_ptr<UIFont>;

class UIFont {
public:
    static constexpr CGFloat kCharacterWidth = 0.6;  // × point size, for each character
    static constexpr CGFloat kLineHeight = 1.2;      // × point size

    static UIFontPtr systemFontOfSize(CGFloat size);
    static UIFontPtr boldSystemFontOfSize(CGFloat size);
    static UIFontPtr italicSystemFontOfSize(CGFloat size);
    static UIFontPtr fontWithNameSize(const std::string& fontName, CGFloat size);
    // The platform's standard sizes.
    static CGFloat systemFontSize() { return 14; }
    static CGFloat smallSystemFontSize() { return 12; }
    static CGFloat labelFontSize() { return 17; }
    static CGFloat buttonFontSize() { return 18; }

    UIFontPtr fontWithSize(CGFloat size) const;

    const std::string& fontName() const { return fontName_; }
    CGFloat pointSize() const { return pointSize_; }
    bool isBold() const { return bold_; }
    bool isItalic() const { return italic_; }
    CGFloat lineHeight() const { return kLineHeight * pointSize_; }
    CGFloat ascender() const { return 0.95 * pointSize_; }
    CGFloat descender() const { return -0.25 * pointSize_; }

    // The width of one line of text in this font.
    CGFloat widthOfText(std::string_view text) const;

    friend bool operator==(const UIFont& a, const UIFont& b) {
        return a.fontName_ == b.fontName_ && a.pointSize_ == b.pointSize_;
    }

private:
    struct Private {};

public:
    UIFont(Private, std::string fontName, CGFloat pointSize, bool bold, bool italic);

private:
    std::string fontName_;
    CGFloat pointSize_;
    bool bold_;
    bool italic_;
};

// The number of Unicode code points in UTF-8 text (malformed bytes count one each).
std::size_t UIFontCharacterCount(std::string_view text);
