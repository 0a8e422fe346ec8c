/*
 * Implements the folding, pattern matching and ordering declared in StringMatching.h and exposes
 * them to SQLite as fv_fold, fv_like and two collations, so SQL and in-memory tests give the same
 * answers. compilePattern turns a pattern into tokens and spots literal-only shapes, which
 * matchPattern then answers with plain byte comparisons. sqlLike keeps the compiled pattern in
 * SQLite auxdata so that it is not compiled again for every row. Folding takes an ASCII path, then
 * a table for code points below U+0250, and falls back to Foundation's full folding for anything
 * else. Localized order uses an ICU collator kept per thread and made again when the locale
 * identifier changes; registerStringFunctions must run on a connection before its SQL names these
 * functions.
 */
#include "CoreData/StringMatching.h"

#include <sqlite3.h>
#include <unicode/ucol.h>

#include <memory>
#include <vector>

#include "Foundation/NSLocale.h"
#include "Foundation/NSString+Comparison.h"
#include "Foundation/UTF8.h"

namespace coredata {

namespace {

// Empty text counts as ASCII.
bool isASCII(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80) return false;
    return true;
}

// One code point of UTF-8 at `i`, moving `i` past it. A byte that does not start a valid sequence
// becomes a value above U+10FFFF of its own, so it only ever matches itself.
char32_t nextCodePoint(std::string_view text, size_t& i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
        ++i;
        return c;
    }
    // The lead byte gives the length: F0–F4 four, E0–EF three, C2–DF two. Stray continuation
    // bytes, C0, C1 and F5–FF get 0, so overlong two-byte forms are rejected here.
    int length = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    char32_t value = length == 4 ? c & 0x07 : length == 3 ? c & 0x0F : c & 0x1F;
    // A sequence cut short by the end of the text is invalid, so the loop never reads past the
    // view.
    bool valid = length > 0 && i + length <= text.size();
    for (int k = 1; valid && k < length; ++k) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) valid = false;
        value = (value << 6) | (next & 0x3F);
    }
    // Rejects what the lead-byte ranges let through: overlong three- and four-byte forms, UTF-16
    // surrogates and values above U+10FFFF. Example: ED A0 80 decodes to 0xD800 and is refused.
    if (valid && ((length == 3 && (value < 0x800 || (value >= 0xD800 && value <= 0xDFFF))) ||
                  (length == 4 && (value < 0x10000 || value > 0x10FFFF))))
        valid = false;
    if (!valid) {
        ++i;
        // Only the bad byte is consumed and the bytes after it are decoded afresh. A lone 0xFF
        // gives 0x1100FF, which no real code point and no other byte can equal.
        return 0x110000 + c;
    }
    i += static_cast<size_t>(length);
    return value;
}

struct PatternToken {
    enum Kind { Literal, One, Any } kind;
    // Meaningful only for Literal tokens.
    char32_t value;
};

struct Pattern {
    std::vector<PatternToken> tokens;
    // Patterns of literal text with at most a leading and a trailing "%" are plain substring tests
    // on the bytes, which give the same answer on well-formed UTF-8 (an encoded character never
    // matches inside another one).
    enum class Shape { General, Whole, Prefix, Suffix, Inside } shape = Shape::General;
    // UTF-8 of the literal tokens between the optional end "%"s; kept only when shape is not
    // General.
    std::string literal;
};

bool isWellFormed(std::string_view text) { return isASCII(text) || UTF8::isValid(text); }

Pattern compilePattern(std::string_view source) {
    Pattern pattern;
    auto& tokens = pattern.tokens;
    std::string_view pattern_ = source;
    // Each token consumes at least one byte, so the count never exceeds source.size().
    tokens.reserve(source.size());
    size_t i = 0;
    while (i < pattern_.size()) {
        char32_t c = nextCodePoint(pattern_, i);
        // A backslash makes the next code point literal, even "%", "_" or another backslash. A
        // backslash at the very end falls to the last branch and is a literal backslash.
        if (c == U'\\' && i < pattern_.size()) {
            tokens.push_back({PatternToken::Literal, nextCodePoint(pattern_, i)});
        } else if (c == U'%') {
            // Runs of "%" collapse into one Any token ("a%%b" gives a, Any, b). This keeps the
            // shape test to at most one Any at each end.
            if (tokens.empty() || tokens.back().kind != PatternToken::Any) tokens.push_back({PatternToken::Any, 0});
        } else if (c == U'_') {
            tokens.push_back({PatternToken::One, 0});
        } else {
            tokens.push_back({PatternToken::Literal, c});
        }
    }
    size_t first = 0, last = tokens.size();
    // Worked cases: "" keeps Whole with an empty literal and matches only empty text. "%" alone is
    // taken as leading, leaving first == last, so it becomes Suffix with an empty literal and
    // matches any well-formed text.
    bool leading = first < last && tokens[first].kind == PatternToken::Any;
    if (leading) ++first;
    bool trailing = first < last && tokens[last - 1].kind == PatternToken::Any;
    if (trailing) --last;
    bool literal = true;
    for (size_t k = first; k < last && literal; ++k) {
        const PatternToken& t = tokens[k];
        // "_", an inner "%" or a literal made from an invalid byte (no UTF-8 encoding) keeps the
        // pattern General.
        if (t.kind != PatternToken::Literal || t.value >= 0x110000) {
            literal = false;
            break;
        }
        char32_t c = t.value;
        UTF8::appendCodePoint(pattern.literal, c);
    }
    if (literal) {
        pattern.shape = leading && trailing ? Pattern::Shape::Inside
                        : leading           ? Pattern::Shape::Suffix
                        : trailing          ? Pattern::Shape::Prefix
                                            : Pattern::Shape::Whole;
    } else {
        // A General pattern carries no partial literal.
        pattern.literal.clear();
    }
    return pattern;
}

// Two cursors with one remembered "%" to return to: linear in practice, quadratic at worst, never
// exponential however many "%" the pattern holds. Walks the UTF-8 in place, without copying it.
bool matchPattern(std::string_view text, const Pattern& pattern) {
    // The byte shortcut holds only for well-formed UTF-8; other text takes the token walk, where
    // each bad byte is a character of its own.
    if (pattern.shape != Pattern::Shape::General && isWellFormed(text)) {
        std::string_view literal = pattern.literal;
        switch (pattern.shape) {
            case Pattern::Shape::Whole: return text == literal;
            // substr clamps to the text's size, so text shorter than the literal compares unequal
            // instead of throwing.
            case Pattern::Shape::Prefix: return text.substr(0, literal.size()) == literal;
            case Pattern::Shape::Suffix:
                // The size check must come first: substr with a start beyond the end would throw.
                return text.size() >= literal.size() && text.substr(text.size() - literal.size()) == literal;
            case Pattern::Shape::Inside: return text.find(literal) != std::string_view::npos;
            case Pattern::Shape::General: break;
        }
    }
    const std::vector<PatternToken>& tokens = pattern.tokens;
    // t is a byte offset into text, p a token index. starToken is the last Any seen (SIZE_MAX:
    // none yet); starText is where that Any's run currently ends.
    size_t t = 0, p = 0;
    size_t starToken = SIZE_MAX, starText = 0;
    while (t < text.size()) {
        // A newly reached "%" is first tried as an empty run.
        if (p < tokens.size() && tokens[p].kind == PatternToken::Any) {
            starToken = p++;
            starText = t;
            continue;
        }
        size_t after = t;
        char32_t c = nextCodePoint(text, after);
        // "_" takes any single code point, an invalid byte included; a literal must equal it
        // exactly.
        if (p < tokens.size() && (tokens[p].kind == PatternToken::One || tokens[p].value == c)) {
            ++p;
            t = after;
        } else if (starToken != SIZE_MAX) {
            // On a mismatch, the last "%" takes one more character and the tokens after it are
            // retried from there. Earlier "%"s are never revisited. Example: "a%b" against "axb":
            // b fails on x, the run takes x, then b matches.
            p = starToken + 1;
            nextCodePoint(text, starText);
            t = starText;
        } else {
            return false;
        }
    }
    while (p < tokens.size() && tokens[p].kind == PatternToken::Any) ++p;
    // Once the text is used up, trailing "%"s match empty runs; any other token left over means no
    // match.
    return p == tokens.size();
}

struct CollatorCloser {
    void operator()(UCollator* collator) const { ucol_close(collator); }
};

// The current locale's collation (case-sensitive). Collators are not shared between threads: each
// thread keeps its own, made again when the current locale changes.
UCollator* collator() {
    // Each thread owns its collator; identifier records the locale it was made for.
    thread_local std::unique_ptr<UCollator, CollatorCloser> made;
    thread_local std::string identifier;
    std::string current = NSLocale::currentLocale().localeIdentifier();
    if (!made || identifier != current) {
        UErrorCode status = U_ZERO_ERROR;
        UCollator* c = ucol_open(current.c_str(), &status);
        // A locale ICU cannot open falls back to the root collation. If no collator results at
        // all, compareStrings uses byte order.
        if (U_FAILURE(status)) {
            status = U_ZERO_ERROR;
            c = ucol_open("", &status);
        }
        // Tertiary strength tells case and accents apart, so "a" and "A" do not compare equal.
        if (c) ucol_setStrength(c, UCOL_TERTIARY);
        // reset closes the previous collator through CollatorCloser.
        made.reset(c);
        identifier = current;
    }
    return made.get();
}

int sign(int value) { return value < 0 ? -1 : value > 0 ? 1 : 0; }

// compare may return any negative or positive int; sign narrows it to the -1, 0, 1 that
// compareStrings promises.
int binaryCompare(std::string_view a, std::string_view b) { return sign(a.compare(b)); }

void sqlFold(sqlite3_context* context, int, sqlite3_value** argv) {
    // NULL text folds to NULL; argv[1] carries the FoldCase/FoldDiacritics bits.
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    auto text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    int size = sqlite3_value_bytes(argv[0]);
    unsigned options = static_cast<unsigned>(sqlite3_value_int(argv[1]));
    // A null pointer from sqlite3_value_text is read as empty text.
    std::string_view input(text ? text : "", static_cast<size_t>(size));
    if (isASCII(input)) {
        // The common case of a search over plain names, without a string in between.
        char* out = static_cast<char*>(sqlite3_malloc64(input.size() + 1));
        if (!out) {
            sqlite3_result_error_nomem(context);
            return;
        }
        for (size_t i = 0; i < input.size(); ++i) {
            char c = input[i];
            // Must agree with foldString's ASCII path. Removing accents changes nothing in ASCII,
            // so only case matters.
            out[i] = (options & FoldCase) && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        }
        // The buffer is handed over with sqlite3_free as its destructor, so SQLite frees it.
        sqlite3_result_text64(context, out, input.size(), sqlite3_free, SQLITE_UTF8);
        return;
    }
    std::string folded = foldString(input, options);
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since folded is destroyed on return.
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void sqlLike(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    // The pattern is a bound parameter, the same for every row: compiled once per statement run.
    auto* pattern = static_cast<Pattern*>(sqlite3_get_auxdata(context, 1));
    if (!pattern) {
        auto text = reinterpret_cast<const char*>(sqlite3_value_text(argv[1]));
        size_t size = static_cast<size_t>(sqlite3_value_bytes(argv[1]));
        pattern = new Pattern(compilePattern(std::string_view(text ? text : "", size)));
        // sqlite3_set_auxdata may destroy the data at once when it cannot keep it. Reading it back
        // tells whether the Pattern still exists.
        sqlite3_set_auxdata(context, 1, pattern, [](void* p) { delete static_cast<Pattern*>(p); });
        pattern = static_cast<Pattern*>(sqlite3_get_auxdata(context, 1));
        if (!pattern) {
            sqlite3_result_error_nomem(context);
            return;
        }
    }
    auto text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    size_t textSize = static_cast<size_t>(sqlite3_value_bytes(argv[0]));
    sqlite3_result_int(context, matchPattern(std::string_view(text ? text : "", textSize), *pattern) ? 1 : 0);
}

// The user pointer only selects the ordering; its pointee is never read.
int collateLocalized(void* caseInsensitive, int aSize, const void* a, int bSize, const void* b) {
    return compareStrings(std::string_view(static_cast<const char*>(a), static_cast<size_t>(aSize)),
                          std::string_view(static_cast<const char*>(b), static_cast<size_t>(bSize)),
                          caseInsensitive ? StringOrdering::LocalizedCaseInsensitive : StringOrdering::Localized);
}

}  // namespace

namespace {

// Folding of each character below U+0250 (Latin letters with their accents), worked out once per
// option set with the full folding. A text made only of such characters folds character by
// character to the same result: none of them is a combining mark, and none folds to a sequence
// that starts with one, so nothing composes across characters. Searches fold every row, and most
// rows are names in Latin script.
constexpr char32_t kTableLimit = 0x250;

unsigned foundationOptions(unsigned options) {
    unsigned out = 0;
    // Bits other than the two fold flags are dropped.
    if (options & FoldCase) out |= NSCaseInsensitiveSearch;
    if (options & FoldDiacritics) out |= NSDiacriticInsensitiveSearch;
    return out;
}

std::vector<std::string> buildLatinTable(unsigned options) {
    std::vector<std::string> table(kTableLimit);
    for (char32_t c = 0; c < kTableLimit; ++c) {
        std::string utf8;
        if (c < 0x80) {
            utf8.push_back(static_cast<char>(c));
        } else {
            // Every code point from 0x80 to 0x24F fits in 11 bits, so a two-byte sequence
            // suffices. Example: U+00E9 gives C3 A9.
            utf8.push_back(static_cast<char>(0xC0 | (c >> 6)));
            utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        // An entry may be longer than one character, since full folding can expand.
        table[c] = NSStringComparison::stringByFoldingWithOptions(utf8, foundationOptions(options));
    }
    return table;
}

const std::vector<std::string>& latinTable(unsigned options) {
    // Built on the first call, all three together, with C++ making that first initialization
    // thread-safe.
    static const std::vector<std::string> caseTable = buildLatinTable(FoldCase);
    static const std::vector<std::string> diacriticTable = buildLatinTable(FoldDiacritics);
    static const std::vector<std::string> bothTable = buildLatinTable(FoldCase | FoldDiacritics);
    // foldString returns early for FoldNone, so the last branch is only ever FoldCase |
    // FoldDiacritics.
    return options == FoldCase ? caseTable : options == FoldDiacritics ? diacriticTable : bothTable;
}

}  // namespace

std::string foldString(std::string_view text, unsigned options) {
    // Masking first keeps stray bits from picking the wrong table.
    options &= FoldCase | FoldDiacritics;
    if (options == FoldNone) return std::string(text);
    if (isASCII(text)) {
        std::string out(text);
        if (options & FoldCase)
            for (char& c : out)
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    }
    const std::vector<std::string>& table = latinTable(options);
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t c = nextCodePoint(text, i);
        // One code point past the table, or an invalid byte (decoded at 0x110000 or above), sends
        // the whole text through full folding. The partial result is discarded.
        if (c >= kTableLimit) return NSStringComparison::stringByFoldingWithOptions(text, foundationOptions(options));
        out += table[c];
    }
    return out;
}

// Compiles on every call; sqlLike caches the compiled pattern instead.
bool likeMatch(std::string_view text, std::string_view pattern) { return matchPattern(text, compilePattern(pattern)); }

std::string escapeLikeLiteral(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    for (char c : text) {
        // Escaping byte by byte is enough, since "%", "_" and "\" are ASCII bytes and never occur
        // inside a multibyte sequence. Example: "5%_" becomes "5\%\_".
        if (c == '%' || c == '_' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string likePatternFromWildcards(std::string_view pattern) {
    std::string out;
    out.reserve(pattern.size() + 2);
    for (size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '\\') {
            if (i + 1 < pattern.size()) {
                // Keep the escaped character literal, whatever it is.
                char next = pattern[++i];
                out.push_back('\\');
                out.push_back(next);
            } else {
                // A lone trailing "\" becomes an escaped backslash, matching a literal backslash.
                out += "\\\\";
            }
        } else if (c == '*') {
            out.push_back('%');
        } else if (c == '?') {
            out.push_back('_');
        } else if (c == '%' || c == '_') {
            out.push_back('\\');
            out.push_back(c);
        } else {
            out.push_back(c);
        }
    }
    return out;
}

int compareStrings(std::string_view a, std::string_view b, StringOrdering ordering) {
    switch (ordering) {
        case StringOrdering::Binary:
            return binaryCompare(a, b);
        case StringOrdering::CaseInsensitive:
            // Both sides fold first, so "ß" and "SS" both become "ss" and compare equal.
            return binaryCompare(foldString(a, FoldCase), foldString(b, FoldCase));
        case StringOrdering::LocalizedCaseInsensitive:
            return NSStringComparison::localizedCaseInsensitiveCompare(a, b);
        case StringOrdering::Localized: {
            UCollator* c = collator();
            if (!c) return binaryCompare(a, b);
            UErrorCode status = U_ZERO_ERROR;
            UCollationResult result = ucol_strcollUTF8(c, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                                       static_cast<int32_t>(b.size()), &status);
            if (U_FAILURE(status)) return binaryCompare(a, b);
            return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
        }
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

void registerStringFunctions(sqlite3* db) {
    // SQLITE_DETERMINISTIC tells SQLite that equal arguments always give equal results.
    int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS;
    sqlite3_create_function_v2(db, "fv_fold", 2, flags, nullptr, sqlFold, nullptr, nullptr, nullptr);
    sqlite3_create_function_v2(db, "fv_like", 2, flags, nullptr, sqlLike, nullptr, nullptr, nullptr);
    // The user pointer only tells the two collations apart: non-null means case-insensitive.
    static int caseInsensitive = 1;
    sqlite3_create_collation_v2(db, "FV_LOCALIZED", SQLITE_UTF8, nullptr, collateLocalized, nullptr);
    sqlite3_create_collation_v2(db, "FV_LOCALIZED_NOCASE", SQLITE_UTF8, &caseInsensitive, collateLocalized, nullptr);
}

}  // namespace coredata
