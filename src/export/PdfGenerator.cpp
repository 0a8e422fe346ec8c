/*
 * Supports PDF export by listing page-size and orientation values with their localized names and
 * by choosing each page's size and orientation. It also fits images onto pages, freezes a
 * document, page or picture into a PdfSnapshot, and estimates the output's byte size. instance()
 * hands out one shared HaruPDFGenerator that writes the files. Page options come from the page's
 * document when there is one, and otherwise from the app settings. Size estimates are maps keyed
 * by the four export resolutions: each scales one JPEG's byte count, and the maps are summed
 * across pages and exportables.
 */
#include "export/PdfGenerator.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "Foundation/NSBundle.h"
#include "export/Exportable.h"
#include "export/HaruPDFGenerator.h"
#include "imaging/UIImage+FV.h"
#include "store/Document.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVEnvironment.h"

namespace {

// pageDimensions() returns the values in this order. The second texts are keys for
// NSLocalizedString.
const std::pair<std::string_view, std::string_view> kPdfPageDimensionNames[] = {
    {PageSizeLetter, "Letter"},
    {PageSizeA4, "A4"},
    {PageSizeLegal, "LegalPageFormat"},
    {PageSizeBusinessCard, "Business Card"},
    {PageSizeFit, "Fit to image"},
};

const std::pair<std::string_view, std::string_view> kPdfPageOrientationNames[] = {
    {PageOrientationPortrait, "Portrait"},
    {PageOrientationLandscape, "Landscape"},
};

// Every estimate built here has exactly these four keys. Summing reads only these keys, so any
// other key is dropped.
const std::string_view kPdfEstimateResolutions[] = {PDFSizeSmall, PDFSizeMedium, PDFSizeLarge, PDFSizeActual};

// This is a linear search. An unknown value gives an empty string, not a default name.
template <std::size_t N>
std::string pdfNameOf(const std::pair<std::string_view, std::string_view> (&names)[N], const std::string& value) {
    for (const auto& [key, name] : names) {
        if (key == value) return NSLocalizedString(name);
    }
    return "";
}

}  // namespace

PdfGenerator& PdfGenerator::instance() {
    // The function-local static is built once, on the first call. Every caller shares it,
    // including the delegate it holds.
    static HaruPDFGenerator generator;
    return generator;
}

std::vector<std::string> PdfGenerator::pageDimensions() {
    std::vector<std::string> values;
    for (const auto& entry : kPdfPageDimensionNames) values.emplace_back(entry.first);
    return values;
}

std::string PdfGenerator::nameForPageDimension(const std::string& pageDimension) {
    return pdfNameOf(kPdfPageDimensionNames, pageDimension);
}

std::vector<std::string> PdfGenerator::pageOrientations() {
    std::vector<std::string> values;
    for (const auto& entry : kPdfPageOrientationNames) values.emplace_back(entry.first);
    return values;
}

std::string PdfGenerator::nameForPageOrientation(const std::string& pageOrientation) {
    return pdfNameOf(kPdfPageOrientationNames, pageOrientation);
}

PdfImagePlacement PdfGenerator::placementForImage(long imageWidth, long imageHeight, long pageWidth, long pageHeight) {
    long w = imageWidth;
    long h = imageHeight;
    // Scaling only shrinks an image that overflows the page, and never enlarges one. Zero image
    // sides or a zero page height skip the divisions below.
    if ((imageWidth > pageWidth || imageHeight > pageHeight) && imageWidth > 0 && imageHeight > 0 && pageHeight > 0) {
        const double r = static_cast<double>(imageWidth) / static_cast<double>(imageHeight);
        const double q = static_cast<double>(pageWidth) / static_cast<double>(pageHeight);
        // Example: a 2000x1000 image on a 595x842 page gives r=2 and q≈0.707. Since r>q, the width
        // is bound: w=595, h=297, placed at (0, 272).
        if (r > q) {
            w = pageWidth;
            h = static_cast<long>(static_cast<double>(pageWidth) / r);
        } else {
            w = static_cast<long>(static_cast<double>(pageHeight) * r);
            h = pageHeight;
        }
    }
    // The image is centred. For example, a 400x300 image that fits a 595x842 page keeps its size
    // and lands at (97, 271).
    return {(pageWidth - w) / 2, (pageHeight - h) / 2, w, h};
}

PdfPageOptions PdfGenerator::pageOptionsForDocument(const Document& document) const {
    return {document.pageSize(), document.pageOrientation()};
}

PdfPageOptions PdfGenerator::pageOptionsForPage(const DocumentPage& page) const {
    // A page with no document falls back to the settings, like a loose picture.
    if (auto document = page.document()) return pageOptionsForDocument(*document);
    return pageOptionsForImage();
}

PdfPageOptions PdfGenerator::pageOptionsForImage() const {
    auto& settings = Settings::sharedSettings();
    return {settings.pdfPageSize(), settings.pdfPageOrientation()};
}

namespace {

std::filesystem::path pdfPageImageFile(const DocumentPage& page) {
    auto image = page.image();
    // A page without an image gives an empty path. The snapshot still keeps that page, while the
    // estimates skip it.
    return image ? image->filename() : std::filesystem::path();
}

}  // namespace

PdfSnapshot PdfGenerator::snapshotForDocument(const Document& document, std::string title, std::string keywords) const {
    PdfSnapshot snapshot;
    const PdfPageOptions options = pageOptionsForDocument(document);
    // Pages follow sortedPages order, and all of them share the document's options.
    for (const auto& page : document.sortedPages()) snapshot.pages.push_back({pdfPageImageFile(*page), options});
    snapshot.title = std::move(title);
    snapshot.keywords = std::move(keywords);
    return snapshot;
}

PdfSnapshot PdfGenerator::snapshotForPage(const DocumentPage& page, std::string title, std::string keywords) const {
    PdfSnapshot snapshot;
    snapshot.pages.push_back({pdfPageImageFile(page), pageOptionsForPage(page)});
    snapshot.title = std::move(title);
    snapshot.keywords = std::move(keywords);
    return snapshot;
}

PdfSnapshot PdfGenerator::snapshotForImage(UIImagePtr picture, std::string title, std::string keywords) const {
    PdfSnapshot snapshot;
    // A picture snapshot has no page entries; the picture and the settings' options take their
    // place.
    snapshot.picture = std::move(picture);
    snapshot.pictureOptions = pageOptionsForImage();
    snapshot.title = std::move(title);
    snapshot.keywords = std::move(keywords);
    return snapshot;
}

PdfSizeEstimate PdfGenerator::zeroSizeDictionary() {
    PdfSizeEstimate estimate;
    for (auto resolution : kPdfEstimateResolutions) estimate.emplace(resolution, 0.0);
    return estimate;
}

PdfSizeEstimate PdfGenerator::addSizeDictionaryToDictionary(const std::optional<PdfSizeEstimate>& a,
                                                            const std::optional<PdfSizeEstimate>& b) {
    // A null estimate or a missing key counts as 0. Each addend passes through float before the
    // sum is stored as double.
    auto entry = [](const std::optional<PdfSizeEstimate>& estimate, std::string_view key) {
        if (!estimate) return 0.0f;
        auto found = estimate->find(key);
        return found == estimate->end() ? 0.0f : static_cast<float>(found->second);
    };
    PdfSizeEstimate sum;
    for (auto resolution : kPdfEstimateResolutions) {
        sum.emplace(resolution, static_cast<double>(entry(a, resolution) + entry(b, resolution)));
    }
    return sum;
}

PdfSizeEstimate PdfGenerator::estimatedByteSizeForDocument(const Document& document) const {
    PdfSizeEstimate total = zeroSizeDictionary();
    // The order of pages doesn't matter for a sum. Pages with no image file, or with an unreadable
    // header, add nothing.
    for (const auto& page : document.pages()) {
        const auto file = pdfPageImageFile(*page);
        if (file.empty()) continue;
        if (auto estimate = estimatedByteSizeForJPEGImageAtPath(file)) total = addSizeDictionaryToDictionary(total, estimate);
    }
    return total;
}

PdfSizeEstimate PdfGenerator::estimatedByteSizeForExportables(const std::vector<std::shared_ptr<Exportable>>& exportables) const {
    PdfSizeEstimate total = zeroSizeDictionary();
    for (const auto& exportable : exportables) {
        std::optional<PdfSizeEstimate> estimate;
        // The exportable's dynamic type picks the estimate. Unknown kinds, or a null document or
        // page, leave the estimate null, which adds zeros.
        if (auto document = std::dynamic_pointer_cast<DocumentExportable>(exportable)) {
            if (document->document()) estimate = estimatedByteSizeForDocument(*document->document());
        } else if (auto page = std::dynamic_pointer_cast<DocumentPageExportable>(exportable)) {
            if (page->page()) {
                const auto file = pdfPageImageFile(*page->page());
                if (!file.empty()) estimate = estimatedByteSizeForJPEGImageAtPath(file);
            }
        } else if (auto picture = std::dynamic_pointer_cast<ImageExportable>(exportable)) {
            estimate = estimatedByteSizeForImage(picture->image());
        }
        total = addSizeDictionaryToDictionary(total, estimate);
    }
    return total;
}

std::optional<PdfSizeEstimate> PdfGenerator::estimatedByteSizeForJPEGImageAtPath(const std::filesystem::path& path) const {
    std::error_code ec;
    // The error_code overload doesn't throw; an unreadable size counts as 0 bytes. The header read
    // alone decides whether any estimate comes back.
    const auto bytes = std::filesystem::file_size(path, ec);
    const float byteSize = ec ? 0.0f : static_cast<float>(bytes);
    const auto header = UIImageReadFileHeaderAtPath(path);
    if (!header) return std::nullopt;
    return estimatedByteSizeForImageOfActualSizeWidthHeight(byteSize, header->pixelWidth, header->pixelHeight);
}

std::optional<PdfSizeEstimate> PdfGenerator::estimatedByteSizeForImage(const UIImagePtr& picture) const {
    // The bytes are measured where they are made; a file would only be written to be measured.
    const auto jpeg = UIImageJPEGRepresentation(picture, FVEnvironment::sharedFVEnvironment().jpegQuality());
    const auto header = UIImageReadFileHeader(jpeg);
    if (!header) return std::nullopt;
    return estimatedByteSizeForImageOfActualSizeWidthHeight(static_cast<float>(jpeg.size()), header->pixelWidth,
                                                            header->pixelHeight);
}

PdfSizeEstimate PdfGenerator::estimatedByteSizeForImageOfActualSizeWidthHeight(double actualByteSize, double width,
                                                                                double height) const {
    PdfSizeEstimate estimate;
    for (auto resolution : kPdfEstimateResolutions) {
        estimate.emplace(resolution, imageSizeForWidthHeightActualByteSizePDFSize(width, height, actualByteSize, resolution));
    }
    return estimate;
}

double PdfGenerator::imageSizeForWidthHeightActualByteSizePDFSize(double, double, double actualByteSize,
                                                                  std::string_view pdfSize) const {
    // Width and height are unused here. Example: 400000 stored bytes with a reduction ratio of
    // 0.25 estimate to 100000, while Actual keeps 400000.
    if (pdfSize == PDFSizeActual) return actualByteSize;
    return actualByteSize * UIImageFV::reductionRatioWithPDFSize(pdfSize);
}

// The ratio is 841 over the longer side; for example, a 1682x1000 size gives 0.5.
double PdfGenerator::pdfPageSizeRatio(CGSize size) { return 841.0 / std::max(size.width, size.height); }

std::shared_ptr<PdfGeneratorDelegate> PdfGenerator::delegate() const {
    // The mutex keeps reads and writes from different threads apart. lock() gives null once the
    // delegate is gone.
    std::lock_guard lock(delegateMutex_);
    return delegate_.lock();
}

void PdfGenerator::setDelegate(const std::shared_ptr<PdfGeneratorDelegate>& delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = delegate;
}

void PdfGenerator::notifyDelegateOfFailure(const NSError& error) {
    // With no delegate, the failure is not reported anywhere.
    if (auto delegate = this->delegate()) delegate->pdfGeneratorDidFailWithError(*this, error);
}
