/*
 * Makes fonts only through factory methods, since the constructor needs a private tag, and
 * measures text as code points times the fixed character width times the point size.
 */
#include "UIKit/UIFont.h"

namespace {
// Names of the system faces. The system factories set the bold and italic flags themselves instead
// of reading them from these names.
constexpr const char* kSystemFontName = ".SystemFont";
constexpr const char* kBoldSystemFontName = ".SystemFont-Bold";
constexpr const char* kItalicSystemFontName = ".SystemFont-Italic";
}  // namespace

UIFont::UIFont(Private, std::string fontName, CGFloat pointSize, bool bold, bool italic)
    : fontName_(std::move(fontName)), pointSize_(pointSize), bold_(bold), italic_(italic) {}

UIFontPtr UIFont::systemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>(Private{}, kSystemFontName, size, false, false);
}

UIFontPtr UIFont::boldSystemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>(Private{}, kBoldSystemFontName, size, true, false);
}

UIFontPtr UIFont::italicSystemFontOfSize(CGFloat size) {
    return std::make_shared<UIFont>(Private{}, kItalicSystemFontName, size, false, true);
}

UIFontPtr UIFont::fontWithNameSize(const std::string& fontName, CGFloat size) {
    // Styles are read from the name by a case-sensitive substring search: Helvetica-BoldOblique is
    // both bold and italic, while a name with a lowercase "bold" is neither.
    const bool bold = fontName.find("Bold") != std::string::npos;
    const bool italic = fontName.find("Italic") != std::string::npos || fontName.find("Oblique") != std::string::npos;
    return std::make_shared<UIFont>(Private{}, fontName, size, bold, italic);
}

UIFontPtr UIFont::fontWithSize(CGFloat size) const {
    return std::make_shared<UIFont>(Private{}, fontName_, size, bold_, italic_);
}

// Five code points at 10 points measure 5 × 0.6 × 10 = 30 points.
CGFloat UIFont::widthOfText(std::string_view text) const {
    return static_cast<CGFloat>(UIFontCharacterCount(text)) * kCharacterWidth * pointSize_;
}

std::size_t UIFontCharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) {
        // Counts each byte that is not a UTF-8 continuation byte (10xxxxxx): é, two bytes C3 A9,
        // counts once.
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}
