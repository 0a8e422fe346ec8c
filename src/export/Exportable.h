#pragma once
// One item of an export job: a stored document, a stored page, or a picture not stored yet. Each
// names the file built for it in the exports folder, the name it is sent under, and writes itself
// into one entry of the stored job. An entry read back is a plain Exportable without its payload:
// everything an upload needs comes from the stored fields alone.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "Foundation/Value.h"
#include "UIKit/UIImage.h"
#include "imaging/PdfSizes.h"

class Document;
class DocumentPage;

// Any other value is kept as it is set; it has no extension and no MIME type.
enum ExportFormat : int64_t {
    ExportFormatPDF = 0,
    ExportFormatJPEG = 1,
};

// ".pdf", ".jpg", or "" for a value outside the enumeration.
std::string_view fileExtensionForExportFormat(ExportFormat format);
// "application/pdf", "image/jpeg", or "".
std::string_view mimeTypeForExportFormat(ExportFormat format);

class Exportable {
public:
    // A new UUID string stands in for a missing UID.
    Exportable(std::string title, std::string type, std::optional<std::string> UID);
    virtual ~Exportable() = default;

    static std::shared_ptr<Exportable> initWithTitleTypeUID(std::string title, std::string type,
                                                            std::optional<std::string> UID);
    // One entry of a stored job, by the job's reading rules; nullptr when the entry breaks them, with
    // the reason in `why`. A stored job is outside input: nothing in it may crash or escape.
    static std::shared_ptr<Exportable> initWithJSON(const Value& entry, std::string* why = nullptr);

    const std::string& type() const { return type_; }
    const std::string& UID() const { return UID_; }
    const std::string& title() const { return title_; }
    ExportFormat format() const { return format_; }
    void setFormat(ExportFormat format) { format_ = format; }
    const std::optional<std::string>& resolution() const { return resolution_; }
    void setResolution(std::optional<std::string> resolution) { resolution_ = std::move(resolution); }
    // A full path that replaces the built file once a hand-off has moved it.
    const std::optional<std::string>& renamedFileToExport() const { return renamedFileToExport_; }
    void setRenamedFileToExport(std::optional<std::string> path) { renamedFileToExport_ = std::move(path); }
    // The wrapped document, page or picture; never stored.
    const std::shared_ptr<void>& payload() const { return payload_; }
    void setPayload(std::shared_ptr<void> payload) { payload_ = std::move(payload); }

    // Whether the file is one picture (pages and new pictures).
    virtual bool hasImage() const { return false; }
    virtual std::set<std::string> keywords() const { return {}; }
    // The keywords joined with "," (a PDF file's keywords entry).
    virtual std::string keywordStr() const;
    // renamedFileToExport, else Exports/<UID>-<resolution><extension> in the caches folder (made
    // when missing). Empty without a resolution, and when the UID or resolution would name a file
    // outside the exports folder.
    virtual std::filesystem::path fileToExport() const;
    // The file's size; 0 (said on standard output) when it cannot be read.
    virtual int64_t sizeOfFileToExport() const;
    virtual std::string fileExtension() const { return std::string(fileExtensionForExportFormat(format_)); }
    virtual std::string mimeType() const { return std::string(mimeTypeForExportFormat(format_)); }
    // The title the job sends this exportable's file under when the user named it (a form's title
    // row, for a job of this one exportable); never stored in the entry, the job's title carries it.
    const std::optional<std::string>& sentTitle() const { return sentTitle_; }
    void setSentTitle(std::optional<std::string> title) { sentTitle_ = std::move(title); }
    // filenameForTitle of the sent title (else the title) and the extension. Each connector encodes
    // it further for its own protocol.
    virtual std::string exportedFilename() const;
    // The title, every "\", "/" and ":" made "-", and the extension, as a file name that any file
    // system takes with room for a " N" before the extension (UIHandOffProgram::fittedFileName):
    // a long title is cut at a character boundary, a NUL and bytes that are not UTF-8 are replaced,
    // and the extension always ends it.
    static std::string filenameForTitle(std::string_view title, std::string_view extension);
    // The stored entry: "title", "UID", "type", "format" always; "resolution" and
    // "renamedFileToExport" only when set.
    virtual Value::Dictionary toJSON() const;

    // True when the UID and the resolution can form a file name of the exports folder: neither
    // holds a "/" or a NUL.
    static bool namesFileInExportsFolder(std::string_view UID, std::string_view resolution);

private:
    std::string type_;
    std::string UID_;
    std::string title_;
    ExportFormat format_ = ExportFormatPDF;
    std::optional<std::string> resolution_;
    std::optional<std::string> renamedFileToExport_;
    std::optional<std::string> sentTitle_;
    std::shared_ptr<void> payload_;
};

// A stored document: its name, its uid, its tag names as keywords.
class DocumentExportable : public Exportable {
public:
    explicit DocumentExportable(std::shared_ptr<Document> document);
    static std::shared_ptr<DocumentExportable> initWithDocument(std::shared_ptr<Document> document);

    const std::shared_ptr<Document>& document() const { return document_; }
    std::set<std::string> keywords() const override;

private:
    std::shared_ptr<Document> document_;
};

// One stored page.
class DocumentPageExportable : public Exportable {
public:
    explicit DocumentPageExportable(std::shared_ptr<DocumentPage> page);
    static std::shared_ptr<DocumentPageExportable> initWithPage(std::shared_ptr<DocumentPage> page);

    const std::shared_ptr<DocumentPage>& page() const { return page_; }
    bool hasImage() const override { return true; }

private:
    std::shared_ptr<DocumentPage> page_;
};

// A new page's picture, titled like a new document; a new UID every time.
class ImageExportable : public Exportable {
public:
    explicit ImageExportable(UIImagePtr image);
    static std::shared_ptr<ImageExportable> initWithImage(UIImagePtr image);

    const UIImagePtr& image() const { return image_; }
    bool hasImage() const override { return true; }

private:
    UIImagePtr image_;
};
