#include "capture/FileImportOperation.h"

#include <system_error>

#include "Logging/Logging.h"
#include "UIKit/UIApplication.h"

std::shared_ptr<FileImportOperation> FileImportOperation::initWithURL(const NSURL& url) {
    return std::make_shared<FileImportOperation>(url);
}

void FileImportOperation::main() {
    FVLogWarn("Importing files is not available yet: {}", url_.absoluteString());
    // Only the app's own copy in the inbox is ever removed; a file anywhere else belongs to
    // someone else.
    const auto path = url_.filePath();
    if (!url_.isFileURL() || !UIApplication::isFileInInbox(path)) return;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) FVLogError("Could not remove the imported file {}: {}", path.string(), ec.message());
}
