#pragma once
// The one place that knows PDF page sizes and orientations, the byte-size estimates shown for each
// export resolution, and the writing of PDF files (done by HaruPDFGenerator, reached through
// PdfGenerator::instance).
//
// A PDF is written from a PdfSnapshot: plain values (page files in order with their page options,
// or a picture; title; keywords) read from the store beforehand on the queue of the objects'
// context. The writer itself touches no stored object, so it may run on any queue.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSError.h"
#include "UIKit/UIImage.h"
#include "store/Settings.h"

class Document;
class DocumentPage;
class PdfGenerator;

inline constexpr std::string_view kPageSizeFit = PageSizeFit;

// How one page is laid out: a page-size value and an orientation value, recognised by their text.
struct PdfPageOptions {
    std::string pageDimension;
    std::string pageOrientation;
    bool operator==(const PdfPageOptions&) const = default;
};

// One page to write: its stored JPEG file and how to lay it out.
struct PdfSnapshotPage {
    std::filesystem::path imageFile;
    PdfPageOptions pageOptions;
};

// Everything one PDF is written from. With a picture the PDF has that one page; otherwise one page
// per entry of `pages`, in order (none gives a PDF without pages).
struct PdfSnapshot {
    std::vector<PdfSnapshotPage> pages;
    UIImagePtr picture;
    PdfPageOptions pictureOptions;
    std::string title;
    std::string keywords;
};

// Bytes by resolution name ("PDFSizeSmall", "PDFSizeMedium", "PDFSizeLarge", "PDFSizeActual").
using PdfSizeEstimate = std::map<std::string, double, std::less<>>;

// Where an image goes on its page, in whole points from the page's bottom left corner.
struct PdfImagePlacement {
    long x = 0;
    long y = 0;
    long width = 0;
    long height = 0;
    bool operator==(const PdfImagePlacement&) const = default;
};

class Exportable;

class PdfGeneratorDelegate {
public:
    virtual ~PdfGeneratorDelegate() = default;
    virtual void pdfGeneratorDidFailWithError(PdfGenerator& generator, const NSError& error) = 0;
};

class PdfGenerator {
public:
    virtual ~PdfGenerator() = default;

    // The shared HaruPDFGenerator, made on first use.
    static PdfGenerator& instance();

    static std::vector<std::string> pageDimensions();
    // The localized name; empty for a value that is none of pageDimensions.
    static std::string nameForPageDimension(const std::string& pageDimension);
    static std::vector<std::string> pageOrientations();
    // The localized name; empty for a value that is none of pageOrientations.
    static std::string nameForPageOrientation(const std::string& pageOrientation);

    // An image of imageWidth x imageHeight pixels on a page of whole points: drawn one point per
    // pixel when it fits (never enlarged), else shrunk to the page's width or height with its
    // proportions kept; centred either way. A Fit page is the image's own size, so it fills it.
    static PdfImagePlacement placementForImage(long imageWidth, long imageHeight, long pageWidth, long pageHeight);

    // Page options; read on the queue of the object's context.
    PdfPageOptions pageOptionsForDocument(const Document& document) const;
    PdfPageOptions pageOptionsForPage(const DocumentPage& page) const;
    // From the settings, for a picture that belongs to no document yet.
    PdfPageOptions pageOptionsForImage() const;

    // Snapshots of stored objects, taken on the queue of their context.
    PdfSnapshot snapshotForDocument(const Document& document, std::string title, std::string keywords) const;
    PdfSnapshot snapshotForPage(const DocumentPage& page, std::string title, std::string keywords) const;
    PdfSnapshot snapshotForImage(UIImagePtr picture, std::string title, std::string keywords) const;

    // Estimates count the page images only: nothing for the PDF's own structure, the same for PDF
    // and JPEG exports.
    static PdfSizeEstimate zeroSizeDictionary();
    // Key by key sums (single precision); a missing estimate or entry counts as 0.
    static PdfSizeEstimate addSizeDictionaryToDictionary(const std::optional<PdfSizeEstimate>& a,
                                                         const std::optional<PdfSizeEstimate>& b);
    // The stored page files' estimates added up; a page whose file is not an image adds nothing.
    PdfSizeEstimate estimatedByteSizeForDocument(const Document& document) const;
    // The job's estimates added up: documents and stored pages by their files, new pictures
    // measured in memory; an item that cannot be read adds nothing.
    PdfSizeEstimate estimatedByteSizeForExportables(const std::vector<std::shared_ptr<Exportable>>& exportables) const;
    // None when the file is not a picture we read (JPEG, PNG, TIFF).
    std::optional<PdfSizeEstimate> estimatedByteSizeForJPEGImageAtPath(const std::filesystem::path& path) const;
    // A picture with no file yet: measured as its JPEG at the export quality would be, in memory.
    std::optional<PdfSizeEstimate> estimatedByteSizeForImage(const UIImagePtr& picture) const;
    PdfSizeEstimate estimatedByteSizeForImageOfActualSizeWidthHeight(double actualByteSize, double width,
                                                                      double height) const;
    // The full byte size times the resolution's area factor; width and height play no part.
    double imageSizeForWidthHeightActualByteSizePDFSize(double width, double height, double actualByteSize,
                                                        std::string_view pdfSize) const;
    // 841 over the longer side.
    static double pdfPageSizeRatio(CGSize size);

    // Writes the PDF at `path`, replacing any file there, only once it is complete. A failure
    // (a page file missing or not a JPEG, a page too large, the library's refusal, a full disk)
    // leaves no file at `path` at all, so that no older file passes for this one; it is logged,
    // told to the delegate, and described in `error` (domain "", code the library's error number,
    // or the number the library gives that kind of failure when it is caught before the library).
    virtual bool createPDFFile(const std::filesystem::path& path, const PdfSnapshot& snapshot,
                               std::string_view pdfSize, NSError* error = nullptr) = 0;

    std::shared_ptr<PdfGeneratorDelegate> delegate() const;
    void setDelegate(const std::shared_ptr<PdfGeneratorDelegate>& delegate);

protected:
    PdfGenerator() = default;
    void notifyDelegateOfFailure(const NSError& error);

private:
    mutable std::mutex delegateMutex_;
    std::weak_ptr<PdfGeneratorDelegate> delegate_;
};
