#pragma once
// Renders every page of a PDF file into a page of one new document, named by the file's "Title".
//
// The file is read and its pages drawn only by folivo-pdfrender processes (PDFRenderProcess), under
// limits a page on processor time and memory (ImportSettings): a page over them fails the import
// with "Page N is too complex to import." and the app goes on. Each page's JPEG is written to its
// file as soon as it is made and let go, so a long file costs no more memory than a short one; the
// store records the pages in one save after the last, and an import that fails removes the files
// it wrote at once.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "UIKit/UIImage.h"
#include "import/FileImporter.h"
#include "import/PDFRenderProcess.h"

class PDFImporter : public FileImporter {
public:
    // Pixels per point of a rendered page.
    static constexpr double kRenderScale = 2.0;
    // The most bytes of a document name taken from a file.
    static constexpr std::size_t kMaximumTitleBytes = 255;

    explicit PDFImporter(NSURL url);
    ~PDFImporter() override;

    std::optional<NSError> import() override;

    // The page count; 0 for a file that cannot be read as a PDF.
    long numberOfPages();
    // The information dictionary's "Title" as UTF-8; empty when there is none.
    std::string title();
    // Page `pageNumber` (1 to numberOfPages) at twice its size in points, upright as its rotation
    // says, on white: the picture of the page's stored JPEG. A page too large to render, or one the
    // reader cannot draw within the limits, gives nullptr and the reason in `error`.
    UIImagePtr imageForPage(long pageNumber, NSError* error = nullptr);

    // A text string as the reader hands it over (a UTF-16 one's code units, or one code unit a byte
    // of a PDFDocEncoding one) as UTF-8.
    static std::string textFromPDFTextString(std::u16string_view units);
    // The title made fit to name a document: control characters dropped, cut to 255 bytes on a
    // character boundary; text that is not UTF-8 counts as no title.
    static std::string documentNameFromTitle(std::string_view title);

protected:
    // Adds the drawn page to the document, its JPEG written to the page's file at once. False, with
    // the reason, when it cannot be written.
    virtual bool storePage(Document& document, const PDFRenderProcess::Page& page, NSError* error);

private:
    PDFRenderProcess::Options renderOptions(int processes) const;
    // Opens the file on first use; the reason when it is no readable PDF.
    std::optional<NSError> openProblem();
    NSError pageError(PDFRenderProcess::Status status, long pageNumber) const;

    std::unique_ptr<PDFRenderProcess> renderer_;
    std::optional<NSError> openProblem_;
    long numberOfPages_ = -1;
    std::optional<std::string> title_;
};
