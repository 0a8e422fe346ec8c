#pragma once
// JSON that comes from outside, read with a bound on its nesting: copying or walking a value is
// recursive, so a small answer of thousands of nested arrays would otherwise exhaust the stack of
// whoever touches it after the (iterative) parse.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

// Deeper than this, an answer is refused; no service's answer comes near it.
inline constexpr int kBoundedJSONMaximumDepth = 64;

// The value of `text`; nullopt when it is not JSON or nests arrays and objects deeper than
// `maximumDepth`.
std::optional<nlohmann::json> parseBoundedJSON(std::string_view text, int maximumDepth = kBoundedJSONMaximumDepth);
