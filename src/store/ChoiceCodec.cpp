#include "store/ChoiceCodec.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "Foundation/NSString+Comparison.h"

namespace {

// White space and line breaks as Unicode counts them: tab to carriage return, the space separators
// (no-break, en, em, ideographic …), the next-line, line and paragraph separators.
bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The code point whose encoding starts at `at` and its length; a byte that starts no well-formed
// sequence reads as itself, one byte long (it is never white space then).
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length <= 1 || at + length > text.size()) return {lead, 1};
    char32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return {lead, 1};
        c = (c << 6) | (next & 0x3F);
    }
    return {c, length};
}

std::string_view trimWhitespaceAndNewlines(std::string_view part) {
    while (!part.empty()) {
        const auto [c, length] = codePointAt(part, 0);
        if (!isWhitespaceOrNewline(c)) break;
        part.remove_prefix(length);
    }
    while (!part.empty()) {
        // Back to the lead byte of the last code point (at most four bytes long).
        size_t at = part.size() - 1;
        while (at > 0 && part.size() - at < 4 && (static_cast<unsigned char>(part[at]) & 0xC0) == 0x80) --at;
        const auto [c, length] = codePointAt(part, at);
        if (at + length != part.size() || !isWhitespaceOrNewline(c)) break;
        part.remove_suffix(length);
    }
    return part;
}

}  // namespace

namespace ChoiceCodec {

std::string stringFromChoices(const std::optional<std::set<std::string>>& choices) {
    if (!choices || choices->empty()) return {};
    std::vector<std::string> sorted(choices->begin(), choices->end());
    std::stable_sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
        return NSStringComparison::localizedCaseInsensitiveCompare(a, b) == NSOrderedAscending;
    });
    std::string line;
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0) line += ", ";
        line += sorted[i];
    }
    return line;
}

std::set<std::string> choicesFromString(const std::optional<std::string>& text) {
    std::set<std::string> choices;
    if (!text) return choices;
    size_t start = 0;
    while (start <= text->size()) {
        size_t end = text->find(',', start);
        if (end == std::string::npos) end = text->size();
        std::string_view part = trimWhitespaceAndNewlines(std::string_view(text->data() + start, end - start));
        if (!part.empty()) choices.insert(std::string(part));
        start = end + 1;
    }
    return choices;
}

}  // namespace ChoiceCodec
