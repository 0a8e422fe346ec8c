/*
 * Builds the list filters from formats with bound arguments. searchPredicate matches the name with
 * CONTAINS on the raw text but tag names with LIKE on the escaped pattern; both compare ignoring
 * case and diacritics.
 */
#include "documents/DocumentListSearch.h"

#include "store/Document.h"

namespace DocumentListSearch {

std::string containmentPattern(const std::string& text) {
    std::string pattern = "*";
    pattern.reserve(text.size() + 2);
    for (char c : text) {
        // For example, "a*b" becomes "*a\*b*", which matches only a literal star.
        if (c == '\\' || c == '*' || c == '?') pattern.push_back('\\');
        pattern.push_back(c);
    }
    pattern.push_back('*');
    return pattern;
}

std::optional<NSPredicate> searchPredicate(const std::optional<std::string>& text) {
    // Only a missing text skips the filter; an empty text still builds a predicate.
    if (!text) return std::nullopt;
    return NSPredicate::predicateWithFormat("name CONTAINS[cd] %@ OR ANY tags.name LIKE[cd] %@",
                                            {*text, containmentPattern(*text)});
}

NSPredicate tagPredicate(const std::string& tagName) {
    return NSPredicate::predicateWithFormat("ANY tags.name LIKE[cd] %@", {containmentPattern(tagName)});
}

NSPredicate excludingPredicate(const std::shared_ptr<Document>& document) {
    return NSPredicate::predicateWithFormat("self !=  %@", {document});
}

NSPredicate both(const std::optional<NSPredicate>& first, const NSPredicate& second) {
    // A missing first predicate returns the second alone rather than wrapping it in a compound.
    if (!first) return second;
    return NSCompoundPredicate::andPredicateWithSubpredicates({*first, second});
}

}  // namespace DocumentListSearch
