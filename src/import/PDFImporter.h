#pragma once
// Renders every page of a PDF file into a page of one new document, named by the file's "Title".
//
// Pages are rendered one at a time and handed to the document at once: the rendered bitmap is let
// go as soon as the page's JPEG is made, so that a long file holds only its pages' JPEG bytes until
// the one save after the last page.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "UIKit/UIImage.h"
#include "import/FileImporter.h"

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
    // The information dictionary's "Title" in UTF-8, as the file has it; empty when there is none.
    std::string title();
    // Page `pageNumber` (1 to numberOfPages) at twice its size in points, upright as its rotation
    // says, on white. A page too large to render, or one the reader cannot draw, gives nullptr and
    // the reason in `error`.
    virtual UIImagePtr imageForPage(long pageNumber, NSError* error = nullptr);

    // The title made fit to name a document: control characters dropped, cut to 255 bytes on a
    // character boundary; text that is not UTF-8 counts as no title.
    static std::string documentNameFromTitle(std::string_view title);

private:
    struct Reader;
    // Opens the file on first use; nullopt (with the reason) when it is no readable PDF.
    std::optional<NSError> openProblem();

    std::unique_ptr<Reader> reader_;
    long numberOfPages_ = -1;
    std::optional<std::string> title_;
};
