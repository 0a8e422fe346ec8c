#pragma once
// File-name sanitising, identifiers and digests.

#include <string>
#include <string_view>

namespace NSStringHelpers {
// Every "\", "/" and ":" becomes "-".
std::string stringBySanitizingFilename(std::string_view name);
// A new random UUID, upper case, 8-4-4-4-12.
std::string UUIDString();
// The SHA-1 of the string's UTF-8 bytes as 40 lower-case hexadecimal digits.
std::string sha1(std::string_view text);
}  // namespace NSStringHelpers
