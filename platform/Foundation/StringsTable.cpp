/*
 * Parses string table text into a sorted map in one forward pass over a borrowed view. run repeats
 * skipBlanksAndComments then entry, and when an entry fails, skipLine drops the rest of its line
 * so reading resumes on the next one. pos_ and line_ are the shared cursor; only advance counts a
 * newline it passes, so every step that may cross a line break goes through it. Errors go to the
 * optional vector as "line N: what", naming the line where the broken construct began.
 */
#include "Foundation/StringsTable.h"

#include <optional>

#include "Foundation/UTF8.h"

namespace {

class Parser {
public:
    Parser(std::string_view text, std::vector<std::string>* errors) : text_(text), errors_(errors) {}

    StringsTable::Entries run() {
        // A UTF-16 byte-order mark in either byte order ends the parse with no entries, since the
        // scan below reads single bytes as UTF-8.
        if (text_.size() >= 2 && ((text_[0] == '\xFF' && text_[1] == '\xFE') || (text_[0] == '\xFE' && text_[1] == '\xFF'))) {
            report("the table is UTF-16; only UTF-8 is read");
            return {};
        }
        // A UTF-8 byte-order mark is skipped so it is not taken as the start of a key.
        if (text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
        while (true) {
            skipBlanksAndComments();
            if (atEnd()) break;
            if (!entry()) skipLine();
        }
        return std::move(entries_);
    }

private:
    bool atEnd() const { return pos_ >= text_.size(); }

    void report(const std::string& what) {
        if (errors_) errors_->push_back("line " + std::to_string(line_) + ": " + what);
    }

    void advance() {
        if (text_[pos_] == '\n') ++line_;
        ++pos_;
    }

    void skipLine() {
        while (!atEnd() && text_[pos_] != '\n') advance();
    }

    void skipBlanksAndComments() {
        while (!atEnd()) {
            char c = text_[pos_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                advance();
            } else if (text_.substr(pos_, 2) == "//") {
                skipLine();
            } else if (text_.substr(pos_, 2) == "/*") {
                // A block comment may span lines; an unterminated one is reported at the line it
                // opened on, with the position left at the end so run stops.
                size_t startLine = line_;
                pos_ += 2;
                while (!atEnd() && text_.substr(pos_, 2) != "*/") advance();
                if (atEnd()) {
                    line_ = startLine;
                    report("unterminated comment");
                    return;
                }
                pos_ += 2;
            } else {
                return;
            }
        }
    }

    bool expect(char c, const char* what) {
        skipBlanksAndComments();
        if (!atEnd() && text_[pos_] == c) {
            // A plain step is enough here: the matched character is never a newline.
            ++pos_;
            return true;
        }
        report(std::string("expected ") + what);
        return false;
    }

    bool entry() {
        size_t entryLine = line_;
        auto key = quoted();
        if (!key) return false;
        if (!expect('=', "\"=\" after the key")) return false;
        skipBlanksAndComments();
        auto value = quoted();
        if (!value) return false;
        if (!expect(';', "\";\" after the value")) return false;
        // Key and value are checked only once the whole entry through ';' is consumed, so a bad
        // entry is reported at its first line and returns true, leaving the cursor after it rather
        // than skipping a line.
        if (!UTF8::isValid(*key) || !UTF8::isValid(*value)) {
            size_t here = line_;
            line_ = entryLine;
            report("the entry is not valid UTF-8");
            line_ = here;
            return true;
        }
        // A duplicate key replaces the earlier value: the last entry in the text wins.
        entries_.insert_or_assign(std::move(*key), std::move(*value));
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    std::optional<uint32_t> hex4() {
        // Exactly four hex digits are needed; on any shortfall the position stays put and the
        // caller reports the escape.
        if (pos_ + 4 > text_.size()) return std::nullopt;
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i) {
            int d = hexDigit(text_[pos_ + i]);
            if (d < 0) return std::nullopt;
            n = n * 16 + static_cast<uint32_t>(d);
        }
        pos_ += 4;
        return n;
    }

    // A code point from \U escapes, joining a surrogate pair; false when the escape is malformed.
    bool unicodeEscape(std::string& out) {
        auto first = hex4();
        if (!first) return false;
        uint32_t cp = *first;
        // A high surrogate must be followed at once by a second escape holding a low one:
        // \UD83D\UDE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600. A lone low surrogate is
        // refused below.
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.substr(pos_, 2) != "\\U" && text_.substr(pos_, 2) != "\\u") return false;
            pos_ += 2;
            auto second = hex4();
            if (!second || *second < 0xDC00 || *second > 0xDFFF) return false;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            return false;
        }
        UTF8::appendCodePoint(out, cp);
        return true;
    }

    std::optional<std::string> quoted() {
        if (atEnd() || text_[pos_] != '"') {
            report("expected a quoted string");
            return std::nullopt;
        }
        size_t startLine = line_;
        ++pos_;
        std::string out;
        while (!atEnd()) {
            char c = text_[pos_];
            if (c == '"') {
                ++pos_;
                return out;
            }
            if (c != '\\') {
                out += c;
                advance();
                continue;
            }
            // The backslash is stepped over directly, as it is never a newline, while the escaped
            // character goes through advance so an escaped line break is still counted.
            ++pos_;
            if (atEnd()) break;
            char e = text_[pos_];
            advance();
            switch (e) {
                case 'n': out += '\n'; break;
                case 't': out += '\t'; break;
                case 'r': out += '\r'; break;
                case 'U':
                case 'u':
                    if (!unicodeEscape(out)) {
                        report("malformed \\U escape");
                        return std::nullopt;
                    }
                    break;
                default: out += e;  // \" \\ \' and anything else stand for themselves
            }
        }
        // Reaching the end inside quotes reports the line where the string opened, not the last
        // line.
        line_ = startLine;
        report("unterminated string");
        return std::nullopt;
    }

    std::string_view text_;
    std::vector<std::string>* errors_;
    size_t pos_ = 0;
    size_t line_ = 1;
    StringsTable::Entries entries_;
};

}  // namespace

StringsTable::Entries StringsTable::parse(std::string_view text, std::vector<std::string>* errors) {
    return Parser(text, errors).run();
}
