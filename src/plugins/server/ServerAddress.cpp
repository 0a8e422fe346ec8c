/*
 * Splits a typed server address into origin and path, escapes and decodes paths, and builds
 * request URLs from an address and a folder path. requestURLString compares the address's path
 * with the folder path segment by segment. serverAddressSegments decodes both sides first, so
 * "/My%20Scans" and "/My Scans" match. pathOfReference cuts hrefs from a server's answers down to
 * paths before they are joined to the address. Every function works on the text it is given and
 * keeps no state.
 */
#include "plugins/server/ServerAddress.h"

#include <vector>

#include "Foundation/NSString+PercentEncoding.h"

namespace {

bool serverAddressIsHex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Letters, digits, "-._~", sub-delimiters, ":", "@" and "/" stay; every byte from 128 up is
// escaped, so a UTF-8 character becomes one "%XX" per byte.
bool serverAddressKeepsInPath(unsigned char c) {
    if (c >= 128) return false;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~!$&'()*+,;=:@/").find(static_cast<char>(c)) != std::string_view::npos;
}

// Writes the high then the low four bits in uppercase hex: byte 0x20 gives "%20".
std::string serverAddressEscapeByte(unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    return std::string{'%', kHex[c >> 4], kHex[c & 15]};
}

// Without "://" the authority begins at 0, so "h/dav" has the authority "h".
std::size_t serverAddressAuthorityStart(std::string_view address) {
    const auto scheme = address.find("://");
    return scheme == std::string_view::npos ? 0 : scheme + 3;
}

std::size_t serverAddressAuthorityEnd(std::string_view address) {
    const auto end = address.find_first_of("/?#", serverAddressAuthorityStart(address));
    return end == std::string_view::npos ? address.size() : end;
}

// Empty segments from leading, doubled or trailing slashes are skipped, so "/a//b/" gives
// ["a","b"] and both "" and "/" give none. The loop goes on until start passes the end, so a last
// segment with no slash after it is still read.
std::vector<std::string> serverAddressSegments(std::string_view path) {
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (end > start) segments.push_back(ServerAddress::decoded(path.substr(start, end - start)));
        start = end + 1;
    }
    return segments;
}

}  // namespace

namespace ServerAddress {

std::string trimmed(std::string_view address) {
    constexpr std::string_view kTrimmed = " \t\r\n/";
    const auto first = address.find_first_not_of(kTrimmed);
    if (first == std::string_view::npos) return "";
    return std::string(address.substr(first, address.find_last_not_of(kTrimmed) - first + 1));
}

std::string origin(std::string_view address) { return std::string(address.substr(0, serverAddressAuthorityEnd(address))); }

std::string pathOf(std::string_view address) {
    const std::size_t start = serverAddressAuthorityEnd(address);
    std::string_view rest = address.substr(start);
    rest = rest.substr(0, rest.find_first_of("?#"));
    return std::string(rest);
}

// With KeepValidEscapes, a "%" followed by two hex digits is copied as it is ("%20" stays), and a
// lone "%" becomes "%25". With Plain, every "%" becomes "%25".
std::string escapedPath(std::string_view path, Escaping escaping) {
    std::string out;
    out.reserve(path.size());
    for (std::size_t i = 0; i < path.size(); ++i) {
        const auto c = static_cast<unsigned char>(path[i]);
        if (c == '%' && escaping == Escaping::KeepValidEscapes && i + 2 < path.size() &&
            serverAddressIsHex(path[i + 1]) && serverAddressIsHex(path[i + 2])) {
            out.append(path.substr(i, 3));
            i += 2;
        } else if (serverAddressKeepsInPath(c)) {
            out += static_cast<char>(c);
        } else {
            out += serverAddressEscapeByte(c);
        }
    }
    return out;
}

// Meant for a single name, so a "/" inside it is escaped too.
std::string escapedSegment(std::string_view segment) {
    return NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters(segment, NSURLCharacterSet::URLUnreserved);
}

// Text without "%" skips decoding; text whose escapes fail to decode comes back unchanged.
std::string decoded(std::string_view text) {
    if (text.find('%') == std::string_view::npos) return std::string(text);
    return NSStringPercentEncoding::stringByRemovingPercentEncoding(text).value_or(std::string(text));
}

std::string requestURLString(std::string_view address, std::string_view path, Escaping escaping) {
    std::string rooted(path);
    if (rooted.empty() || rooted.front() != '/') rooted.insert(rooted.begin(), '/');
    const auto addressSegments = serverAddressSegments(pathOf(address));
    const auto pathSegments = serverAddressSegments(rooted);
    bool startsWithAddressPath = !addressSegments.empty() && pathSegments.size() >= addressSegments.size();
    for (std::size_t i = 0; startsWithAddressPath && i < addressSegments.size(); ++i)
        startsWithAddressPath = addressSegments[i] == pathSegments[i];
    const std::string base = startsWithAddressPath ? origin(address) : std::string(address);
    return base + escapedPath(rooted, escaping);
}

std::string pathOfReference(std::string_view reference, std::string_view base) {
    std::string_view path = reference;
    std::size_t authorityStart = std::string_view::npos;
    if (const auto scheme = reference.find("://"); scheme != std::string_view::npos && reference.find_first_of("/?#") > scheme)
        authorityStart = scheme + 3;
    else if (reference.rfind("//", 0) == 0)
        authorityStart = 2;  // "//host/path": another server, as much as with a scheme
    if (authorityStart != std::string_view::npos) {
        const auto pathStart = reference.find_first_of("/?#", authorityStart);
        path = pathStart == std::string_view::npos ? std::string_view() : reference.substr(pathStart);
    }
    path = path.substr(0, path.find_first_of("?#"));
    if (!path.empty() && path.front() == '/') return std::string(path);
    std::string joined(base);
    if (joined.empty() || joined.back() != '/') joined += '/';
    return joined + std::string(path);
}

std::string lastSegment(std::string_view path) {
    const auto segments = serverAddressSegments(path);
    return segments.empty() ? std::string() : segments.back();
}

// "/dav/My%20Scans/" gives "/dav/My Scans"; "/" and "" both give "".
std::string comparablePath(std::string_view path) {
    std::string out;
    for (const auto& segment : serverAddressSegments(path)) out += "/" + segment;
    return out;
}

// Bytes are checked one at a time, and every byte of a multibyte UTF-8 character is 0x80 or more,
// so such characters pass.
bool holdsControlCharacter(std::string_view text) {
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

}  // namespace ServerAddress
