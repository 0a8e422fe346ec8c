#pragma once
// String folding, pattern matching and ordering shared by the SQL side and the in-memory side of
// predicates and sort descriptors, so that a fetch answers the same whether a row is read from the
// store or an unsaved object is tested in memory.

#include <string>
#include <string_view>

struct sqlite3;

namespace coredata {

enum StringFoldOptions : unsigned {
    FoldNone = 0,
    FoldCase = 1,        // [c]
    FoldDiacritics = 2,  // [d]
};

// Case folding (full Unicode folding, "ß" → "ss") and removal of accents, as Foundation's
// NSStringComparison::stringByFoldingWithOptions does it (ICU); plain ASCII takes a fast path with
// the same result, since most names are ASCII and a search folds every row.
std::string foldString(std::string_view text, unsigned options);

// Match against a pattern in which "%" stands for any run of characters, "_" for exactly one
// character, and "\" makes the next character literal. Characters are code points of UTF-8; a byte
// that is not part of valid UTF-8 counts as one character of its own.
bool likeMatch(std::string_view text, std::string_view pattern);

// `text` as a literal inside such a pattern: "%", "_" and "\" escaped.
std::string escapeLikeLiteral(std::string_view text);

// A pattern in the predicate language ("*" any run, "?" one character, "\" escapes) in the
// form likeMatch takes; everything else in it is literal.
std::string likePatternFromWildcards(std::string_view pattern);

// Localized orders follow the current locale (NSLocale::currentLocale); the case-insensitive one is
// Foundation's localizedCaseInsensitiveCompare, so lists sort as the rest of the app sorts text.
enum class StringOrdering { Binary, CaseInsensitive, Localized, LocalizedCaseInsensitive };

// -1, 0 or 1.
int compareStrings(std::string_view a, std::string_view b, StringOrdering ordering);

// Registers fv_fold(text, options), fv_like(text, pattern) and the collations FV_LOCALIZED and
// FV_LOCALIZED_NOCASE on a connection.
void registerStringFunctions(sqlite3* db);

}  // namespace coredata
