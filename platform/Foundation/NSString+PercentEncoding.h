#pragma once
// Percent escapes in URL text ("%20" for a blank, UTF-8 bytes one escape each).

#include <optional>
#include <string>
#include <string_view>

// The characters each part of a URL may hold as they are; everything else is escaped.
enum class NSURLCharacterSet {
    URLUserAllowed,
    URLPasswordAllowed,
    URLHostAllowed,
    URLPathAllowed,
    URLQueryAllowed,     // keeps "&", "=" and "+": for a whole query, not for one key or value
    URLFragmentAllowed,
    URLUnreserved,       // letters, digits and "-._~" only: for one query key or value
};

namespace NSStringPercentEncoding {

// Decodes every escape. No value when an escape is malformed ("%", "%4", "%zz") or when the
// decoded bytes are not valid UTF-8 ("%e9" alone), as the platform answers nil; never a crash.
std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text);

std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view text, NSURLCharacterSet allowed);

}  // namespace NSStringPercentEncoding
