#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace UTF8 {

// Well-formed UTF-8: no stray continuation bytes, no overlong forms, no surrogates, nothing
// above U+10FFFF.
bool isValid(std::string_view text);

// Appends one code point (at most U+10FFFF) in UTF-8.
void appendCodePoint(std::string& out, char32_t c);

// `text` cut to at most `maxBytes`, never inside a character (for text that is valid UTF-8).
std::string truncated(std::string text, std::size_t maxBytes);

}  // namespace UTF8
