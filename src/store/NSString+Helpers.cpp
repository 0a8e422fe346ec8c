#include "store/NSString+Helpers.h"

#include <algorithm>

#include "Foundation/Digest.h"
#include "Foundation/NSUUID.h"
#include "Foundation/UTF8.h"

namespace {

// The code point of the well-formed UTF-8 sequence at `at`, and its length; for a broken one, the
// length of its longest start that could still have become well formed (at least 1) and no code point.
struct NameUTF8Step {
    char32_t codePoint = 0;
    std::size_t length = 1;
    bool valid = false;
};

NameUTF8Step nameUTF8Step(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t length = 0;
    char32_t codePoint = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the first continuation byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        if (lead == 0xE0) low = 0xA0;   // no overlong forms
        if (lead == 0xED) high = 0x9F;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
    } else {
        return {};
    }
    for (std::size_t k = 1; k < length; ++k) {
        if (at + k >= text.size()) return {0, k, false};
        const unsigned char next = byte(k);
        const unsigned char from = k == 1 ? low : 0x80, to = k == 1 ? high : 0xBF;
        if (next < from || next > to) return {0, k, false};
        codePoint = (codePoint << 6) | (next & 0x3F);
    }
    return {codePoint, length, true};
}

}  // namespace

namespace NSStringHelpers {

std::string stringBySanitizingName(std::string_view name, std::size_t maxBytes) {
    std::string out;
    out.reserve(std::min(name.size(), maxBytes + 4));
    for (std::size_t at = 0; at < name.size() && out.size() <= maxBytes;) {
        const NameUTF8Step step = nameUTF8Step(name, at);
        if (!step.valid) {
            out += "\uFFFD";
        } else if (!(step.codePoint < 0x20 || (step.codePoint >= 0x7F && step.codePoint <= 0x9F))) {
            out.append(name.substr(at, step.length));
        }
        at += step.length;
    }
    return stringByTruncatingUTF8(std::move(out), maxBytes);
}

std::string stringByTruncatingUTF8(std::string text, std::size_t maxBytes) {
    return UTF8::truncated(std::move(text), maxBytes);
}

std::string stringBySanitizingFilename(std::string_view name) {
    std::string result(name);
    for (char& c : result) {
        if (c == '\\' || c == '/' || c == ':') c = '-';
    }
    return result;
}

std::string UUIDString() { return NSUUID().UUIDString(); }

std::string sha1(std::string_view text) { return Digest::hexString(Digest::SHA1(text)); }

}  // namespace NSStringHelpers
