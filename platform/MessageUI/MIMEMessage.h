#pragma once
// An Internet message (RFC 5322 with MIME) as the composers leave it in the outbox: From when
// known, To, Cc, Bcc, Subject, Date, Message-ID, MIME-Version, and either a single text part or a
// multipart/mixed body with the text followed by each attachment in base64, with its content type
// and file name.
//
// Every header value comes from outside (the user, a setting, a page title), so none may carry a
// line break or another control character: such a value, or an address that is not a plain
// "local@domain" of ASCII (a non-ASCII address cannot be written without the SMTPUTF8 extension),
// refuses the whole message rather than being sent in some altered form. Header lines are folded
// to 78 characters where they can be and never pass 998: long or non-ASCII subjects go in encoded
// words (RFC 2047), long or non-ASCII file names in continuations (RFC 2231).

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSData.h"

struct MIMEAttachment {
    NSData data;
    std::string mimeType;
    std::string fileName;
};

struct MIMEMessage {
    std::optional<std::string> from;
    std::vector<std::string> to;
    std::vector<std::string> cc;
    std::vector<std::string> bcc;
    std::string subject;
    // Further headers after the subject, in order (name, value); a name is letters, digits and
    // dashes, a value is checked like the subject's.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    bool bodyIsHTML = false;
    std::vector<MIMEAttachment> attachments;
    std::chrono::system_clock::time_point date = std::chrono::system_clock::now();

    // The message's text with CRLF line ends, or no value and the reason in `error`.
    std::optional<std::string> render(std::string* error = nullptr) const;

    // A plain addr-spec: one "@", something on both sides, ASCII without blanks, controls, quotes,
    // brackets, commas or semicolons, at most 254 characters.
    static bool isPlainAddress(const std::string& address);
    // Why an address is refused, in words for the user ("holds characters other than ASCII…");
    // no value for a plain one.
    static std::optional<std::string> addressRefusal(const std::string& address);
    // No CR, LF, NUL or other control character but the tab.
    static bool isSafeHeaderValue(const std::string& value);
    // "Sun, 13 Dec 2026 20:30:53 +0000", in the local time zone.
    static std::string dateHeaderValue(std::chrono::system_clock::time_point time);
};
