#pragma once
// Comparing and folding text the way a reader expects rather than byte by byte (ICU underneath).

#include <string>
#include <string_view>

#include "Foundation/NSLocale.h"

enum NSComparisonResult : int { NSOrderedAscending = -1, NSOrderedSame = 0, NSOrderedDescending = 1 };

enum NSStringCompareOptions : unsigned {
    NSCaseInsensitiveSearch = 1,
    NSDiacriticInsensitiveSearch = 128,
};

namespace NSStringComparison {

// The locale's collation order, ignoring case but not accents: "apple" and "Apple" are the same,
// "Zebra" follows "apple", "é" sorts beside "e" and not after "z". Uses the current locale.
NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b);
NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, const NSLocale& locale);

// Text folded for matching: NSCaseInsensitiveSearch folds case ("Straße" → "strasse"),
// NSDiacriticInsensitiveSearch drops accents ("Café" → "Cafe"). The result is NFC-normalized, so
// two texts that differ only in how an accent is encoded fold alike. Invalid UTF-8 becomes U+FFFD.
std::string stringByFoldingWithOptions(std::string_view text, unsigned options);

}  // namespace NSStringComparison
