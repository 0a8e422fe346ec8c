/*
 * Checks that importing a PDF stores page JPEGs byte for byte equal to those made by drawing in
 * process with poppler. pageBytesDrawnInProcess renders a page at 144 dpi on white paper with
 * antialiasing, swaps the channels to RGBA, wraps the result as an RGBX image and encodes it at
 * 0.75. The test builds a two-page file, one 595 by 842 page and one 300 by 200 page turned 90
 * degrees, and works out the expected bytes from that file. It then imports the file and compares
 * each stored page's data, in page order, inside the private context's block.
 */
#include <gtest/gtest.h>

#include <memory>

#include <opencv2/imgproc.hpp>
#include <poppler-document.h>
#include <poppler-image.h>
#include <poppler-page-renderer.h>
#include <poppler-page.h>

#include "import/FileImporter.h"
#include "tests/import/ImportTestSupport.h"

namespace {

using folivo::test::MinimalPDF;
using folivo::test::PDFPageSpec;

// What the app stored for a page when it drew pages in its own process: the reader's picture at
// two pixels a point, turned into the app's picture, encoded by the app's JPEG encoder at 0.75.
std::vector<std::uint8_t> pageBytesDrawnInProcess(const std::filesystem::path& file, int index) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(file.string()));
    std::unique_ptr<poppler::page> page(document->create_page(index));
    poppler::page_renderer renderer;
    // Opaque white paper makes unpainted areas white rather than transparent.
    renderer.set_paper_color(0xFFFFFFFF);
    renderer.set_image_format(poppler::image::format_argb32);
    renderer.set_render_hints(poppler::page_renderer::antialiasing | poppler::page_renderer::text_antialiasing);
    // 144 dpi against 72 points an inch gives two pixels a point, so the 595 by 842 page renders
    // at 1190 by 1684.
    poppler::image rendering = renderer.render_page(page.get(), 144, 144);
    // The Mat wraps poppler's buffer and takes bytes_per_row because rows may be padded; it is
    // only valid while rendering lives.
    cv::Mat bgra(rendering.height(), rendering.width(), CV_8UC4, rendering.data(), static_cast<std::size_t>(rendering.bytes_per_row()));
    cv::Mat rgbx;
    cv::cvtColor(bgra, rgbx, cv::COLOR_BGRA2RGBA);
    return UIImageJPEGRepresentation(UIImage::imageWithMat(rgbx, CGImagePixelFormat::RGBX), 0.75);
}

class ImportedPageBytesTest : public folivo::test::ImportTest {};

TEST_F(ImportedPageBytesTest, PagesDrawnInTheirOwnProcessAreTheBytesTheAppMadeItself) {
    std::string text = "BT /F1 11 Tf 14 TL 72 760 Td\n";
    for (int line = 0; line < 30; ++line) text += "(Line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog.) '\n";
    text += "ET\n0.8 0.1 0.1 rg 100 100 200 150 re f\n";
    const auto path = inInbox("letter.pdf", MinimalPDF::build({{595, 842, 0, true, text}, {300, 200, 90, true, text}}, "(Letter)"));
    const auto expected = std::vector{pageBytesDrawnInProcess(path, 0), pageBytesDrawnInProcess(path, 1)};
    // import returns an error only when it fails, so an empty result means the import succeeded.
    ASSERT_FALSE(FileImporter::importerForURL(NSURL::fileURLWithPath(path))->import());

    auto context = DocumentManager::sharedManager().privateManagedObjectContext();
    context->performBlockAndWait([&] {
        auto documents = context->executeFetchRequestError(Document::fetchRequest()).value_or(NSManagedObjectSet());
        ASSERT_EQ(documents.size(), 1u);
        const auto pages = std::dynamic_pointer_cast<Document>(documents[0])->sortedPages();
        ASSERT_EQ(pages.size(), 2u);
        for (std::size_t i = 0; i < pages.size(); ++i) {
            SCOPED_TRACE(i);
            const auto stored = pages[i]->image()->data();
            // The bytes must be equal, not merely close, so any difference in scale, paper, hints
            // or quality fails the test.
            EXPECT_TRUE(std::vector<std::uint8_t>(stored.begin(), stored.end()) == expected[i]);
        }
    });
}

}  // namespace
