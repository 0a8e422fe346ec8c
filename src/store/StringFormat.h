#pragma once
// Fills the placeholders of a translated text ("%@", "%d", "%ld", "%lu", "%llu") with values, in order, without
// ever reading the text or the values as a format: a name holding "%" stays as it is.

#include <string>
#include <string_view>
#include <vector>

namespace StringFormat {
std::string fill(std::string_view text, const std::vector<std::string>& values);
}
