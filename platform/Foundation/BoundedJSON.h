#pragma once
// JSON that comes from outside (a service's answer, a store file), read with a bound on its
// nesting: copying or walking a value is recursive, so a small text of thousands of nested arrays
// would otherwise exhaust the stack of whoever touches it after the (iterative) parse. The read
// stops at the first level past the bound, so a deep text costs no more than its own bytes.

#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

// Deeper than this, a text is refused; no service's answer nor store of ours comes near it.
inline constexpr int kBoundedJSONMaximumDepth = 64;

// The value of `text`; nullopt when it is not JSON or nests arrays and objects deeper than
// `maximumDepth`.
std::optional<nlohmann::json> parseBoundedJSON(std::string_view text, int maximumDepth = kBoundedJSONMaximumDepth);
