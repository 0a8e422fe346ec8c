#pragma once
// Bytes. The platform's data object is a plain byte vector here; base64 is the one encoding the
// rest of the system needs (property lists, HTTP credentials).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using NSData = std::vector<std::uint8_t>;

NSData NSDataFromString(std::string_view bytes);
std::string NSStringFromData(const NSData& data);

std::string base64EncodedString(const NSData& data);
// Whitespace between groups is skipped (property lists wrap their data lines); any other
// character outside the alphabet, or a truncated group, gives no value.
std::optional<NSData> dataWithBase64EncodedString(std::string_view text);
