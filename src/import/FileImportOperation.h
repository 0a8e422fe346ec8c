#pragma once
// Imports one handed-over file on the shared serial queue, behind a progress overlay on the app's
// window. Whatever the outcome, the app's own copy in the inbox is removed afterwards, and a file
// anywhere else is never touched. An import that fails tells the user why in an alert.

#include <memory>

#include "Dispatch/NSOperation.h"
#include "Foundation/NSURL.h"
#include "HUD/ProgressHUD.h"
#include "import/FileImporter.h"

class FileImportOperation : public NSOperation, public FileImporterDelegate {
public:
    static std::shared_ptr<FileImportOperation> initWithURL(const NSURL& url);
    explicit FileImportOperation(NSURL url) : url_(std::move(url)) {}

    const NSURL& url() const { return url_; }
    void main() override;
    void fileImporterProgress(FileImporter& importer, double progress) override;

private:
    std::optional<NSError> runImporter();
    void showHud();
    void hideHud();
    void removeInboxCopy();
    void alertFailure(const NSError& error);

    NSURL url_;
    // Touched on the main queue only.
    std::shared_ptr<ProgressHUD> hud_;
};
