/*
 * Runs one import as an operation. main shows a progress overlay, lets the importer chosen for the
 * URL build the document while it reports progress back here, removes the inbox copy, hides the
 * overlay and then alerts on failure. The overlay pointer hud_ is state shared between these
 * steps, and it is read and written only inside blocks sent synchronously to the main queue. So
 * main has to run off the main queue, or those dispatches would deadlock.
 */
#include "import/FileImportOperation.h"

#include <system_error>

#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Logging/Logging.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIWindow.h"
#include "store/StringFormat.h"
#include "ui/UIAlertView+Helpers.h"

std::shared_ptr<FileImportOperation> FileImportOperation::initWithURL(const NSURL& url) {
    return std::make_shared<FileImportOperation>(url);
}

// The inbox copy is removed and the overlay hidden before the alert, so a failed import still
// cleans up before the user is told.
void FileImportOperation::main() {
    showHud();
    const auto failure = runImporter();
    removeInboxCopy();
    hideHud();
    if (failure) alertFailure(*failure);
}

std::optional<NSError> FileImportOperation::runImporter() {
    try {
        auto importer = FileImporter::importerForURL(url_);
        // shared_from_this needs the operation to be owned by a shared_ptr, as initWithURL makes
        // it; the importer keeps only a weak reference back.
        importer->setDelegate(std::dynamic_pointer_cast<FileImportOperation>(shared_from_this()));
        return importer->import();
    } catch (const std::bad_alloc&) {
        FVLogError("Import of {} failed: out of memory", url_.absoluteString());
        return FileImporter::importError(FileImportOutOfMemoryError, NSLocalizedString("There is not enough memory to import this file."));
    } catch (const std::exception& exception) {
        FVLogError("Import of {} failed: {}", url_.absoluteString(), exception.what());
        return FileImporter::importError(FileImportUnreadableFileError, NSLocalizedString("The file could not be read."));
    }
}

void FileImportOperation::showHud() {
    dispatch_sync(dispatch_get_main_queue(), [this] {
        const auto windows = UIWindow::windows();
        // With no window there is no overlay, and the later progress and hide calls do nothing
        // because they test hud_ first.
        if (windows.empty()) return;
        hud_ = ProgressHUD::showInViewAnimated(windows.front(), true);
        hud_->setMode(ProgressHUDMode::Determinate);
        hud_->setLabelText(NSLocalizedString("Importing…"));
    });
}

void FileImportOperation::fileImporterProgress(FileImporter&, double progress) {
    // Called on the importer's thread; it waits for the main queue, so each step of the bar is
    // shown before the import goes on.
    dispatch_sync(dispatch_get_main_queue(), [this, progress] {
        if (hud_) hud_->setProgress(static_cast<float>(progress));
    });
}

void FileImportOperation::hideHud() {
    dispatch_sync(dispatch_get_main_queue(), [this] {
        if (hud_) hud_->hideAnimated(true);
        hud_.reset();
    });
}

void FileImportOperation::removeInboxCopy() {
    // Only the app's own copy in the inbox is ever removed; a file anywhere else belongs to
    // someone else.
    const auto path = url_.filePath();
    if (!url_.isFileURL() || !UIApplication::isFileInInbox(path)) return;
    // A failed removal is only logged; it never turns a successful import into a failure.
    std::error_code ec;
    std::filesystem::remove(path, ec);
    if (ec) FVLogError("Error while removing imported file {}: {}", url_.absoluteString(), ec.message());
}

void FileImportOperation::alertFailure(const NSError& error) {
    FVLogError("Import of {} failed: {}", url_.absoluteString(), error.description());
    // For example "scan.pdf could not be imported." followed by a line "The PDF has no pages.";
    // body is captured by value for the main-queue block.
    const auto body = StringFormat::fill(NSLocalizedString("%@ could not be imported."), {url_.lastPathComponent()}) + "\n" +
                      error.localizedDescription();
    dispatch_sync(dispatch_get_main_queue(),
                  [body] { UIAlertViewHelpers::alertWithBody(NSLocalizedString("Import Failed"), body); });
}
