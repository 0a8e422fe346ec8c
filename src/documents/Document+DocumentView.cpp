/*
 * Picks the texts the document screen shows: the stored name and the tag string, each replaced by
 * a localized placeholder when empty.
 */
#include "documents/Document+DocumentView.h"

#include "Foundation/NSBundle.h"
#include "store/Document.h"

namespace DocumentDocumentView {

std::string titleStr(const Document& document) {
    const std::string name = document.storedName();
    return name.empty() ? NSLocalizedString("Untitled") : name;
}

std::string tagsStr(const Document& document) {
    if (document.tags().empty()) return NSLocalizedString("No tags");
    return document.tagStr();
}

}  // namespace DocumentDocumentView
