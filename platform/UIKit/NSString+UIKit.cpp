/*
 * Lays out and draws plain text in one UIFont. Text is split into paragraphs at '\n', each
 * paragraph is wrapped to a width, and the lines are measured or drawn one line height apart.
 * Measuring and drawing both go through linesWithFontInWidth, so a measured size and a drawn rect
 * share the same wrapped lines for a given width and mode. Widths come from UIFont::widthOfText on
 * whole strings. Breaks fall only between UTF-8 characters, never inside one.
 */
#include "UIKit/NSString+UIKit.h"

#include <algorithm>
#include <cmath>

#include "UIKit/CairoCanvas.h"
#include "UIKit/UIGraphics.h"

namespace {

// Keeps empty pieces and always returns at least one: "a\n\nb" gives "a", "", "b", and a trailing
// newline gives an empty last paragraph.
std::vector<std::string> splitParagraphs(const std::string& text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = text.find('\n', start);
        parts.push_back(text.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return parts;
}

// The UTF-8 characters of the text, one string each.
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        // n starts at 1, so the byte at i is always taken, whatever it is, and the continuation
        // bytes (10xxxxxx) after it join it.
        std::size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// Breaks a run of text between characters so that each piece fits the width (at least one
// character a piece).
void breakByCharacters(const std::string& text, const UIFont& font, CGFloat width, std::vector<std::string>& lines) {
    std::string line;
    for (const auto& c : characters(text)) {
        // Greedy: a character starts a new line only when the current line is non-empty. A
        // character wider than the width therefore still gets a line to itself, and empty text
        // gives one empty line.
        if (!line.empty() && font.widthOfText(line + c) > width) {
            lines.push_back(line);
            line.clear();
        }
        line += c;
    }
    lines.push_back(line);
}

void wrapParagraph(const std::string& paragraph, const UIFont& font, CGFloat width, NSLineBreakMode mode,
                   std::vector<std::string>& lines) {
    // A paragraph that fits, the empty one included, becomes one line as it is.
    if (font.widthOfText(paragraph) <= width) {
        lines.push_back(paragraph);
        return;
    }
    // Only ByCharWrapping breaks inside words; every other mode wraps at spaces here.
    if (mode == NSLineBreakMode::ByCharWrapping) {
        breakByCharacters(paragraph, font, width, lines);
        return;
    }
    // Splits on single spaces, so two spaces in a row give an empty word.
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = paragraph.find(' ', start);
        words.push_back(paragraph.substr(start, space == std::string::npos ? std::string::npos : space - start));
        if (space == std::string::npos) break;
        start = space + 1;
    }
    std::string line;
    bool haveLine = false;
    for (const auto& word : words) {
        const std::string candidate = haveLine ? line + " " + word : word;
        if (font.widthOfText(candidate) <= width) {
            line = candidate;
            haveLine = true;
            continue;
        }
        if (haveLine) lines.push_back(line);
        // A word wider than the width is broken by characters, and every piece but the last
        // becomes a line. The last piece stays open so that following words can join it; a word
        // needing three pieces gives two lines and starts a third.
        if (font.widthOfText(word) > width) {
            std::vector<std::string> pieces;
            breakByCharacters(word, font, width, pieces);
            for (std::size_t i = 0; i + 1 < pieces.size(); ++i) lines.push_back(pieces[i]);
            line = pieces.back();
        } else {
            line = word;
        }
        haveLine = true;
    }
    if (haveLine) lines.push_back(line);
}

}  // namespace

namespace NSStringUIKit {

// Returns the line itself when it fits. Otherwise it drops one UTF-8 character at a time from the
// end and returns the first prefix that fits with an ellipsis after it. If no prefix fits, it
// returns the ellipsis alone, even when the ellipsis is wider than the width.
std::string tailTruncatedWithFontInWidth(const std::string& line, const UIFont& font, CGFloat width) {
    static const std::string kEllipsis = "\u2026";
    if (font.widthOfText(line) <= width) return line;
    std::size_t end = line.size();
    while (end > 0) {
        // Steps back at least one byte, then over continuation bytes, so the cut always falls
        // before a lead byte.
        do --end;
        while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80);
        std::string candidate = line.substr(0, end) + kEllipsis;
        if (font.widthOfText(candidate) <= width) return candidate;
    }
    return kEllipsis;
}

std::vector<std::string> linesWithFontInWidth(const std::string& text, const UIFontPtr& font, CGFloat width,
                                              NSLineBreakMode lineBreakMode) {
    std::vector<std::string> lines;
    // Empty text or no font gives no lines, so such text measures 0 by 0.
    if (text.empty() || !font) return lines;
    for (const auto& paragraph : splitParagraphs(text)) {
        // A width of 0 or less turns wrapping off: each paragraph becomes one line.
        if (width <= 0) {
            lines.push_back(paragraph);
        } else {
            wrapParagraph(paragraph, *font, width, lineBreakMode, lines);
        }
    }
    return lines;
}

CGSize sizeWithFont(const std::string& text, const UIFontPtr& font) {
    // A zero size means no wrapping and no height limit.
    return sizeWithFontConstrainedToSizeLineBreakMode(text, font, CGSizeZero, NSLineBreakMode::ByClipping);
}

CGSize sizeWithFontConstrainedToSizeLineBreakMode(const std::string& text, const UIFontPtr& font, CGSize size,
                                                  NSLineBreakMode lineBreakMode) {
    if (!font) return CGSizeZero;
    auto lines = linesWithFontInWidth(text, font, size.width, lineBreakMode);
    if (size.height > 0) {
        // Keeps as many lines as fit the height, at least 1. The 1e-9 stops a height meant to hold
        // whole lines from losing one when the division lands just under a whole number.
        const auto fitting = static_cast<std::size_t>(std::max(1.0, std::floor(size.height / font->lineHeight() + 1e-9)));
        if (lines.size() > fitting) lines.resize(fitting);
    }
    CGFloat width = 0;
    // The widest kept line, which can exceed size.width when one character is wider than it.
    for (const auto& line : lines) width = std::max(width, font->widthOfText(line));
    return {width, static_cast<CGFloat>(lines.size()) * font->lineHeight()};
}

CGSize drawAtPointWithFont(const std::string& text, CGPoint point, const UIFontPtr& font) {
    // With no current context nothing is drawn, but the size is still measured and returned.
    auto context = UIGraphicsGetCurrentContext();
    if (!font) return CGSizeZero;
    // Width 0: lines break only at '\n'.
    const auto lines = linesWithFontInWidth(text, font, 0, NSLineBreakMode::ByClipping);
    CGFloat y = point.y;
    CGFloat width = 0;
    for (const auto& line : lines) {
        if (context) CairoCanvas::drawText(context, line, {point.x, y}, *font, context->gstate().fillColor);
        width = std::max(width, font->widthOfText(line));
        y += font->lineHeight();
    }
    return {width, y - point.y};
}

CGSize drawInRectWithFontLineBreakModeAlignment(const std::string& text, CGRect rect, const UIFontPtr& font,
                                                NSLineBreakMode lineBreakMode, NSTextAlignment alignment) {
    auto context = UIGraphicsGetCurrentContext();
    if (!font) return CGSizeZero;
    const auto lines = linesWithFontInWidth(text, font, rect.size.width, lineBreakMode);
    CGFloat y = rect.origin.y;
    CGFloat width = 0;
    for (const auto& line : lines) {
        // Stops at the first line that would pass the bottom of the rect, but the first line is
        // always drawn; a height of 0 or less means no limit. Example: line height 20 and rect
        // height 50 draw two lines.
        if (rect.size.height > 0 && y + font->lineHeight() > CGRectGetMaxY(rect) + 1e-9 && y > rect.origin.y) break;
        const CGFloat lineWidth = font->widthOfText(line);
        CGFloat x = rect.origin.x;
        // Other alignments start at the left edge. A line wider than the rect gets a negative
        // offset for Center and Right.
        if (alignment == NSTextAlignment::Center) x += (rect.size.width - lineWidth) / 2;
        if (alignment == NSTextAlignment::Right) x += rect.size.width - lineWidth;
        if (context) CairoCanvas::drawText(context, line, {x, y}, *font, context->gstate().fillColor);
        width = std::max(width, lineWidth);
        y += font->lineHeight();
    }
    // The height returned is the number of lines drawn times the line height.
    return {width, y - rect.origin.y};
}

}  // namespace NSStringUIKit
