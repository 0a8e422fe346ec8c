/*
 * Renders a MIMEMessage as RFC 5322 text with CRLF line ends. render first passes every address,
 * header value, attachment name and attachment type through one check, and it stops at the first
 * refusal with its reason. Only then does it write the headers in a fixed order. The body is
 * either one quoted-printable text part or a multipart/mixed body in which the attachments follow
 * the text part. Helpers fold the address and subject lines, split long file names into
 * continuations and write attachments as base64 in 76-column lines.
 */
#include "MessageUI/MIMEMessage.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include <fmt/format.h>

#include "Foundation/NSUUID.h"

namespace {

// Body line length without the CRLF, used for both the base64 and the quoted-printable lines.
constexpr std::size_t kMIMELineLimit = 76;
// RFC 5322: a header line should not pass 78 characters and must not pass 998.
constexpr std::size_t kHeaderLineLimit = 78;
// Escaped bytes a file-name piece holds: with " filename*NN*=UTF-8''" and ";" a line stays within 78.
constexpr std::size_t kFileNamePieceLimit = 48;
// RFC 5321's longest address; with it every address line stays far below 998.
constexpr std::size_t kAddressLimit = 254;
// A content type longer than any registered one is no content type.
constexpr std::size_t kContentTypeLimit = 127;

bool mimeIsASCII(const std::string& text) {
    for (unsigned char c : text) {
        if (c >= 0x80) return false;
    }
    return true;
}

std::string mimeBase64Lines(const NSData& data) {
    const std::string encoded = base64EncodedString(data);
    std::string out;
    // For example, 100 encoded characters give a line of 76 and a line of 24, each ending in CRLF.
    for (std::size_t i = 0; i < encoded.size(); i += kMIMELineLimit) out += encoded.substr(i, kMIMELineLimit) + "\r\n";
    return out;
}

// Quoted-printable (RFC 2045): readable in the outbox file, and no line longer than 76.
std::string mimeQuotedPrintable(const std::string& text) {
    std::string out;
    std::size_t column = 0;
    auto put = [&](const std::string& piece) {
        // Keeps room for the "=" of a soft break: a piece that would take the line past 75
        // characters first ends the line with "=\r\n". An escape "=XX" is put as a whole, so it is
        // never split across a break.
        if (column + piece.size() > kMIMELineLimit - 1) {
            out += "=\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Each LF becomes CRLF and a lone CR is dropped, so "a\r\nb" and "a\nb" both give
        // "a\r\nb", and "a\rb" gives "ab".
        if (c == '\n') {
            // A blank at a line's end would be lost on the way.
            if (!out.empty() && (out.back() == ' ' || out.back() == '\t')) {
                // The trailing blank is replaced by its escape: "hi \n" becomes "hi=20\r\n".
                const char last = out.back();
                out.pop_back();
                out += fmt::format("={:02X}", static_cast<unsigned>(last));
            }
            out += "\r\n";
            column = 0;
        } else if (c == '\r') {
            continue;
        } else if ((c >= 33 && c <= 126 && c != '=') || c == ' ' || c == '\t') {
            put(std::string(1, static_cast<char>(c)));
        } else {
            put(fmt::format("={:02X}", static_cast<unsigned>(c)));
        }
    }
    // The text always ends with CRLF, even when the body is empty.
    return out + "\r\n";
}

// An unstructured header value: as it is when it is short ASCII, else in encoded words of UTF-8
// (whole characters each) on folded lines.
std::string mimeEncodedHeader(const std::string& name, const std::string& value) {
    // The 78 counts "Name: value" without its CRLF: "Subject: " plus 69 ASCII characters still
    // fits on one line.
    if (mimeIsASCII(value) && name.size() + 2 + value.size() <= 78) return name + ": " + value + "\r\n";
    std::string out = name + ":";
    std::size_t i = 0;
    while (i < value.size()) {
        // Takes 30 bytes, then moves the end past any UTF-8 continuation bytes so that no
        // character is split between two words. Long ASCII values are encoded this way too.
        std::size_t end = std::min(value.size(), i + 30);
        while (end < value.size() && (static_cast<unsigned char>(value[end]) & 0xC0) == 0x80) ++end;
        const std::string chunk = value.substr(i, end - i);
        out += " =?UTF-8?B?" + base64EncodedString(NSData(chunk.begin(), chunk.end())) + "?=\r\n";
        i = end;
    }
    return out;
}

std::string mimeAddressHeader(const std::string& name, const std::vector<std::string>& addresses) {
    std::string out = name + ":";
    std::size_t column = out.size();
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        const std::string piece = " " + addresses[i] + (i + 1 < addresses.size() ? "," : "");
        // A break never comes before the first address of a line, so one very long address stays
        // on its line. Each continuation line starts with the address's own leading blank, which
        // is what folds it.
        if (column + piece.size() > 78 && column > name.size() + 1) {
            out += "\r\n";
            column = 0;
        }
        out += piece;
        column += piece.size();
    }
    return out + "\r\n";
}

// Content type "type/subtype" of token characters, else the generic one.
std::string mimeSafeContentType(const std::string& type) {
    // Needs a "/" with text on both sides and at most 127 characters; anything else, an empty type
    // included, falls back to the generic type.
    const auto slash = type.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == type.size() || type.size() > kContentTypeLimit)
        return "application/octet-stream";
    for (char c : type) {
        const bool token = std::isalnum(static_cast<unsigned char>(c)) || std::string_view("/!#$&^_.+-").find(c) != std::string_view::npos;
        if (!token) return "application/octet-stream";
    }
    return type;
}

// The file name as a parameter, on lines of at most 78 characters: short ASCII names as they are,
// longer or non-ASCII ones split into RFC 2231 continuations (filename*0*=…; filename*1*=…), each
// piece whole characters and whole escapes.
std::string mimeDisposition(const std::string& fileName) {
    std::string plain;
    // Controls, the quote and the backslash become "_" so the name can sit inside quotes; an empty
    // name becomes "attachment".
    for (unsigned char c : fileName) plain += (c < 0x20 || c == 0x7F || c == '"' || c == '\\') ? '_' : static_cast<char>(c);
    if (plain.empty()) plain = "attachment";
    const std::string quoted = " filename=\"" + plain + "\"";
    // Short ASCII names go quoted. "report.pdf" fits after "Content-Disposition: attachment;" on
    // the first line; a longer name moves to a folded second line.
    if (mimeIsASCII(plain) && quoted.size() <= kHeaderLineLimit) {
        const bool fitsOnTheFirstLine = std::string_view("Content-Disposition: attachment;").size() + quoted.size() <= kHeaderLineLimit;
        return (fitsOnTheFirstLine ? "attachment;" : "attachment;\r\n") + quoted;
    }
    std::vector<std::string> pieces{""};
    for (std::size_t i = 0; i < plain.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(plain[i]);
        // Unreserved ASCII stays as it is and every other byte becomes %XX: "é" gives "%C3%A9".
        const std::string escaped = std::isalnum(c) || std::string_view("-._~").find(static_cast<char>(c)) != std::string_view::npos
                                        ? std::string(1, static_cast<char>(c))
                                        : fmt::format("%{:02X}", static_cast<unsigned>(c));
        // A character's continuation bytes stay with its first byte.
        const bool startsCharacter = (c & 0xC0) != 0x80;
        // A new piece starts only at the first byte of a character, so a piece can pass 48 by the
        // escapes of that character's remaining bytes.
        if (startsCharacter && pieces.back().size() + escaped.size() > kFileNamePieceLimit) pieces.emplace_back();
        pieces.back() += escaped;
    }
    std::string out = "attachment";
    // Only piece 0 carries the "UTF-8''" prefix, and each piece goes on a folded line of its own.
    for (std::size_t i = 0; i < pieces.size(); ++i)
        out += ";\r\n filename*" + std::to_string(i) + "*=" + (i == 0 ? "UTF-8''" : "") + pieces[i];
    return out;
}

std::string mimeTextPart(const MIMEMessage& message) {
    // The body is always declared as UTF-8 quoted-printable, whatever bytes it holds.
    return std::string("Content-Type: ") + (message.bodyIsHTML ? "text/html" : "text/plain") +
           "; charset=UTF-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + mimeQuotedPrintable(message.body);
}

bool mimeCheckHeaders(const MIMEMessage& message, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // Addresses are checked before the subject, headers and attachments, so a message with several
    // problems reports its first bad recipient.
    for (const auto* list : {&message.to, &message.cc, &message.bcc}) {
        for (const auto& address : *list) {
            if (auto why = MIMEMessage::addressRefusal(address)) return fail("the recipient address " + *why);
        }
    }
    if (message.from) {
        if (auto why = MIMEMessage::addressRefusal(*message.from)) return fail("the sender address " + *why);
    }
    if (!MIMEMessage::isSafeHeaderValue(message.subject)) return fail("the subject holds a line break or control character");
    for (const auto& [name, value] : message.headers) {
        // A header name must be non-empty and made of letters, digits and dashes; names such as "X
        // Foo" or "" fail with the same line-break message.
        const bool token = !name.empty() && std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '-'; });
        if (!token || !MIMEMessage::isSafeHeaderValue(value)) return fail("the header " + name + " holds a line break or control character");
    }
    for (const auto& attachment : message.attachments) {
        if (!MIMEMessage::isSafeHeaderValue(attachment.fileName) || !MIMEMessage::isSafeHeaderValue(attachment.mimeType))
            return fail("an attachment's name or type holds a line break or control character");
    }
    return true;
}

std::string mimeDomainOf(const std::optional<std::string>& address) {
    if (!address) return "localhost";
    // Everything after the first "@". render calls this only after the sender has passed
    // addressRefusal, so the "@" is present.
    return address->substr(address->find('@') + 1);
}

}  // namespace

// The tab is the only control character allowed; bytes 0x80 and above pass, so UTF-8 subjects are
// accepted here and encoded later.
bool MIMEMessage::isSafeHeaderValue(const std::string& value) {
    for (unsigned char c : value) {
        if ((c < 0x20 && c != '\t') || c == 0x7F) return false;
    }
    return true;
}

std::optional<std::string> MIMEMessage::addressRefusal(const std::string& address) {
    if (!isSafeHeaderValue(address)) return "holds a line break or control character";
    if (!mimeIsASCII(address)) return "holds characters other than ASCII, which a mail address here cannot carry";
    if (address.size() > kAddressLimit) return "is longer than " + std::to_string(kAddressLimit) + " characters";
    if (address.find_first_of(",;") != std::string::npos) return "is a list; give one address";
    if (address.find_first_of("<>\"") != std::string::npos) return "carries a name; give the bare address (name@example.com)";
    if (!isPlainAddress(address)) return "is not a plain e-mail address (name@example.com)";
    return std::nullopt;
}

bool MIMEMessage::isPlainAddress(const std::string& address) {
    // Exactly one "@", and not at either end: "@b", "a@" and "a@b@c" all fail.
    const auto at = address.find('@');
    if (at == std::string::npos || at == 0 || at + 1 == address.size() || address.find('@', at + 1) != std::string::npos)
        return false;
    if (address.size() > kAddressLimit) return false;
    for (unsigned char c : address) {
        // Blanks, controls, non-ASCII bytes and the listed specials fail; dots and other ASCII
        // pass, so "a..b@c" is accepted.
        if (c <= 0x20 || c >= 0x7F || std::string_view("\"(),:;<>[\\]").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
    }
    return true;
}

std::string MIMEMessage::dateHeaderValue(std::chrono::system_clock::time_point time) {
    static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    // tm_gmtoff is in seconds east of UTC. An offset of -7200 gives -120 minutes, written "-0200";
    // an offset of +19800 gives "+0530".
    const long offset = local.tm_gmtoff / 60;
    const long magnitude = offset < 0 ? -offset : offset;
    return fmt::format("{}, {:02d} {} {} {:02d}:{:02d}:{:02d} {}{:02d}{:02d}", kDays[local.tm_wday], local.tm_mday,
                       kMonths[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec,
                       offset < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::optional<std::string> MIMEMessage::render(std::string* error) const {
    // A message that fails any check writes nothing; the reason goes to error when one is given.
    if (!mimeCheckHeaders(*this, error)) return std::nullopt;
    std::string out;
    if (from) out += "From: " + *from + "\r\n";
    if (!to.empty()) out += mimeAddressHeader("To", to);
    if (!cc.empty()) out += mimeAddressHeader("Cc", cc);
    if (!bcc.empty()) out += mimeAddressHeader("Bcc", bcc);
    out += mimeEncodedHeader("Subject", subject);
    for (const auto& [name, value] : headers) out += mimeEncodedHeader(name, value);
    out += "Date: " + dateHeaderValue(date) + "\r\n";
    // The domain comes from the sender's address, or is localhost when there is no sender.
    out += "Message-ID: <" + NSUUID().UUIDString() + "@" + mimeDomainOf(from) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    // Without attachments, the text part's headers follow directly as the message's own headers.
    if (attachments.empty()) return out + mimeTextPart(*this);

    // Base64 and quoted-printable parts can never hold "=_", so the boundary cannot occur inside them.
    const std::string boundary = "=_folivo_" + NSUUID().UUIDString();
    // The boundary parameter goes on a folded line of its own.
    out += "Content-Type: multipart/mixed;\r\n boundary=\"" + boundary + "\"\r\n\r\n";
    out += "This is a message in MIME format.\r\n";
    out += "--" + boundary + "\r\n" + mimeTextPart(*this);
    for (const auto& attachment : attachments) {
        out += "--" + boundary + "\r\n";
        out += "Content-Type: " + mimeSafeContentType(attachment.mimeType) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "Content-Disposition: " + mimeDisposition(attachment.fileName) + "\r\n\r\n";
        out += mimeBase64Lines(attachment.data);
    }
    return out + "--" + boundary + "--\r\n";
}
