#pragma once
// Turns one handed-over file into one new stored document. The importer is chosen by the file's
// extension and found by its class name ("PDFImporter", "ImageImporter").
//
// A file that cannot be read, or a document that cannot be saved, leaves nothing in the store: the
// import answers with the reason instead, so that the user hears of it.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/ClassRegistry.h"
#include "Foundation/NSError.h"
#include "Foundation/NSURL.h"

class Document;
class FileImporter;

inline constexpr std::string_view FileImportErrorDomain = "FileImportErrorDomain";
enum : long {
    FileImportUnreadableFileError = 1,
    FileImportPageTooLargeError = 2,
    FileImportPageNotRenderedError = 3,
    FileImportSaveError = 4,
    FileImportPageTooComplexError = 5,
    FileImportTooManyPagesError = 6,
    FileImportOutOfMemoryError = 7,
};

class FileImporterDelegate {
public:
    virtual ~FileImporterDelegate() = default;
    // 0…1, from the thread that imports.
    virtual void fileImporterProgress(FileImporter& importer, double progress) = 0;
};

class FileImporter {
public:
    using Registry = ClassRegistry<FileImporter, const NSURL&>;

    // A new importer for a file URL, by the lower-cased path extension. A URL that is not a file
    // URL, or has no importer, raises NSInternalInconsistencyException (a programming error: the
    // caller passes only URLs it has classified).
    static std::shared_ptr<FileImporter> importerForURL(const NSURL& url);
    // "PDF", "Image", or empty when no importer takes the extension.
    static std::string typeNameForURL(const NSURL& url);

    explicit FileImporter(NSURL url) : url_(std::move(url)) {}
    virtual ~FileImporter() = default;
    FileImporter(const FileImporter&) = delete;
    FileImporter& operator=(const FileImporter&) = delete;

    const NSURL& url() const { return url_; }
    std::weak_ptr<FileImporterDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<FileImporterDelegate> delegate) { delegate_ = std::move(delegate); }

    // Builds the document and saves it; returns when it is saved (no value) or when the import has
    // failed (the reason; nothing was stored).
    virtual std::optional<NSError> import() = 0;

    static NSError importError(long code, const std::string& description);

protected:
    void reportProgress(double progress);
    // The document an import builds, in a private context of its own.
    class NewDocument {
    public:
        explicit NewDocument(std::shared_ptr<NSManagedObjectContext> context) : context_(std::move(context)) {}
        // Runs the block on the context's queue with the document, and waits for it.
        void perform(const std::function<void(Document&)>& block);

    private:
        friend class FileImporter;
        std::shared_ptr<NSManagedObjectContext> context_;
        std::shared_ptr<Document> document_;
    };
    // A new document, filled by `fill` on the caller's thread (the heavy work stays off the
    // context's queue, and progress can wait for the main queue without holding the context), then
    // saved. A fill that answers an error, or a failed save, rolls the context back and removes the
    // page files the import wrote, so nothing of the document is left behind.
    using Fill = std::function<std::optional<NSError>(NewDocument& document)>;
    static std::optional<NSError> importIntoNewDocument(const Fill& fill);
    // The localized "Imported %@" with the document's generated name.
    static std::string importedName(const Document& document);
    // "The document could not be saved.", with the reason when the user can do something about it
    // (the disk is full).
    static NSError saveError(const NSError& cause);

private:
    static std::optional<NSError> saveImportedDocument(NSManagedObjectContext& context);

    NSURL url_;
    std::weak_ptr<FileImporterDelegate> delegate_;
};
