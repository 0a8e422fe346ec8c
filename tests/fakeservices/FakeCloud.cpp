/*
 * Shared helpers for the fake cloud services: reading multipart upload bodies and the header lines
 * of their parts, turning an item's relative path into a lowercase hex id and back, refusing
 * decoded paths whose components step out of a service's folder, and answering from the test
 * switches. A service handler calls switchedAnswer before its own lookup and returns that answer
 * when there is one, then passes its own answer through finish so the malformed switch applies.
 * The switches are state shared by every connection, read and written through switchValue and
 * setSwitch, and fail-once is cleared here as soon as it is read.
 */
#include "FakeCloud.h"

#include <cctype>
#include <strings.h>

namespace fake {

// The boundary is what follows "boundary=", cut at a ';', with one pair of quotes stripped:
// `multipart/form-data; boundary="b1"` gives b1 and the marker "--b1".
std::vector<Part> multipartParts(const std::string& contentType, const std::string& body) {
    std::vector<Part> parts;
    const auto at = contentType.find("boundary=");
    if (at == std::string::npos) return parts;
    std::string boundary = contentType.substr(at + 9);
    if (const auto end = boundary.find(';'); end != std::string::npos) boundary.resize(end);
    if (boundary.size() >= 2 && boundary.front() == '"') boundary = boundary.substr(1, boundary.size() - 2);
    const std::string marker = "--" + boundary;
    std::size_t position = body.find(marker);
    // Each round starts just past a marker: "--" there is the closing marker and ends the scan;
    // otherwise the part runs to the next CRLF plus marker, and a part with no marker after it is
    // dropped.
    while (position != std::string::npos) {
        position += marker.size();
        if (body.compare(position, 2, "--") == 0) break;
        if (body.compare(position, 2, "\r\n") == 0) position += 2;
        const std::size_t next = body.find("\r\n" + marker, position);
        if (next == std::string::npos) break;
        const std::string whole = body.substr(position, next - position);
        const std::size_t split = whole.find("\r\n\r\n");
        // Headers end at the first blank line; a part without one is left out.
        if (split != std::string::npos) parts.push_back({whole.substr(0, split), whole.substr(split + 4)});
        // Steps over the CRLF only, so `position` rests on the next marker and the loop's first
        // step adds the marker's length.
        position = next + 2;
    }
    return parts;
}

// Walks the header lines split at CRLF; the first line whose name before ':' matches
// case-insensitively wins, with leading spaces trimmed from its value; empty when none matches.
std::string partHeader(const Part& part, const std::string& name) {
    std::size_t start = 0;
    while (start < part.headers.size()) {
        std::size_t end = part.headers.find("\r\n", start);
        if (end == std::string::npos) end = part.headers.size();
        const std::string line = part.headers.substr(start, end - start);
        const auto colon = line.find(':');
        if (colon != std::string::npos && strcasecmp(line.substr(0, colon).c_str(), name.c_str()) == 0) {
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(value.begin());
            return value;
        }
        start = end + 2;
    }
    return {};
}

// Two lowercase hex digits per byte, high nibble first: "ab" gives "6162".
std::string hexEncode(const std::string& text) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Undoes hexEncode; an odd length or any digit outside 0-9 and lowercase a-f gives nullopt, so an
// uppercase id is refused instead of naming the same item.
std::optional<std::string> hexDecode(const std::string& text) {
    if (text.size() % 2) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        auto value = [](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            return -1;
        };
        const int high = value(text[i]);
        const int low = value(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
    }
    return out;
}

// Refuses empty, absolute and NUL-bearing paths and any "." or ".." component; callers join what
// passes under the service's folder.
bool safeRelative(const std::string& path) {
    if (path.empty() || path.front() == '/' || path.find('\0') != std::string::npos) return false;
    for (const auto& part : std::filesystem::path(path))
        if (part == ".." || part == ".") return false;
    return true;
}

// Checked in order: stall, then cut for uploads only, then the bearer token, then expired tokens,
// then fail or fail-once; the first that applies gives the answer.
std::optional<Answer> switchedAnswer(const Request& request, bool upload) {
    if (switchValue("stall") == "1") {
        Answer answer;
        answer.mode = Answer::Mode::Stall;
        return answer;
    }
    if (upload && switchValue("cut") == "1") {
        Answer answer;
        answer.mode = Answer::Mode::Cut;
        return answer;
    }
    const std::string authorization = request.header("Authorization");
    const std::string token = authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : std::string();
    if (token.empty()) return json(401, {{"error", "missing access token"}, {"message", "No access token was sent"}, {"code", "unauthorized"}});
    const std::string refreshed = "fake-access-" + request.service + "-";
    // With expire-tokens on, only tokens starting "fresh-" or this service's "fake-access-NAME-"
    // pass; any other token is answered 401.
    if (switchValue("expire-tokens") == "1" && token.rfind("fresh-", 0) != 0 && token.rfind(refreshed, 0) != 0)
        return json(401, {{"error", "expired access token"}, {"message", "The access token has expired"}, {"code", "unauthorized"}});
    // fail stays until reset; fail-once is read only while fail is empty and is cleared as soon as
    // it is read.
    std::string fail = switchValue("fail");
    if (fail.empty()) {
        fail = switchValue("fail-once");
        if (!fail.empty()) setSwitch("fail-once", "");
    }
    if (!fail.empty()) {
        const int status = std::atoi(fail.c_str());
        // Only codes 400 to 599 make an answer; any other value, e.g. "abc" read as 0, lets the
        // request go on, even though fail-once has already been cleared.
        if (status >= 400 && status < 600)
            return json(status, {{"error", "fake failure " + fail}, {"message", "The fake service failed with " + fail},
                                 {"code", "fake_" + fail}, {"status", status}});
    }
    return std::nullopt;
}

Answer finish(Answer answer) {
    // Only the body is replaced, by truncated JSON; status, type and headers stay.
    if (switchValue("malformed") == "1") answer.body = "{\"broken\": [1, 2";
    return answer;
}

}  // namespace fake
