/*
 * Builds the files an export sends. For each exportable in a container it reads what it needs from
 * the store into a snapshot on the object's context queue. It then compares file and document
 * times to decide whether the file on disk is stale, and if so runs a PDF or JPEG build operation
 * on the shared file queue, waiting for each one in turn. Builds write under a temporary name and
 * rename into place, and a failed build deletes the target so no old copy is sent. The pass runs
 * inside a background task and finally requires every target to exist as a regular file;
 * sweepUnfinishedFiles removes temporary files older than a given launch time.
 */
#include "export/ExportFileBuilder.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

#include "Foundation/NSException.h"
#include "Logging/Logging.h"
#include "UIKit/UIApplication.h"
#include "imaging/UIImage+FV.h"
#include "store/Document.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVEnvironment.h"
#include "store/FileHelpers.h"

namespace fs = std::filesystem;

namespace {

// What one build needs, read on the queue of the payload's context.
struct ExportBuildSnapshot {
    // Cleared when the payload cannot be read or has no form for the asked format; the caller then
    // deletes the target and skips the build.
    bool readable = true;
    // Set only for document payloads; pages and images leave it empty, which makes their existing
    // files count as stale.
    std::optional<NSDate> documentUpdatedAt;
    PdfSnapshot pdf;
    // A JPEG build uses picture when it is set, else decodes pageBytes; a PDF build uses only pdf.
    UIImagePtr picture;
    std::optional<NSData> pageBytes;
};

// Runs the block on the queue of the object's context; false when the context is gone.
bool performOnContextOf(const NSManagedObject& object, const std::function<void()>& block) {
    auto context = object.managedObjectContext();
    // An object with no context is not read; the false result marks the snapshot unreadable.
    if (!context) return false;
    // The call waits for the block, so values it writes into captured locals are set when this
    // returns.
    context->performBlockAndWait(block);
    return true;
}

std::optional<NSDate> exportBuildDocumentUpdatedAt(const Exportable& exportable) {
    // Only document payloads have an update time; every other kind gives none.
    auto document = dynamic_cast<const DocumentExportable*>(&exportable);
    if (!document || !document->document()) return std::nullopt;
    std::optional<NSDate> updatedAt;
    performOnContextOf(*document->document(), [&] { updatedAt = document->document()->updatedAt(); });
    return updatedAt;
}

ExportBuildSnapshot exportBuildSnapshotOf(const Exportable& exportable, bool pdf) {
    ExportBuildSnapshot snapshot;
    // Returned as is when the payload's store object is gone.
    ExportBuildSnapshot unreadable;
    unreadable.readable = false;
    auto& generator = PdfGenerator::instance();
    if (auto document = dynamic_cast<const DocumentExportable*>(&exportable)) {
        if (!document->document()) return unreadable;
        // readable becomes false when the object's context is gone and the block never ran.
        snapshot.readable = performOnContextOf(*document->document(), [&] {
            snapshot.documentUpdatedAt = document->document()->updatedAt();
            if (pdf) snapshot.pdf = generator.snapshotForDocument(*document->document(), exportable.title(), exportable.keywordStr());
        });
        // A document has no picture of its own: no JPEG file is made for one.
        if (!pdf) snapshot.readable = false;
    } else if (auto page = dynamic_cast<const DocumentPageExportable*>(&exportable)) {
        if (!page->page()) return unreadable;
        snapshot.readable = performOnContextOf(*page->page(), [&] {
            if (pdf) {
                snapshot.pdf = generator.snapshotForPage(*page->page(), exportable.title(), exportable.keywordStr());
            } else if (auto image = page->page()->image()) {
                NSData bytes = image->data();
                // Empty image data counts as no picture: pageBytes stays unset and the JPEG build
                // later logs "there is no picture".
                if (!bytes.empty()) snapshot.pageBytes = std::move(bytes);
            }
        });
    } else if (auto image = dynamic_cast<const ImageExportable*>(&exportable)) {
        // Image payloads need no store context; their picture is taken directly.
        if (pdf)
            snapshot.pdf = generator.snapshotForImage(image->image(), exportable.title(), exportable.keywordStr());
        else
            snapshot.picture = image->image();
    } else {
        // Any other payload kind cannot be built.
        snapshot.readable = false;
    }
    return snapshot;
}

// Writes the bytes under a name of their own beside the file, then renames: a reader never finds a
// part of a file, and two builds never write into one temporary file.
bool writeExportFileAtomically(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // The process id plus a counter shared by all threads keep temporary names apart; e.g.
    // report.pdf is written first as .report.pdf.<pid>-3.part.
    static std::atomic<unsigned long> counter{0};
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                                     std::to_string(++counter) + ".part");
    {
        // trunc starts the temporary file empty even if a file of that name is already there.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing before the stream is tested also catches errors that appear only when buffered
        // bytes are flushed.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(temporary, ec);
            return false;
        }
    }
    std::error_code ec;
    // A rename within one folder swaps the target in one step, so a reader sees the old file or
    // the new one.
    fs::rename(temporary, path, ec);
    // A temporary file whose rename failed is removed.
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

// The names the writers give their files until they are complete: HaruPDFGenerator's
// ".pdf-<UUID>.tmp" and writeExportFileAtomically's ".<name>.<pid>-<n>.part".
bool isUnfinishedExportFileName(const std::string& name) {
    // A name must start with a dot and match one writer's pattern; e.g. ".a.pdf.12-1.part"
    // matches, "a.part" does not.
    if (name.size() < 2 || name.front() != '.') return false;
    return (name.starts_with(".pdf-") && name.ends_with(".tmp")) || name.ends_with(".part");
}

double exportBuildSecondsSince1970(fs::file_time_type time) {
    // The file clock is converted to the system clock first, so the seconds count from the same
    // epoch as document times.
    const auto system = std::chrono::file_clock::to_sys(time);
    return std::chrono::duration<double>(system.time_since_epoch()).count();
}

}  // namespace

ExportFileBuilderOperation::ExportFileBuilderOperation(std::shared_ptr<Exportable> exportable, std::string size)
    : exportable_(std::move(exportable)), pdfSize_(std::move(size)) {}

std::shared_ptr<ExportFileBuilderOperation> ExportFileBuilderOperation::initWithExportableAndSize(
    std::shared_ptr<Exportable> exportable, std::string size) {
    return std::make_shared<ExportFileBuilderOperation>(std::move(exportable), std::move(size));
}

void ExportFileBuilderOperation::removeStaleFile() const {
    // A failed build removes the target so a previous, now outdated, file is not sent; a missing
    // exportable or empty path does nothing.
    const fs::path path = exportable_ ? exportable_->fileToExport() : fs::path();
    if (path.empty()) return;
    std::error_code ec;
    fs::remove(path, ec);
}

PDFExportFileBuilderOperation::PDFExportFileBuilderOperation(std::shared_ptr<Exportable> exportable, std::string size,
                                                             PdfSnapshot snapshot)
    : ExportFileBuilderOperation(std::move(exportable), std::move(size)), snapshot_(std::move(snapshot)) {}

void PDFExportFileBuilderOperation::main() {
    const fs::path path = exportable_->fileToExport();
    NSError error;
    // An empty path counts as a failure without calling the generator.
    const bool written = !path.empty() && PdfGenerator::instance().createPDFFile(path, snapshot_, pdfSize_, &error);
    if (!written) {
        FVLogError("Could not build the PDF file of {}: {}", exportable_->title(), error.description());
        removeStaleFile();
    }
    setSucceeded(written);
    // The snapshot is released when the build ends, so an operation still held elsewhere does not
    // keep the page data.
    snapshot_ = PdfSnapshot();
}

ImageExportFileBuilderOperation::ImageExportFileBuilderOperation(std::shared_ptr<Exportable> exportable, std::string size,
                                                                 UIImagePtr picture, std::optional<NSData> pageBytes)
    : ExportFileBuilderOperation(std::move(exportable), std::move(size)),
      picture_(std::move(picture)),
      pageBytes_(std::move(pageBytes)) {}

void ImageExportFileBuilderOperation::main() {
    const fs::path path = exportable_->fileToExport();
    bool written = false;
    {
        // A local copy is used so the members stay untouched until the reset at the end.
        UIImagePtr picture = picture_;
        // Page payloads arrive as encoded bytes and are decoded here, inside the operation rather
        // than on the store's queue.
        if (!picture && pageBytes_) picture = UIImage::imageWithData(*pageBytes_);
        // PDFSizeActual keeps the picture at its own size; any other size string scales it.
        if (picture && pdfSize_ != PDFSizeActual) picture = UIImageFV::scaleWithPDFSize(picture, pdfSize_);
        if (picture && !path.empty()) {
            const auto bytes = UIImageJPEGRepresentation(picture, FVEnvironment::sharedFVEnvironment().jpegQuality());
            // Encoding that yields no bytes counts as a failure, as does a failed write.
            written = !bytes.empty() && writeExportFileAtomically(path, bytes);
        }
    }
    if (!written) {
        FVLogError("Could not build the JPEG file of {}: {}", exportable_->title(),
                   picture_ || pageBytes_ ? "the picture could not be encoded or written" : "there is no picture");
        removeStaleFile();
    }
    setSucceeded(written);
    picture_.reset();
    pageBytes_.reset();
}

bool ExportFileBuilder::needsToRegenerateFile(const fs::path& file, const std::optional<NSDate>& documentUpdatedAt) {
    std::error_code ec;
    // No path, or no file yet, always means a build.
    if (file.empty() || !fs::exists(file, ec)) return true;
    const auto modified = fs::last_write_time(file, ec);
    if (ec) {
        FVLogError("Error while determining attributes of file to export: {}", ec.message());
        // A file whose time cannot be read is treated as stale and rebuilt.
        return true;
    }
    const double fileTime = exportBuildSecondsSince1970(modified);
    // Up to date only when the document has an update time strictly earlier than the file's; e.g.
    // updated at 100 s and written at 105 s skips the build, while equal times or no update time
    // rebuild.
    const bool upToDate = documentUpdatedAt && *documentUpdatedAt < std::chrono::file_clock::to_sys(modified);
    // The 0.0 stands in for the log line only, when there is no update time.
    const double documentTime = documentUpdatedAt ? NSDateHelpers::timeIntervalSince1970(*documentUpdatedAt) : 0.0;
    FVLogError("The file was created at: {:f} and the document was updated at: {:f}: fileUpToDate = {}", fileTime, documentTime,
               upToDate ? 1 : 0);
    return !upToDate;
}

bool ExportFileBuilder::needsToRegenerateExportableInContainer(const Exportable& exportable, const ExportContainer&) const {
    // The container is not consulted; the decision rests on the exportable's file and its
    // document's update time.
    return needsToRegenerateFile(exportable.fileToExport(), exportBuildDocumentUpdatedAt(exportable));
}

bool ExportFileBuilder::resizeExportContainer(const ExportContainer& container) const {
    auto& application = UIApplication::sharedApplication();
    // The task's identifier is shared with the expiry handler (on the main thread); whichever comes
    // first ends the task, once.
    struct Task {
        std::mutex mutex;
        UIBackgroundTaskIdentifier identifier = UIBackgroundTaskInvalid;
        void end() {
            std::lock_guard lock(mutex);
            const auto ending = std::exchange(identifier, UIBackgroundTaskInvalid);
            if (ending != UIBackgroundTaskInvalid) UIApplication::sharedApplication().endBackgroundTask(ending);
        }
    };
    auto task = std::make_shared<Task>();
    {
        // The lock is held across begin so an expiry handler that runs at once waits until the
        // identifier is stored and then ends it.
        std::lock_guard lock(task->mutex);
        task->identifier = application.beginBackgroundTaskWithExpirationHandler([task] { task->end(); });
    }

    // One failure clears complete, but the loop still goes on to build the remaining exportables.
    bool complete = true;
    for (const auto& exportable : container.exportables()) {
        const fs::path path = exportable->fileToExport();
        if (path.empty()) {
            FVLogError("No file can be built for {}: it has no resolution, or its name is not a file name", exportable->title());
            complete = false;
            continue;
        }
        // Any format other than PDF is built as JPEG.
        const bool pdf = exportable->format() == ExportFormatPDF;
        // The snapshot also carries the document's update time, read in the same pass on the
        // store's queue, which the staleness test below uses.
        ExportBuildSnapshot snapshot = exportBuildSnapshotOf(*exportable, pdf);
        // A file that is up to date is kept and not rebuilt.
        if (!needsToRegenerateFile(path, snapshot.documentUpdatedAt)) continue;
        // A missing resolution is passed on as an empty size string.
        const std::string size = exportable->resolution().value_or("");
        if (!snapshot.readable) {
            FVLogError("No file can be built for {}: {}", exportable->title(),
                       pdf ? "its stored objects cannot be read" : "Non image payload received");
            std::error_code ec;
            // The old file is deleted so the job cannot send one that no longer matches its
            // payload.
            fs::remove(path, ec);
            complete = false;
            continue;
        }
        std::shared_ptr<ExportFileBuilderOperation> operation;
        if (pdf)
            operation = std::make_shared<PDFExportFileBuilderOperation>(exportable, size, std::move(snapshot.pdf));
        else
            operation = std::make_shared<ImageExportFileBuilderOperation>(exportable, size, std::move(snapshot.picture),
                                                                          std::move(snapshot.pageBytes));
        FVEnvironment::sharedFVEnvironment().fileOperationQueue()->addOperation(operation);
        // Each build runs on the shared queue but is waited for here, so exportables are built one
        // after another and this call blocks until all are done.
        operation->waitUntilFinished();
        if (!operation->succeeded()) complete = false;
    }
    // The background task ends before the final check, which only reads the disk.
    task->end();
    for (const auto& exportable : container.exportables()) {
        std::error_code ec;
        const fs::path path = exportable->fileToExport();
        // Every target must exist as a regular file at the end, including the ones judged up to
        // date above.
        if (path.empty() || !fs::is_regular_file(path, ec)) complete = false;
    }
    return complete;
}

std::vector<fs::path> ExportFileBuilder::sweepUnfinishedFiles(std::chrono::system_clock::time_point launch) {
    // File times lag the clock by up to a tick of the kernel's coarse clock: a file begun just after
    // the launch could look older than it, so what a crash left just before the launch waits.
    const auto cutoff = launch - std::chrono::seconds(2);
    // Only the Exports folder under the caches directory is swept.
    const fs::path folder = FileHelpers::filepathForFileInDirectory("Exports", NSCachesDirectory);
    std::vector<fs::path> removed;
    std::error_code ec;
    // symlink_status makes a link in the folder's place count as no folder, so nothing is swept
    // through it.
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return removed;
    fs::directory_iterator it(folder, ec);
    // Iteration stops at the first listing error, which is logged after the loop.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        // Only names the writers use while a file is unfinished are looked at; finished files are
        // left alone.
        if (!isUnfinishedExportFileName(path.filename().string())) continue;
        struct stat info {};
        // lstat judges a link by its own time without following it; folders are skipped.
        if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        const auto changed = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(info.st_mtim.tv_sec) + std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
        // Files changed at or after the cutoff may belong to a build of this run and are kept;
        // e.g. a launch at 1000 s removes a file changed at 997 s but keeps one changed at 998.5
        // s.
        if (changed >= cutoff) continue;
        std::error_code removeError;
        // A file that is already gone gives false with no error, so it is neither logged nor
        // listed.
        if (fs::remove(path, removeError)) {
            FVLogInfo("Removed an export file an earlier run never finished: {}", path.string());
            removed.push_back(path);
        } else if (removeError) {
            FVLogError("Could not remove the unfinished export file {}: {}", path.string(), removeError.message());
        }
    }
    if (ec) FVLogError("Could not look through the exports folder {}: {}", folder.string(), ec.message());
    return removed;
}
