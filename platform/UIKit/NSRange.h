#pragma once
// A stretch of text: where it starts and how long it is, in bytes of the UTF-8 text.

#include <cstddef>

struct NSRange {
    std::size_t location = 0;
    std::size_t length = 0;
    friend bool operator==(const NSRange&, const NSRange&) = default;
};

inline constexpr NSRange NSMakeRange(std::size_t location, std::size_t length) { return {location, length}; }
