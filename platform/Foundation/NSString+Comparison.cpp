/*
 * Compares and folds UTF-8 text through ICU: each entry point first turns its input into an ICU
 * string, invalid bytes included, and either collates it or rewrites it. Comparison looks up a
 * per-thread, per-locale collator and falls back to comparing case-folded code points when no
 * collator could be made. Folding can strip accents, then fold case, and always ends by composing
 * to NFC before turning the text back into UTF-8.
 */
#include "Foundation/NSString+Comparison.h"

#include <unicode/coll.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>

namespace {

icu::UnicodeString unicodeForComparison(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

// Making a collator is costly; each thread keeps one per locale it has used.
icu::Collator* collatorFor(const std::string& identifier) {
    thread_local std::map<std::string, std::unique_ptr<icu::Collator>> collators;
    auto it = collators.find(identifier);
    if (it != collators.end()) return it->second.get();
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(icu::Locale(identifier.c_str()), status));
    // A failed creation is still stored, as a null pointer, so later calls for that locale go
    // straight to the folded fallback instead of trying again.
    if (U_FAILURE(status)) collator.reset();
    // Secondary strength makes case differences equal but keeps accent differences: "apple" equals
    // "Apple", while "resume" and "résumé" still differ.
    if (collator) collator->setStrength(icu::Collator::SECONDARY);
    return collators.emplace(identifier, std::move(collator)).first->second.get();
}

}  // namespace

namespace NSStringComparison {

NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b) {
    return localizedCaseInsensitiveCompare(a, b, NSLocale::currentLocale());
}

NSComparisonResult localizedCaseInsensitiveCompare(std::string_view a, std::string_view b, const NSLocale& locale) {
    icu::Collator* collator = collatorFor(locale.localeIdentifier());
    UCollationResult result;
    if (collator) {
        UErrorCode status = U_ZERO_ERROR;
        result = collator->compare(unicodeForComparison(a), unicodeForComparison(b), status);
        // A comparison that reports an error counts as equal, so callers always get one of the
        // three results.
        if (U_FAILURE(status)) result = UCOL_EQUAL;
    } else {
        // Without collation data, fall back to comparing folded text.
        int8_t order = unicodeForComparison(a).foldCase().compareCodePointOrder(unicodeForComparison(b).foldCase());
        result = order < 0 ? UCOL_LESS : order > 0 ? UCOL_GREATER : UCOL_EQUAL;
    }
    return result == UCOL_LESS ? NSOrderedAscending : result == UCOL_GREATER ? NSOrderedDescending : NSOrderedSame;
}

std::string stringByFoldingWithOptions(std::string_view text, unsigned options) {
    icu::UnicodeString s = unicodeForComparison(text);
    UErrorCode status = U_ZERO_ERROR;
    if (options & NSDiacriticInsensitiveSearch) {
        const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
        if (U_SUCCESS(status)) {
            icu::UnicodeString decomposed = nfd->normalize(s, status);
            if (U_SUCCESS(status)) {
                icu::UnicodeString stripped;
                // Steps by the UTF-16 length of each code point, so a character outside the BMP is
                // read as one unit and not split into two halves.
                for (int32_t i = 0; i < decomposed.length();) {
                    UChar32 c = decomposed.char32At(i);
                    // After NFD, "é" is "e" followed by a combining acute, which is a non-spacing
                    // mark, so only the "e" is kept: "Café" gives "Cafe".
                    if (u_charType(c) != U_NON_SPACING_MARK) stripped.append(c);
                    i += U16_LENGTH(c);
                }
                s = stripped;
            }
        }
    }
    // Folding runs after the accents are gone and may lengthen the text: "ß" becomes "ss".
    if (options & NSCaseInsensitiveSearch) s.foldCase();
    status = U_ZERO_ERROR;
    // NFC recomposes whatever the earlier steps left decomposed. If normalization fails, the
    // unnormalized text is returned as it is.
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString composed = nfc->normalize(s, status);
        if (U_SUCCESS(status)) s = composed;
    }
    std::string out;
    s.toUTF8String(out);
    return out;
}

}  // namespace NSStringComparison
