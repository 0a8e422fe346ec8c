#pragma once
// File-name and name sanitising, identifiers and digests.

#include <cstddef>
#include <string>
#include <string_view>

namespace NSStringHelpers {
// The most bytes of a name the app stores (a document's or a tag's).
inline constexpr std::size_t kMaximumNameBytes = 255;

// Every "\", "/" and ":" becomes "-".
std::string stringBySanitizingFilename(std::string_view name);
// A name fit to store and show, whoever typed or sent it: C0 and C1 control characters and DEL
// dropped, bytes that are not UTF-8 replaced by U+FFFD (one for each broken sequence), and cut
// to at most `maxBytes` bytes without splitting a character.
std::string stringBySanitizingName(std::string_view name, std::size_t maxBytes = kMaximumNameBytes);
// At most `maxBytes` bytes of UTF-8 text, never cutting a character in two.
std::string stringByTruncatingUTF8(std::string text, std::size_t maxBytes);
// A new random UUID, upper case, 8-4-4-4-12.
std::string UUIDString();
// The SHA-1 of the string's UTF-8 bytes as 40 lower-case hexadecimal digits.
std::string sha1(std::string_view text);
}  // namespace NSStringHelpers
