/*
 * Picks an importer by file extension from a class registry that is filled once, and holds the
 * import steps the importers share. importIntoNewDocument creates a document in a private context,
 * lets the subclass fill it, and then saves it. On any error, thrown or returned, it rolls the
 * context back and deletes the document's folder. Failures become errors in FileImportErrorDomain,
 * and a save that fails for lack of space gets its own message.
 */
#include "import/FileImporter.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <mutex>

#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Logging/Logging.h"
#include "import/ImageImporter.h"
#include "import/PDFImporter.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/StringFormat.h"

namespace {

// Registered here, in the file every import goes through, so that the linker keeps both classes.
void registerFileImporters() {
    // call_once registers the classes exactly once, even when imports start on several threads;
    // importerForURL calls this before every lookup.
    static std::once_flag once;
    std::call_once(once, [] {
        auto& registry = FileImporter::Registry::shared();
        registry.registerClass("PDFImporter", [](const NSURL& url) { return std::make_shared<PDFImporter>(url); });
        registry.registerClass("ImageImporter", [](const NSURL& url) { return std::make_shared<ImageImporter>(url); });
    });
}

std::string fileImporterLowercase(std::string text) {
    // Each char goes through unsigned char, because passing a negative char to std::tolower is
    // undefined.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

}  // namespace

// For example "Scan.JPEG" gives "jpeg", so "Image"; "a.gif" or no extension gives an empty name.
std::string FileImporter::typeNameForURL(const NSURL& url) {
    const auto extension = fileImporterLowercase(url.pathExtension());
    if (extension == "pdf") return "PDF";
    if (extension == "jpg" || extension == "jpeg" || extension == "png" || extension == "tiff" || extension == "tif")
        return "Image";
    return {};
}

std::shared_ptr<FileImporter> FileImporter::importerForURL(const NSURL& url) {
    if (!url.isFileURL()) NSException::raise(std::string(NSInternalInconsistencyException), "Can only import file URLs");
    registerFileImporters();
    const auto typeName = typeNameForURL(url);
    // Only the fixed type names above ever become a class name.
    auto importer = typeName.empty() ? nullptr : Registry::shared().create(typeName + "Importer", url);
    // "Image" plus "Importer" gives the "ImageImporter" registered above; an empty type name or a
    // null from create raises here.
    if (!importer)
        NSException::raise(std::string(NSInternalInconsistencyException),
                           "Unable to instantiate importer for " + url.absoluteString());
    return importer;
}

NSError FileImporter::importError(long code, const std::string& description) {
    return NSError::errorWithDescription(std::string(FileImportErrorDomain), code, description);
}

void FileImporter::reportProgress(double progress) {
    // The delegate is weak: once the operation is gone, progress is dropped without error.
    if (auto delegate = delegate_.lock()) delegate->fileImporterProgress(*this, progress);
}

std::string FileImporter::importedName(const Document& document) {
    return StringFormat::fill(NSLocalizedString("Imported %@"), {document.storedName()});
}

void FileImporter::NewDocument::perform(const std::function<void(Document&)>& block) {
    // The block and the document are captured by reference, which holds only because
    // performBlockAndWait returns after the block has run.
    context_->performBlockAndWait([&] { block(*document_); });
}

namespace {

// True for a direct Cocoa out-of-space write error, or for an underlying error dictionary whose
// domain and code match; a missing key or a non-string domain gives false.
bool fileImportIsOutOfSpace(const NSError& error) {
    if (error.domain() == NSCocoaErrorDomain && error.code() == NSFileWriteOutOfSpaceError) return true;
    const auto underlying = error.userInfo().find(std::string(NSUnderlyingErrorKey));
    if (underlying == error.userInfo().end() || !underlying->second.isDictionary()) return false;
    const auto& details = underlying->second.asDictionary();
    const auto domain = details.find("domain");
    const auto code = details.find("code");
    if (domain == details.end() || code == details.end()) return false;
    if (!domain->second.isString()) return false;
    const auto& name = domain->second.asString();
    const auto number = code->second.asInteger();
    // ENOSPC or EDQUOT from a file, SQLITE_FULL from the store.
    return (name == NSPOSIXErrorDomain && (number == ENOSPC || number == EDQUOT)) || (name == NSSQLiteErrorDomain && number == 13);
}

}  // namespace

NSError FileImporter::saveError(const NSError& cause) {
    // Both answers carry FileImportSaveError; only the text differs, so a caller cannot tell them
    // apart by code.
    if (fileImportIsOutOfSpace(cause))
        return importError(FileImportSaveError,
                           NSLocalizedString("The document could not be saved: there is no space left on the device."));
    return importError(FileImportSaveError, NSLocalizedString("The document could not be saved."));
}

std::optional<NSError> FileImporter::importIntoNewDocument(const Fill& fill) {
    auto& manager = DocumentManager::sharedManager();
    NewDocument document(manager.privateManagedObjectContext());
    std::optional<NSError> failure;
    std::filesystem::path folder;
    try {
        // The document is created on its context's queue, and its folder is noted so it can still
        // be removed after the document is released.
        document.context_->performBlockAndWait([&] {
            document.document_ = manager.createDocumentInManagedObjectContext(document.context_);
            folder = document.document_->directory();
        });
        // fill runs on the caller's thread; the save is attempted only when fill answered no
        // error.
        failure = fill(document);
        if (!failure) document.context_->performBlockAndWait([&] { failure = saveImportedDocument(*document.context_); });
    } catch (const std::bad_alloc&) {
        FVLogError("Import stopped: out of memory");
        failure = importError(FileImportOutOfMemoryError, NSLocalizedString("There is not enough memory to import this file."));
    } catch (const std::exception& exception) {
        FVLogError("Import stopped: {}", exception.what());
        failure = importError(FileImportSaveError, NSLocalizedString("The document could not be saved."));
    }
    // The document is let go on its own queue, as every use of it was made there.
    document.context_->performBlockAndWait([&] {
        // Rollback discards the unsaved insert and pages; a successful import skips it.
        if (failure) document.context_->rollback();
        document.document_.reset();
    });
    // The new document's folder holds only what this import wrote (its pages as they came, or what
    // a failed save got to write); nothing in the store points there any more.
    if (failure && !folder.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        if (ec) FVLogError("Error while removing the pages of a failed import {}: {}", folder.string(), ec.message());
    }
    return failure;
}

std::optional<NSError> FileImporter::saveImportedDocument(NSManagedObjectContext& context) {
    NSError error;
    // A successful save answers no error; otherwise the affected objects and the failure reason
    // are logged when present, and saveError picks the message.
    if (context.save(&error)) return std::nullopt;
    const auto& info = error.userInfo();
    if (auto affected = info.find(NSAffectedObjectsErrorKey); affected != info.end())
        FVLogError("Error NSAffectedObjectsErrorKey= {}", affected->second.description());
    if (auto reason = info.find(NSLocalizedFailureReasonErrorKey); reason != info.end())
        FVLogError("Error NSLocalizedFailureReasonErrorKey= {}", reason->second.description());
    FVLogError("Error while saving doc: {}", error.description());
    return saveError(error);
}
