/*
 * Builds the export wrappers for a whole document and for a single page. Each copies the title and
 * identifier out of the stored object when it is built, so later reads return those copies.
 */
#include "documents/ExportContainer.h"

#include "Foundation/NSUUID.h"
#include "store/Document.h"
#include "store/DocumentPage.h"

std::shared_ptr<DocumentExportable> DocumentExportable::initWithDocument(std::shared_ptr<Document> document) {
    return std::make_shared<DocumentExportable>(std::move(document));
}

DocumentExportable::DocumentExportable(std::shared_ptr<Document> document) : document_(std::move(document)) {
    title_ = document_ ? document_->name() : std::string();
    identifier_ = document_ ? document_->uid() : std::string();
    // A null document, or one with an empty uid, gets a fresh random UUID string, so the
    // identifier is never empty, though it differs on each construction.
    if (identifier_.empty()) identifier_ = NSUUID().UUIDString();
}

std::shared_ptr<DocumentPageExportable> DocumentPageExportable::initWithPage(std::shared_ptr<DocumentPage> page) {
    return std::make_shared<DocumentPageExportable>(std::move(page));
}

DocumentPageExportable::DocumentPageExportable(std::shared_ptr<DocumentPage> page) : page_(std::move(page)) {
    title_ = page_ ? page_->title() : std::string();
    identifier_ = page_ ? page_->uid() : std::string();
    // Same fallback as for documents: a missing page or empty uid yields a new UUID on each
    // construction.
    if (identifier_.empty()) identifier_ = NSUUID().UUIDString();
}
