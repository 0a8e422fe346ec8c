#pragma once
// Turns a handed-over file into a stored document, on the shared serial queue. For now the file is
// not read: the operation only cleans the handed-over copy out of the inbox.

#include <memory>

#include "Dispatch/NSOperation.h"
#include "Foundation/NSURL.h"

class FileImportOperation : public NSOperation {
public:
    static std::shared_ptr<FileImportOperation> initWithURL(const NSURL& url);
    explicit FileImportOperation(NSURL url) : url_(std::move(url)) {}

    const NSURL& url() const { return url_; }
    void main() override;

private:
    NSURL url_;
};
