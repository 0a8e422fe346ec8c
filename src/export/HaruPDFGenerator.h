#pragma once
// PDF files written with libharu: one page per page file (or picture), each carrying one JPEG.
// At "PDFSizeActual" a page's stored JPEG goes into the file byte for byte; other resolutions are
// decoded, scaled and encoded again at the export quality.

#include <string_view>

#include "export/PdfGenerator.h"

class HaruPDFGenerator : public PdfGenerator {
public:
    // libharu's predefined page size for a page-size value (HPDF_PageSizes); Letter for a text that
    // is none. Not for "PageSizeFit", whose page is the image's own size.
    static int dimensionToHaruDimension(std::string_view pageDimension);
    // HPDF_PAGE_PORTRAIT (0) or HPDF_PAGE_LANDSCAPE (1); portrait for a text that is neither.
    static int orientationToHaruOrientation(std::string_view pageOrientation);

    bool createPDFFile(const std::filesystem::path& path, const PdfSnapshot& snapshot, std::string_view pdfSize,
                       NSError* error = nullptr) override;
};
