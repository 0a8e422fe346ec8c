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

// "*text*" for a LIKE match: the text contained anywhere. "*" and "?" in the text stay wildcards,
// as they are in a tag search; the escape character is escaped so that a trailing backslash cannot
// swallow the closing wildcard or make the next character literal.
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
