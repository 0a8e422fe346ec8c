#include "import/PDFImporter.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSBundle.h"
#include "Foundation/UTF8.h"
#include "Logging/Logging.h"
#include "import/ImportSettings.h"
#include "store/Document.h"
#include "store/FVEnvironment.h"
#include "store/NSString+Helpers.h"
#include "store/StringFormat.h"

namespace {

// PDFDocEncoding where it is not Latin-1: 0x18…0x1F (spacing diacritics) and 0x80…0xA0; 0x7F,
// 0x9F and 0xAD have no character.
constexpr char32_t kPdfDocNone = 0xFFFF;
constexpr std::array<char32_t, 8> kPdfDocDiacritics = {0x02D8, 0x02C7, 0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC};
constexpr std::array<char32_t, 33> kPdfDocHigh = {
    0x2022, 0x2020, 0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212,
    0x2030, 0x201E, 0x201C, 0x201D, 0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141,
    0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142, 0x0153, 0x0161, 0x017E, kPdfDocNone, 0x20AC,
};

char32_t pdfDocCharacter(unsigned byte) {
    if (byte >= 0x18 && byte <= 0x1F) return kPdfDocDiacritics[byte - 0x18];
    if (byte >= 0x80 && byte <= 0xA0) return kPdfDocHigh[byte - 0x80];
    if (byte == 0x7F || byte == 0xAD) return kPdfDocNone;
    return byte;
}

// Bytes that no text in UTF-16 carries (the C1 controls) but PDFDocEncoding's quotes, dashes and
// ligatures are. 0x18…0x1F differ too, but a C0 control is what a hostile title would carry, and
// stays a control to be stripped unless the text is PDFDocEncoding for the other reason.
bool pdfDocOnlyByte(unsigned unit) { return unit >= 0x80 && unit <= 0x9F; }

}  // namespace

PDFImporter::PDFImporter(NSURL url) : FileImporter(std::move(url)) {}

PDFImporter::~PDFImporter() = default;

PDFRenderProcess::Options PDFImporter::renderOptions(int processes) const {
    PDFRenderProcess::Options options;
    options.file = url().filePath();
    options.limits.cpuSecondsPerPage = ImportSettings::pageTimeLimitSeconds();
    options.limits.memoryBytes = ImportSettings::pageMemoryLimitBytes();
    options.jpegQuality = static_cast<int>(std::lround(FVEnvironment::sharedFVEnvironment().jpegQuality() * 100));
    options.scale = kRenderScale;
    options.maxSide = kCGImageMaxSide;
    options.maxPixels = kCGImageMaxPixelCount;
    options.processes = processes;
    return options;
}

std::optional<NSError> PDFImporter::openProblem() {
    if (renderer_) return openProblem_;
    renderer_ = std::make_unique<PDFRenderProcess>(renderOptions(ImportSettings::renderProcesses()));
    switch (renderer_->open()) {
        case PDFRenderProcess::Status::Ready:
            numberOfPages_ = renderer_->pageCount();
            break;
        case PDFRenderProcess::Status::Locked:
            openProblem_ = importError(FileImportUnreadableFileError, NSLocalizedString("The PDF is protected by a password."));
            break;
        case PDFRenderProcess::Status::NoRenderer:
            openProblem_ = importError(FileImportUnreadableFileError, NSLocalizedString("PDF files cannot be imported: a part of the app is missing."));
            break;
        default:
            openProblem_ = importError(FileImportUnreadableFileError, NSLocalizedString("The file could not be read as a PDF."));
            break;
    }
    return openProblem_;
}

long PDFImporter::numberOfPages() {
    if (numberOfPages_ >= 0) return numberOfPages_;
    if (openProblem()) numberOfPages_ = 0;
    return numberOfPages_;
}

std::string PDFImporter::title() {
    if (title_) return *title_;
    title_.emplace();
    if (openProblem()) return *title_;
    *title_ = textFromPDFTextString(renderer_->title());
    return *title_;
}

std::string PDFImporter::textFromPDFTextString(std::u16string_view units) {
    std::string out;
    // UTF-8 with its byte-order mark (PDF 2.0), handed over a byte a unit.
    if (units.size() >= 3 && units[0] == 0xEF && units[1] == 0xBB && units[2] == 0xBF &&
        std::all_of(units.begin(), units.end(), [](char16_t unit) { return unit <= 0xFF; })) {
        for (auto unit : units.substr(3)) out.push_back(static_cast<char>(unit));
        return UTF8::isValid(out) ? out : std::string();
    }
    // The reader drops a UTF-16 text's byte-order mark and hands a PDFDocEncoding text over a byte a
    // unit, so a text with a unit above 0xFF is UTF-16, and one with a byte that is a character only
    // in PDFDocEncoding (0x80…0x9F) is PDFDocEncoding. Otherwise both read alike but for 0x18…0x1F,
    // 0xA0 and 0xAD (controls, a no-break space and a soft hyphen in UTF-16; spacing accents, the
    // euro sign and nothing in PDFDocEncoding), which follow the decision.
    const bool wide = std::any_of(units.begin(), units.end(), [](char16_t unit) { return unit > 0xFF; });
    const bool pdfDoc = !wide && std::any_of(units.begin(), units.end(), [](char16_t unit) { return pdfDocOnlyByte(unit); });
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (pdfDoc) {
            c = pdfDocCharacter(units[i]);
            if (c == kPdfDocNone) continue;
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        UTF8::appendCodePoint(out, c);
    }
    return out;
}

std::string PDFImporter::documentNameFromTitle(std::string_view title) {
    if (!UTF8::isValid(title)) return {};
    return NSStringHelpers::stringBySanitizingName(title, kMaximumTitleBytes);
}

NSError PDFImporter::pageError(PDFRenderProcess::Status status, long pageNumber) const {
    const char* text = "Page %@ could not be drawn.";
    long code = FileImportPageNotRenderedError;
    if (status == PDFRenderProcess::Status::TooLarge) {
        text = "Page %@ is too large to import.";
        code = FileImportPageTooLargeError;
    } else if (status == PDFRenderProcess::Status::TooComplex) {
        text = "Page %@ is too complex to import.";
        code = FileImportPageTooComplexError;
    }
    return importError(code, StringFormat::fill(NSLocalizedString(text), {std::to_string(pageNumber)}));
}

UIImagePtr PDFImporter::imageForPage(long pageNumber, NSError* error) {
    auto fail = [&](PDFRenderProcess::Status status) -> UIImagePtr {
        if (error) *error = pageError(status, pageNumber);
        return nullptr;
    };
    if (pageNumber < 1 || pageNumber > numberOfPages()) return fail(PDFRenderProcess::Status::NotDrawn);
    // A process of its own, asked for the one page: the import's own renderer hands pages in turn.
    PDFRenderProcess single(renderOptions(1));
    if (single.open() != PDFRenderProcess::Status::Ready) return fail(PDFRenderProcess::Status::NotDrawn);
    PDFRenderProcess::Page page;
    for (long k = 1; k <= pageNumber; ++k)
        if (const auto status = single.nextPage(page); status != PDFRenderProcess::Status::Ready) return fail(status);
    auto picture = UIImage::imageWithData(page.jpeg);
    if (!picture) return fail(PDFRenderProcess::Status::NotDrawn);
    return picture;
}

bool PDFImporter::storePage(Document& document, const PDFRenderProcess::Page& page, NSError* error) {
    return document.addPageWithJPEGData(page.jpeg, page.width, page.height, error) != nullptr;
}

std::optional<NSError> PDFImporter::import() {
    if (auto problem = openProblem()) return problem;
    const long count = numberOfPages();
    if (count == 0) return importError(FileImportUnreadableFileError, NSLocalizedString("The PDF has no pages."));
    if (const long most = ImportSettings::maximumPages(); count > most)
        return importError(FileImportTooManyPagesError,
                           StringFormat::fill(NSLocalizedString("This PDF has too many pages to import (%@; at most %@)."),
                                              {std::to_string(count), std::to_string(most)}));
    const auto name = documentNameFromTitle(title());
    return importIntoNewDocument([&](NewDocument& document) -> std::optional<NSError> {
        PDFRenderProcess::Page page;
        for (long k = 1; k <= count; ++k) {
            FVLogInfo("Importing page {}/{}", k, count);
            if (const auto status = renderer_->nextPage(page); status != PDFRenderProcess::Status::Ready)
                return pageError(status, k);
            NSError error;
            bool stored = false;
            document.perform([&](Document& target) { stored = storePage(target, page, &error); });
            if (!stored) {
                FVLogError("Unable to write page {} of the import: {}", k, error.description());
                return saveError(error);
            }
            reportProgress(static_cast<double>(k) / static_cast<double>(count));
        }
        document.perform([&](Document& stored) { stored.setName(name.empty() ? importedName(stored) : name); });
        return std::nullopt;
    });
}
