#pragma once
// The texts the document screen shows for a document: its title and its tags, with fallbacks.

#include <string>

class Document;

namespace DocumentDocumentView {
// The name, or the localized "Untitled" when it is empty.
std::string titleStr(const Document& document);
// The tag names as Document::tagStr gives them, or the localized "No tags".
std::string tagsStr(const Document& document);
}  // namespace DocumentDocumentView
