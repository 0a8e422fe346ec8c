/*
 * Parses a raw message text with CRLF line ends. readMailMessage splits headers from body at the
 * first blank line. A multipart/mixed type with a quoted boundary has its body cut into parts
 * between boundary lines; any other message becomes one part read from the whole text. Each part
 * goes through mailReadPart, which reads headers with mailReadHeaders and decodes the body by its
 * Content-Transfer-Encoding. One wellFormed flag is passed down by pointer and cleared on
 * duplicate or colon-less headers, bad base64 or a missing boundary.
 */
#pragma once
// Reads back a message file of the outbox as a mail agent would: unfolded headers, the parts of
// a multipart body by their boundary, base64 and quoted-printable bodies decoded.

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "Foundation/NSData.h"

namespace folivo::test {

// The message files written into an outbox folder (none when it does not exist yet).
inline std::vector<std::filesystem::path> mailFilesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (!std::filesystem::exists(folder)) return files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    return files;
}

// Reads the file as bytes, with no newline translation; a file that cannot be opened gives an
// empty string.
inline std::string mailFileContents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct MailPart {
    std::map<std::string, std::string> headers;
    std::string body;  // decoded
};

struct MailMessage {
    std::map<std::string, std::string> headers;
    std::vector<MailPart> parts;  // one part for a single-part message
    // Starts true and is only ever cleared.
    bool wellFormed = true;
};

// "=" before CRLF is a soft line break and is dropped. "=" followed by two characters is read as a
// hex byte, so "=41" gives "A". A lone CR is dropped, so hard line breaks come out as LF only.
inline std::string mailDecodeQuotedPrintable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '=' && i + 2 < text.size() && text[i + 1] == '\r' && text[i + 2] == '\n') {
            i += 2;
        } else if (text[i] == '=' && i + 2 < text.size()) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (text[i] == '\r') {
            continue;
        } else {
            out += text[i];
        }
    }
    return out;
}

// A line starting with space or tab is appended to the last header, leading whitespace included. A
// line without a colon, or a header seen twice, clears *wellFormed, and the later value wins. One
// space after the colon is dropped: "To: a" gives "a".
inline std::map<std::string, std::string> mailReadHeaders(const std::string& head, bool* wellFormed) {
    std::map<std::string, std::string> headers;
    std::string last;
    std::size_t start = 0;
    while (start < head.size()) {
        auto end = head.find("\r\n", start);
        if (end == std::string::npos) end = head.size();
        const std::string line = head.substr(start, end - start);
        start = end + 2;
        if (line.empty()) continue;
        if ((line[0] == ' ' || line[0] == '\t') && !last.empty()) {
            headers[last] += line;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos || headers.count(line.substr(0, colon))) *wellFormed = false;
        if (colon == std::string::npos) continue;
        last = line.substr(0, colon);
        headers[last] = line.substr(colon + 1 + (line.size() > colon + 1 && line[colon + 1] == ' '));
    }
    return headers;
}

// Without a blank line the whole text is headers and the body is empty. The encoding is matched
// case-sensitively, and looking it up with [] adds an empty entry to part.headers when it is
// absent.
inline MailPart mailReadPart(const std::string& text, bool* wellFormed) {
    MailPart part;
    const auto split = text.find("\r\n\r\n");
    part.headers = mailReadHeaders(text.substr(0, split), wellFormed);
    const std::string raw = split == std::string::npos ? "" : text.substr(split + 4);
    const std::string encoding = part.headers["Content-Transfer-Encoding"];
    if (encoding == "base64") {
        auto data = dataWithBase64EncodedString(raw);
        // Invalid base64 leaves the body empty.
        if (!data) *wellFormed = false;
        part.body = data ? NSStringFromData(*data) : "";
    } else if (encoding == "quoted-printable") {
        part.body = mailDecodeQuotedPrintable(raw);
    } else {
        part.body = raw;
    }
    return part;
}

inline MailMessage readMailMessage(const std::string& text) {
    MailMessage message;
    const auto split = text.find("\r\n\r\n");
    message.headers = mailReadHeaders(text.substr(0, split), &message.wellFormed);
    const std::string type = message.headers["Content-Type"];
    const auto marker = type.find("boundary=\"");
    if (type.rfind("multipart/mixed", 0) != 0 || marker == std::string::npos) {
        // The part is read from the whole text, so its headers repeat the message's.
        message.parts.push_back(mailReadPart(text, &message.wellFormed));
        return message;
    }
    // 10 is the length of boundary=" and the boundary ends at the next quote. A part starts after
    // CRLF--boundary CRLF and runs to the next CRLF--boundary, keeping that CRLF as its last two
    // bytes. A boundary followed by "--" ends the list.
    const std::string boundary = "--" + type.substr(marker + 10, type.find('"', marker + 10) - marker - 10);
    std::size_t at = text.find("\r\n" + boundary + "\r\n", split);
    while (at != std::string::npos) {
        const std::size_t start = at + 2 + boundary.size() + 2;
        const std::size_t next = text.find("\r\n" + boundary, start);
        if (next == std::string::npos) {
            message.wellFormed = false;
            break;
        }
        message.parts.push_back(mailReadPart(text.substr(start, next - start + 2), &message.wellFormed));
        if (text.compare(next + 2 + boundary.size(), 2, "--") == 0) break;
        at = next;
    }
    return message;
}

}  // namespace folivo::test
