/*
 * Converts text to and from percent escapes. Each URL part's allowed characters are a 128-bit
 * ASCII set, built once. Encoding escapes every byte outside that set, and every byte of 128 or
 * more. Decoding turns each "%XX" back into its byte and checks that the result is UTF-8.
 */
#include "Foundation/NSString+PercentEncoding.h"

#include <bitset>

#include "Foundation/UTF8.h"

namespace {

using CharSet = std::bitset<128>;

CharSet make(const char* characters) {
    CharSet set;
    for (const char* c = characters; *c; ++c) set.set(static_cast<unsigned char>(*c));
    return set;
}

const CharSet& unreserved() {
    static const CharSet set = make("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return set;
}

const CharSet& allowedSet(NSURLCharacterSet which) {
    static const CharSet subDelims = make("!$&'()*+,;=");
    // Each set is built on first use and shared by all later calls. "host" adds the brackets and
    // colon of an IPv6 literal.
    static const CharSet user = unreserved() | subDelims;
    static const CharSet host = unreserved() | subDelims | make(":[]");
    static const CharSet path = unreserved() | subDelims | make(":@/");
    static const CharSet query = unreserved() | subDelims | make(":@/?");
    switch (which) {
        case NSURLCharacterSet::URLUserAllowed:
        case NSURLCharacterSet::URLPasswordAllowed: return user;
        case NSURLCharacterSet::URLHostAllowed: return host;
        case NSURLCharacterSet::URLPathAllowed: return path;
        case NSURLCharacterSet::URLQueryAllowed:
        case NSURLCharacterSet::URLFragmentAllowed: return query;
        case NSURLCharacterSet::URLUnreserved: return unreserved();
    }
    // Only reached for a value outside the enumerators; the narrowest set is used then.
    return unreserved();
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

namespace NSStringPercentEncoding {

std::optional<std::string> stringByRemovingPercentEncoding(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two more characters: for "%4" at the end, i is 0 and the size is 2, so
        // it fails.
        if (i + 2 >= text.size()) return std::nullopt;
        int high = hexValue(text[i + 1]);
        int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // Builds the byte from its two hex digits: "%e9" gives 14·16+9 = 233. "+" is left as it is
        // and not read as a blank.
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // Validity is checked once on the whole result, since a multi-byte character arrives as
    // several separate escapes.
    if (!UTF8::isValid(out)) return std::nullopt;
    return out;
}

std::string stringByAddingPercentEncodingWithAllowedCharacters(std::string_view text, NSURLCharacterSet allowed) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    const CharSet& set = allowedSet(allowed);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        // Bytes at 128 or above are always escaped, so "é" (C3 A9 in UTF-8) becomes "%C3%A9" with
        // upper-case hex digits.
        if (byte < 128 && set.test(byte)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace NSStringPercentEncoding
