#pragma once
// Builds the files of an export job before it is sent: every file that is missing, every document
// PDF older than its document, and every page and picture file anew, one at a time on
// FVEnvironment::fileOperationQueue, in the order of the job's exportables, while the caller waits.
//
// What a build needs of the store (a document's page files and page options, a page's JPEG bytes,
// a document's updatedAt, the keywords) is read beforehand on the queue of the objects' own
// context; the operations on the file queue work from that snapshot and touch no stored object.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Dispatch/NSOperation.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "UIKit/UIImage.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "export/PdfGenerator.h"

// Builds one exportable's file at one resolution. A failed build leaves no file at the exportable's
// path: an old file there must not pass for the new one.
class ExportFileBuilderOperation : public NSOperation {
public:
    ExportFileBuilderOperation(std::shared_ptr<Exportable> exportable, std::string size);
    static std::shared_ptr<ExportFileBuilderOperation> initWithExportableAndSize(std::shared_ptr<Exportable> exportable,
                                                                                 std::string size);

    const std::shared_ptr<Exportable>& exportable() const { return exportable_; }
    void setExportable(std::shared_ptr<Exportable> exportable) { exportable_ = std::move(exportable); }
    const std::string& pdfSize() const { return pdfSize_; }
    // Whether the file was written; read once the operation has finished.
    bool succeeded() const { return succeeded_; }

protected:
    void setSucceeded(bool succeeded) { succeeded_ = succeeded; }
    // Removes whatever is at the exportable's path, after a failed build.
    void removeStaleFile() const;

    std::shared_ptr<Exportable> exportable_;
    std::string pdfSize_;

private:
    std::atomic<bool> succeeded_{false};
};

class PDFExportFileBuilderOperation : public ExportFileBuilderOperation {
public:
    PDFExportFileBuilderOperation(std::shared_ptr<Exportable> exportable, std::string size, PdfSnapshot snapshot);
    void main() override;

private:
    PdfSnapshot snapshot_;
};

// The picture comes as it is (a new page's picture) or as a stored page's JPEG bytes, decoded here.
class ImageExportFileBuilderOperation : public ExportFileBuilderOperation {
public:
    ImageExportFileBuilderOperation(std::shared_ptr<Exportable> exportable, std::string size, UIImagePtr picture,
                                    std::optional<NSData> pageBytes);
    void main() override;

private:
    UIImagePtr picture_;
    std::optional<NSData> pageBytes_;
};

class ExportFileBuilder {
public:
    // Whether the exportable's file must be built: when it is missing, when its attributes cannot be
    // read, when it is not strictly newer than its document's last change, and always for pages and
    // pictures (which have no such time). The container plays no part. Reads the document on its
    // context's queue.
    bool needsToRegenerateExportableInContainer(const Exportable& exportable, const ExportContainer& container) const;
    // Builds what needs building, one file at a time, and answers whether every file of the job is
    // there afterwards: false when a build failed, so that the caller stops rather than send an old
    // file or none. Blocks the calling thread (never the main thread in the app).
    bool resizeExportContainer(const ExportContainer& container) const;

    // The staleness rule itself, for a file and its document's last change (none for pages and pictures).
    static bool needsToRegenerateFile(const std::filesystem::path& file, const std::optional<NSDate>& documentUpdatedAt);

    // Start-up's call: removes from the exports folder the temporary files of builds an ended
    // process never finished (".pdf-<UUID>.tmp" of the PDF writer, ".<name>.<pid>-<n>.part" of the
    // JPEG builds) that were last changed before `launch`, so a build of this process is never
    // disturbed. Links are removed, never followed. Logs and returns what it removed.
    static std::vector<std::filesystem::path> sweepUnfinishedFiles(std::chrono::system_clock::time_point launch);
};
