#include "documents/ExportContainer.h"

#include "Foundation/NSUUID.h"
#include "store/Document.h"

std::shared_ptr<DocumentExportable> DocumentExportable::initWithDocument(std::shared_ptr<Document> document) {
    return std::make_shared<DocumentExportable>(std::move(document));
}

DocumentExportable::DocumentExportable(std::shared_ptr<Document> document) : document_(std::move(document)) {
    title_ = document_ ? document_->name() : std::string();
    identifier_ = document_ ? document_->uid() : std::string();
    if (identifier_.empty()) identifier_ = NSUUID().UUIDString();
}
