#include "import/PDFImporter.h"

#include <cmath>
#include <mutex>

#include <opencv2/imgproc.hpp>
#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "CoreGraphics/CGImage.h"
#include "Foundation/NSBundle.h"
#include "Foundation/UTF8.h"
#include "Logging/Logging.h"
#include "store/Document.h"
#include "store/NSString+Helpers.h"
#include "store/StringFormat.h"

namespace {

// The reader's own complaints about a damaged file belong in the log, not on standard error.
void routePDFReaderMessages() {
    static std::once_flag once;
    std::call_once(once, [] {
        poppler::set_debug_error_function([](const std::string& message, void*) { FVLogInfo("PDF reader: {}", message); },
                                          nullptr);
    });
}

std::string pdfPageNumberText(long pageNumber) { return std::to_string(pageNumber); }

// The rendered ARGB words (B, G, R, A in memory) as an RGBX bitmap of its own.
cv::Mat pdfPixelsFromRendering(poppler::image& rendering) {
    cv::Mat bgra(rendering.height(), rendering.width(), CV_8UC4, rendering.data(),
                 static_cast<std::size_t>(rendering.bytes_per_row()));
    cv::Mat rgbx;
    cv::cvtColor(bgra, rgbx, cv::COLOR_BGRA2RGBA);
    return rgbx;
}

}  // namespace

struct PDFImporter::Reader {
    std::unique_ptr<poppler::document> document;
    std::optional<NSError> problem;
};

PDFImporter::PDFImporter(NSURL url) : FileImporter(std::move(url)) {}

PDFImporter::~PDFImporter() = default;

std::optional<NSError> PDFImporter::openProblem() {
    if (reader_) return reader_->problem;
    routePDFReaderMessages();
    reader_ = std::make_unique<Reader>();
    reader_->document.reset(poppler::document::load_from_file(url().filePath().string()));
    if (!reader_->document) {
        reader_->problem = importError(FileImportUnreadableFileError, NSLocalizedString("The file could not be read as a PDF."));
    } else if (reader_->document->is_locked()) {
        reader_->problem = importError(FileImportUnreadableFileError, NSLocalizedString("The PDF is protected by a password."));
        reader_->document.reset();
    }
    return reader_->problem;
}

long PDFImporter::numberOfPages() {
    if (numberOfPages_ >= 0) return numberOfPages_;
    numberOfPages_ = openProblem() ? 0 : std::max(0, reader_->document->pages());
    return numberOfPages_;
}

std::string PDFImporter::title() {
    if (title_) return *title_;
    title_.emplace();
    if (openProblem()) return *title_;
    const auto utf8 = reader_->document->info_key("Title").to_utf8();
    title_->assign(utf8.begin(), utf8.end());
    return *title_;
}

std::string PDFImporter::documentNameFromTitle(std::string_view title) {
    if (!UTF8::isValid(title)) return {};
    return NSStringHelpers::stringBySanitizingName(title, kMaximumTitleBytes);
}

UIImagePtr PDFImporter::imageForPage(long pageNumber, NSError* error) {
    auto fail = [&](long code, const char* text) -> UIImagePtr {
        if (error) *error = importError(code, StringFormat::fill(NSLocalizedString(text), {pdfPageNumberText(pageNumber)}));
        return nullptr;
    };
    if (pageNumber < 1 || pageNumber > numberOfPages()) return fail(FileImportPageNotRenderedError, "Page %@ could not be drawn.");
    std::unique_ptr<poppler::page> page(reader_->document->create_page(static_cast<int>(pageNumber - 1)));
    if (!page) return fail(FileImportPageNotRenderedError, "Page %@ could not be drawn.");

    // Checked on the media box before anything is drawn: the file says how large a page is.
    const auto box = page->page_rect(poppler::media_box);
    const double width = std::ceil(std::abs(box.width()) * kRenderScale);
    const double height = std::ceil(std::abs(box.height()) * kRenderScale);
    const auto maxSide = static_cast<double>(kCGImageMaxSide);
    if (!(width >= 1 && height >= 1) || width > maxSide || height > maxSide ||
        width * height > static_cast<double>(kCGImageMaxPixelCount))
        return fail(FileImportPageTooLargeError, "Page %@ is too large to import.");

    poppler::page_renderer renderer;
    renderer.set_paper_color(0xFFFFFFFF);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    // The page's own rotation is applied by the renderer: a turned page comes out upright, its
    // sides exchanged, at its full size.
    const double dpi = 72.0 * kRenderScale;
    poppler::image rendering = renderer.render_page(page.get(), dpi, dpi);
    if (!rendering.is_valid() || rendering.width() < 1 || rendering.height() < 1)
        return fail(FileImportPageNotRenderedError, "Page %@ could not be drawn.");
    return UIImage::imageWithMat(pdfPixelsFromRendering(rendering), CGImagePixelFormat::RGBX);
}

std::optional<NSError> PDFImporter::import() {
    if (auto problem = openProblem()) return problem;
    const long count = numberOfPages();
    if (count == 0) return importError(FileImportUnreadableFileError, NSLocalizedString("The PDF has no pages."));
    return importIntoNewDocument([&](NewDocument& document) -> std::optional<NSError> {
        for (long k = 1; k <= count; ++k) {
            FVLogInfo("Importing page {}/{}", k, count);
            NSError error;
            auto picture = imageForPage(k, &error);
            if (!picture) return error;
            document.perform([&](Document& stored) { stored.addPageWithImage(picture); });
            // The page keeps only its JPEG bytes from here on.
            picture.reset();
            reportProgress(static_cast<double>(k) / static_cast<double>(count));
        }
        const auto name = documentNameFromTitle(title());
        document.perform([&](Document& stored) { stored.setName(name.empty() ? importedName(stored) : name); });
        return std::nullopt;
    });
}
