#pragma once
// The conditions every document list filters by: the user's search text, a tag's name, a document
// left out. Texts are always predicate arguments, never part of a format, so they reach the store
// as bound values.

#include <memory>
#include <optional>
#include <string>

#include "CoreData/NSPredicate.h"

class Document;

namespace DocumentListSearch {

// "*text*" for a LIKE match: the text contained anywhere. Typed text and tag names are only ever
// text, as in the name search: "*", "?" and the escape character itself are escaped, so that none
// of them acts as a wildcard, swallows the closing one or changes the next character.
std::string containmentPattern(const std::string& text);

// No text: no filter. Otherwise the name contains the text, or a tag's name contains it (both
// ignoring case and diacritics).
std::optional<NSPredicate> searchPredicate(const std::optional<std::string>& text);

// Documents with a tag whose name contains the tag name.
NSPredicate tagPredicate(const std::string& tagName);

// Every document but the one given.
NSPredicate excludingPredicate(const std::shared_ptr<Document>& document);

// `first` AND `second`; `second` alone when there is no `first`.
NSPredicate both(const std::optional<NSPredicate>& first, const NSPredicate& second);

}  // namespace DocumentListSearch
