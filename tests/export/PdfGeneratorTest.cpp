// PDF files as real readers see them (qpdf, pdfinfo, pdfimages), the placement rule, the bad
// inputs that must leave no file, and the size estimates.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "Logging/Logging.h"
#include "export/HaruPDFGenerator.h"
#include "export/PdfGenerator.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVEnvironment.h"
#include "store/Settings.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/Images.h"

namespace folivo::test {
namespace {

namespace fs = std::filesystem;

// Exit status of the command, or -1 when it could not be started or did not exit normally,
// together with everything it printed.
struct PdfToolResult {
    int status = -1;
    std::string output;
};

// Runs a reader on the command line; its standard output and error together.
PdfToolResult pdfRunTool(const std::string& command) {
    PdfToolResult result;
    // Appending 2>&1 sends the tool's error messages into the same pipe, so a failing reader's
    // complaint shows up in `output` for the test's failure message.
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return result;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) result.output.append(buffer.data(), n);
    const int status = pclose(pipe);
    // A tool that ends by a signal gets no exit code and is reported as -1, the same as one that
    // never started.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Single quotes keep spaces in the test's temporary paths from splitting the shell command.
std::string pdfQuoted(const fs::path& path) { return "'" + path.string() + "'"; }

// The whole file as raw bytes, so image streams can be compared byte for byte; a missing file
// gives an empty string.
std::string pdfFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void pdfWriteBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The lines of `pdfinfo` that start with the key ("Title:", "Pages:"…), value only.
std::string pdfInfoValue(const std::string& info, const std::string& key) {
    // Looks for the key at the start of a line. When it is not found after a newline, the key is
    // also accepted at the very start of the report.
    const auto at = info.find("\n" + key);
    const auto start = at == std::string::npos ? (info.rfind(key, 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (start == std::string::npos) return "<none>";
    auto value = info.substr(start + key.size());
    value = value.substr(0, value.find('\n'));
    // Drops the padding spaces after the key, so "Pages:          3" gives "3". A value made only
    // of spaces gives an empty string.
    return value.substr(value.find_first_not_of(' ') == std::string::npos ? value.size() : value.find_first_not_of(' '));
}

// pdfinfo's report with the sizes of pages 1 to `pages`; one run, since each run of a reader costs.
std::string pdfInfoWithPages(const fs::path& pdf, int pages) {
    return pdfRunTool("pdfinfo -f 1 -l " + std::to_string(pages) + " " + pdfQuoted(pdf)).output;
}

// The sizes of pages first to last, as pdfinfo prints them ("595.276 x 841.89 pts (A4)").
std::vector<std::string> pdfPageSizes(const std::string& info, int pages) {
    std::vector<std::string> sizes;
    for (int page = 1; page <= pages; ++page) {
        char key[32];
        // Formats the page number right-aligned in four places, so page 1 gives "Page    1 size:",
        // the key the tests look up in pdfinfo's report.
        std::snprintf(key, sizeof key, "Page %4d size:", page);
        sizes.push_back(pdfInfoValue(info, key));
    }
    return sizes;
}

// Collects each error the generator passes to its delegate, so a test can check that one failed
// write reports exactly one error.
class PdfFailureRecorder : public PdfGeneratorDelegate {
public:
    void pdfGeneratorDidFailWithError(PdfGenerator&, const NSError& error) override { errors.push_back(error); }
    std::vector<NSError> errors;
};

class PdfWriting : public DataRootTest {
protected:
    // The shared document manager and environment are reset so each test sees a fresh store under
    // its own data root. The log sinks are replaced so `sink_` holds only this test's log lines.
    void SetUp() override {
        DataRootTest::SetUp();
        DocumentManager::resetSharedManagerForTesting();
        FVEnvironment::resetForTesting();
        sink_ = std::make_shared<CollectingSink>();
        Logging::removeAllSinks();
        Logging::addSink(sink_);
        out_ = dataRoot() / "out";
        fs::create_directories(out_);
    }
    void TearDown() override {
        // The generator instance outlives the test, so the delegate set by a test is cleared
        // before the next test runs.
        PdfGenerator::instance().setDelegate(nullptr);
        // Queued work runs to its end before the manager it may use is reset.
        RunLoop::main().runUntilIdle();
        DocumentManager::resetSharedManagerForTesting();
        FVEnvironment::resetForTesting();
        RunLoop::main().reset();
        Logging::flush();
        Logging::removeAllSinks();
        DataRootTest::TearDown();
    }

    std::shared_ptr<NSManagedObjectContext> context() { return DocumentManager::sharedManager().managedObjectContext(); }

    // A saved document with one page per picture size.
    std::shared_ptr<Document> makeDocument(const std::vector<std::pair<int, int>>& sizes, const std::string& pageSize,
                                           const std::string& orientation) {
        // The document is created in the shared manager's context and saved, so its pages' image
        // files exist on disk before a snapshot is taken.
        auto document = DocumentManager::sharedManager().createDocumentInManagedObjectContext(context());
        document->setName("Receipts");
        document->setPageSize(pageSize);
        document->setPageOrientation(orientation);
        for (auto [w, h] : sizes) document->addPageWithImage(patternImage(w, h));
        EXPECT_TRUE(context()->save());
        return document;
    }

    fs::path write(const PdfSnapshot& snapshot, std::string_view pdfSize, NSError* error = nullptr,
                   const std::string& name = "out.pdf") {
        const auto path = out_ / name;
        // The result is kept in `lastResult_`, and the path is returned even when the write fails,
        // so tests can check that no file is left there.
        lastResult_ = PdfGenerator::instance().createPDFFile(path, snapshot, pdfSize, error);
        return path;
    }

    // Files in the output folder other than the PDFs the test expects: a write leaves no leftovers.
    std::vector<std::string> outputFolderEntries() const {
        std::vector<std::string> names;
        // Lists every entry in the output folder; the tests compare the list with the files they
        // expect.
        for (const auto& entry : fs::directory_iterator(out_)) names.push_back(entry.path().filename().string());
        return names;
    }

    fs::path out_;
    bool lastResult_ = false;
    std::shared_ptr<CollectingSink> sink_;
};

TEST_F(PdfWriting, ThreePageDocumentAtActualSizeReadsBackInEveryReader) {
    auto document = makeDocument({{1000, 1000}, {400, 300}, {300, 500}}, std::string(PageSizeA4),
                                 std::string(PageOrientationPortrait));
    // The title mixes accented letters, CJK characters and an emoji; pdfinfo must read it back
    // exactly.
    auto snapshot = PdfGenerator::instance().snapshotForDocument(*document, "Café Ärger 東京 😀", "");
    const auto pdf = write(snapshot, PDFSizeActual);
    ASSERT_TRUE(lastResult_);
    // Only the finished PDF is left; the write left no temporary file beside it.
    EXPECT_EQ(outputFolderEntries(), std::vector<std::string>{"out.pdf"});

    EXPECT_EQ(pdfRunTool("qpdf --check " + pdfQuoted(pdf)).status, 0);

    const auto info = pdfInfoWithPages(pdf, 3);
    EXPECT_EQ(pdfInfoValue(info, "Pages:"), "3") << info;
    EXPECT_EQ(pdfInfoValue(info, "Title:"), "Café Ärger 東京 😀");
    EXPECT_EQ(pdfInfoValue(info, "Creator:"), "Folivo Scan");
    EXPECT_EQ(pdfInfoValue(info, "Keywords:"), "<none>");
    EXPECT_EQ(pdfPageSizes(info, 3), std::vector<std::string>(3, "595.276 x 841.89 pts (A4)"));

    const auto list = pdfRunTool("pdfimages -list " + pdfQuoted(pdf));
    int jpegs = 0;
    // Counts each " jpeg " in pdfimages' list, starting each search one character past the last
    // match; three pages should give three JPEG images.
    for (std::size_t at = 0; (at = list.output.find(" jpeg ", at)) != std::string::npos; ++at) ++jpegs;
    EXPECT_EQ(jpegs, 3) << list.output;

    // Each image stream is the stored page file, byte for byte.
    ASSERT_EQ(pdfRunTool("pdfimages -j " + pdfQuoted(pdf) + " " + pdfQuoted(out_ / "image")).status, 0);
    const auto pages = document->sortedPages();
    for (std::size_t i = 0; i < pages.size(); ++i) {
        char name[32];
        // pdfimages numbers the files it writes from 000 in page order, the order of
        // `sortedPages`.
        std::snprintf(name, sizeof name, "image-%03zu.jpg", i);
        SCOPED_TRACE(name);
        const auto stored = pdfFileBytes(pages[i]->image()->filename());
        ASSERT_FALSE(stored.empty());
        // Equal bytes show that at actual size each page's JPEG is placed as it is stored, not
        // encoded again.
        EXPECT_TRUE(pdfFileBytes(out_ / name) == stored);
    }

    // The 1000 x 1000 picture is shrunk to the A4 page's width and centred.
    const auto qdf = out_ / "qdf.pdf";
    // QDF output with object streams turned off leaves the page content streams readable, so the
    // placement operator can be found as plain text.
    ASSERT_EQ(pdfRunTool("qpdf --qdf --object-streams=disable " + pdfQuoted(pdf) + " " + pdfQuoted(qdf)).status, 0);
    // The 1000 by 1000 picture is scaled to the page width, 595 by 595, and moved up by (841 −
    // 595) / 2 = 123 to centre it.
    EXPECT_NE(pdfFileBytes(qdf).find("595 0 0 595 0 123 cm"), std::string::npos);
}

TEST_F(PdfWriting, PageSizesFollowThePageOptions) {
    struct Case {
        std::string pageSize, orientation;
        std::string expected;
    };
    // Fit uses the picture's own size and ignores landscape: 240 by 320 stays 240 by 320. Values
    // the generator does not know fall back to portrait Letter.
    const std::vector<Case> cases = {
        {std::string(PageSizeBusinessCard), std::string(PageOrientationLandscape), "432 x 288 pts"},
        {std::string(PageSizeLegal), std::string(PageOrientationPortrait), "612 x 1008 pts"},
        {std::string(PageSizeA4), std::string(PageOrientationLandscape), "841.89 x 595.276 pts (A4)"},
        {std::string(PageSizeFit), std::string(PageOrientationLandscape), "240 x 320 pts"},
        {"PageSizeTabloid", "PageOrientationSideways", "612 x 792 pts (letter)"},
    };
    // Read back from the store, a document's values select its page like the constants do.
    makeDocument({{240, 320}}, "PageSizeBusinessCard", "PageOrientationLandscape");
    RunLoop::main().runUntilIdle();
    // Resetting the manager and fetching again gives a document read back from the store, not the
    // object that was just created.
    DocumentManager::resetSharedManagerForTesting();
    auto found = context()->executeFetchRequestError(Document::fetchRequest());
    ASSERT_TRUE(found && found->size() == 1u);
    auto document = std::dynamic_pointer_cast<Document>(found->front());
    ASSERT_TRUE(document);
    auto snapshot = PdfGenerator::instance().snapshotForDocument(*document, "Sizes", "tax, 2015");
    // Adds one page per later case that reuses the first page's image file, each with that case's
    // size and orientation.
    for (std::size_t i = 1; i < cases.size(); ++i) {
        snapshot.pages.push_back({snapshot.pages[0].imageFile, {cases[i].pageSize, cases[i].orientation}});
    }
    const auto pdf = write(snapshot, PDFSizeActual);
    ASSERT_TRUE(lastResult_);
    const auto info = pdfInfoWithPages(pdf, static_cast<int>(cases.size()));
    const auto sizes = pdfPageSizes(info, static_cast<int>(cases.size()));
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(sizes[i], cases[i].expected) << cases[i].pageSize << " " << cases[i].orientation;
    }
    // The keywords passed to the snapshot are written to the PDF as given.
    EXPECT_EQ(pdfInfoValue(info, "Keywords:"), "tax, 2015");
}

TEST_F(PdfWriting, SmallerResolutionsAndPicturesAreEncodedAnew) {
    auto document = makeDocument({{1000, 800}}, std::string(PageSizeFit), std::string(PageOrientationPortrait));
    auto pdf = write(PdfGenerator::instance().snapshotForPage(*document->sortedPages()[0], "Page", "Überweisung"),
                     PDFSizeSmall);
    ASSERT_TRUE(lastResult_);
    // √0.1 of each side (rounded up by the scaler), on a page of the new size.
    const auto info = pdfInfoWithPages(pdf, 1);
    // The small size keeps a tenth of the area, so each side is scaled by √0.1 ≈ 0.316: 1000 gives
    // 316.2, rounded up to 317, and 800 gives 252.98, rounded up to 253.
    EXPECT_EQ(pdfPageSizes(info, 1), std::vector<std::string>{"317 x 253 pts"});
    EXPECT_EQ(pdfInfoValue(info, "Keywords:"), "Überweisung");
    // At a smaller size the picture is encoded again, and the result is still a JPEG.
    EXPECT_NE(pdfRunTool("pdfimages -list " + pdfQuoted(pdf)).output.find(" jpeg "), std::string::npos);

    // A picture that is on its side is put upright; it takes the settings' page options.
    Settings::sharedSettings().setPdfPageSize(std::string(PageSizeFit));
    // A 60 by 40 picture with the Right orientation is 40 by 60 once put upright, which becomes
    // the size of the Fit page.
    auto picture = patternImage(60, 40, UIImageOrientation::Right);
    pdf = write(PdfGenerator::instance().snapshotForImage(picture, "Picture", ""), PDFSizeActual, nullptr, "picture.pdf");
    ASSERT_TRUE(lastResult_);
    EXPECT_EQ(pdfPageSizes(pdfInfoWithPages(pdf, 1), 1), std::vector<std::string>{"40 x 60 pts"});

    // Two writes at once share no temporary file: each PDF holds its own picture, nothing else is left.
    std::latch start(2);
    // Each thread writes a PDF with a picture of its own width, so a shared temporary file would
    // show up as the wrong size in one of the two files.
    auto writeAtOnce = [&](int width, const std::string& name) {
        return std::thread([&, width, name] {
            PdfSnapshot snapshot;
            snapshot.picture = solidImage(width, 200, cv::Vec4b(90, 90, 90, 255));
            snapshot.pictureOptions = {std::string(PageSizeFit), std::string(PageOrientationPortrait)};
            // The latch holds both threads until both have arrived, so the two createPDFFile calls
            // start together.
            start.arrive_and_wait();
            EXPECT_TRUE(PdfGenerator::instance().createPDFFile(out_ / name, snapshot, PDFSizeLarge));
        });
    };
    auto first = writeAtOnce(400, "first.pdf");
    auto second = writeAtOnce(600, "second.pdf");
    first.join();
    second.join();
    // √0.5 of each side, rounded up.
    EXPECT_EQ(pdfPageSizes(pdfInfoWithPages(out_ / "first.pdf", 1), 1), std::vector<std::string>{"283 x 142 pts"});
    // The large size keeps half the area: 600 × √0.5 ≈ 424.3 gives 425, 400 gives 283 and 200
    // gives 142.
    EXPECT_EQ(pdfPageSizes(pdfInfoWithPages(out_ / "second.pdf", 1), 1), std::vector<std::string>{"425 x 142 pts"});
    auto names = outputFolderEntries();
    std::sort(names.begin(), names.end());
    // The folder holds only the PDFs written in this test: no temporary file is left after either
    // concurrent write.
    EXPECT_EQ(names, (std::vector<std::string>{"first.pdf", "out.pdf", "picture.pdf", "second.pdf"}));
}

TEST_F(PdfWriting, DocumentWithoutPagesGivesAnEmptyPdf) {
    // A document with no pages still writes a file and reports success.
    auto document = makeDocument({}, std::string(PageSizeA4), std::string(PageOrientationPortrait));
    const auto pdf = write(PdfGenerator::instance().snapshotForDocument(*document, "Empty", ""), PDFSizeActual);
    ASSERT_TRUE(lastResult_);
    // pdfinfo refuses a PDF without pages; qpdf reads it.
    EXPECT_EQ(pdfRunTool("qpdf --check " + pdfQuoted(pdf)).status, 0);
    EXPECT_EQ(pdfRunTool("qpdf --show-npages " + pdfQuoted(pdf)).output, "0\n");
}

// Each case must fail with its own code, delete even an older file at the output path, pass the
// error to both the caller and the delegate, and log "not written".
TEST_F(PdfWriting, BadPagesGiveNoFileAnErrorAndALogLine) {
    auto recorder = std::make_shared<PdfFailureRecorder>();
    PdfGenerator::instance().setDelegate(recorder);
    auto document = makeDocument({{50, 40}}, std::string(PageSizeA4), std::string(PageOrientationPortrait));
    const auto goodFile = document->sortedPages()[0]->image()->filename();
    const PdfPageOptions a4{std::string(PageSizeA4), std::string(PageOrientationPortrait)};
    const PdfPageOptions fit{std::string(PageSizeFit), std::string(PageOrientationPortrait)};

    const auto notJpeg = dataRoot() / "page.png";
    pdfWriteBytes(notJpeg, UIImagePNGRepresentation(patternImage(20, 20)));
    // A page file that lost its end (its header still reads): at "PDFSizeActual" it would go in undecoded.
    const auto cutShort = dataRoot() / "cut.jpg";
    fs::copy_file(goodFile, cutShort);
    fs::resize_file(cutShort, fs::file_size(goodFile) - 16);
    const auto tooWide = dataRoot() / "wide.jpg";
    // 14,401 pixels wide, one more than the 14,400-point limit its case names for a Fit page.
    pdfWriteBytes(tooWide, UIImageJPEGRepresentation(solidImage(14'401, 4, cv::Vec4b(9, 9, 9, 255)), 0.75));

    auto pages = [](std::vector<PdfSnapshotPage> list) {
        PdfSnapshot snapshot;
        snapshot.pages = std::move(list);
        return snapshot;
    };
    auto picture = [](UIImagePtr image, PdfPageOptions options) {
        PdfSnapshot snapshot;
        snapshot.picture = std::move(image);
        snapshot.pictureOptions = std::move(options);
        return snapshot;
    };
    struct Case {
        std::string name;
        PdfSnapshot snapshot;
        std::string_view pdfSize;
        long code;
    };
    // The missing file fails at the small size as well as at actual size, so the check does not
    // depend on the pages being encoded again.
    const std::vector<Case> cases = {
        {"missing page file", pages({{goodFile, a4}, {dataRoot() / "gone.jpg", a4}}), PDFSizeActual, 0x1017},
        {"missing at a smaller size", pages({{dataRoot() / "gone.jpg", a4}}), PDFSizeMedium, 0x1017},
        {"not a JPEG", pages({{notJpeg, a4}}), PDFSizeActual, 0x1063},
        {"cut-short page file", pages({{goodFile, a4}, {cutShort, a4}}), PDFSizeActual, 0x1031},
        {"Fit page beyond 14,400 points", pages({{tooWide, fit}}), PDFSizeActual, 0x1054},
        {"Fit picture beyond 14,400 points", picture(solidImage(4, 14'401, cv::Vec4b(1, 2, 3, 255)), fit), PDFSizeActual,
         0x1054},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        recorder->errors.clear();
        // An older file at the place would otherwise pass for the new one.
        std::ofstream(out_ / "out.pdf") << "old";
        // Starts empty; after the write it should carry the case's code and an empty domain.
        NSError error;
        const auto pdf = write(c.snapshot, c.pdfSize, &error);
        EXPECT_FALSE(lastResult_);
        EXPECT_FALSE(fs::exists(pdf));
        // An empty folder shows that the older "old" file was removed too, not just that no new
        // file appeared.
        EXPECT_TRUE(outputFolderEntries().empty());
        EXPECT_EQ(error.domain(), "");
        EXPECT_EQ(error.code(), c.code);
        // The delegate hears each failure once, so the list is cleared at the top of each case.
        ASSERT_EQ(recorder->errors.size(), 1u);
        EXPECT_EQ(recorder->errors[0].code(), c.code);
        // Log lines are flushed before the sink is searched, so the failure line has reached it.
        Logging::flush();
        EXPECT_TRUE(sink_->contains("not written")) << error.localizedDescription();
    }

    // The generator is sound after a failure.
    write(PdfGenerator::instance().snapshotForDocument(*document, "Fine", ""), PDFSizeActual);
    // A good write straight after the failures succeeds, so no failed write left the generator
    // unusable.
    EXPECT_TRUE(lastResult_);
}

// Expected rectangles are x, y, width, height in points, with the picture centred on the page.
TEST(PdfPlacement, ImagesAreCentredAndOnlyEverShrunk) {
    struct Case {
        long imageWidth, imageHeight, pageWidth, pageHeight;
        PdfImagePlacement expected;
    };
    // Worked examples: 400 by 300 on Letter fits as it is, at x = (612 − 400) / 2 = 106 and y =
    // (792 − 300) / 2 = 246. 600 by 2000 is scaled by 841/2000, giving a width of 252 at x = 171.
    const Case cases[] = {
        {1000, 1000, 595, 841, {0, 123, 595, 595}},     // wider than A4: fitted to the width
        {400, 300, 612, 792, {106, 246, 400, 300}},     // fits Letter: one point per pixel
        {2448, 3264, 2448, 3264, {0, 0, 2448, 3264}},   // a Fit page is the image's own size
        {600, 2000, 595, 841, {171, 0, 252, 841}},      // taller than the page: fitted to the height
        {595, 841, 595, 841, {0, 0, 595, 841}},         // exactly the page
        {1190, 1682, 595, 841, {0, 0, 595, 841}},       // same proportions, r == q: fitted to the height
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.imageWidth) + "x" + std::to_string(c.imageHeight));
        EXPECT_EQ(PdfGenerator::placementForImage(c.imageWidth, c.imageHeight, c.pageWidth, c.pageHeight), c.expected);
    }
}

TEST(PdfPlacement, PageValuesMapToTheLibrarysSizes) {
    EXPECT_EQ(HaruPDFGenerator::dimensionToHaruDimension(PageSizeLetter), 0);
    EXPECT_EQ(HaruPDFGenerator::dimensionToHaruDimension(PageSizeLegal), 1);
    EXPECT_EQ(HaruPDFGenerator::dimensionToHaruDimension(PageSizeA4), 3);
    EXPECT_EQ(HaruPDFGenerator::dimensionToHaruDimension(PageSizeBusinessCard), 8);
    // Only the exact constants map to their sizes. A plain "A4" gives 0, the same value as Letter,
    // and lowercase "landscape" gives 0 like any other word the function does not know.
    EXPECT_EQ(HaruPDFGenerator::dimensionToHaruDimension("A4"), 0);
    EXPECT_EQ(HaruPDFGenerator::orientationToHaruOrientation(PageOrientationLandscape), 1);
    EXPECT_EQ(HaruPDFGenerator::orientationToHaruOrientation("landscape"), 0);
}

// Reuses the PdfWriting setup for the store and the data root that the estimate tests need.
class PdfEstimates : public PdfWriting {};

TEST_F(PdfEstimates, EstimatesScaleTheStoredFilesByTheAreaFactor) {
    // A JPEG padded to a million bytes: only the file size and header count.
    auto jpeg = UIImageJPEGRepresentation(patternImage(30, 20), 0.75);
    // Padding with zeros grows the file to a million bytes while its header still reads, so the
    // estimate can only come from the file's size.
    jpeg.resize(1'000'000, 0);
    const auto file = dataRoot() / "million.jpg";
    pdfWriteBytes(file, jpeg);

    auto& generator = PdfGenerator::instance();
    const auto estimate = generator.estimatedByteSizeForJPEGImageAtPath(file);
    ASSERT_TRUE(estimate);
    // Each smaller size scales the file size by its area factor: 0.1 for small, 0.25 for medium
    // and 0.5 for large.
    EXPECT_NEAR(estimate->at("PDFSizeSmall"), 100'000, 0.01);
    EXPECT_NEAR(estimate->at("PDFSizeMedium"), 250'000, 0.01);
    EXPECT_NEAR(estimate->at("PDFSizeLarge"), 500'000, 0.01);
    EXPECT_EQ(estimate->at("PDFSizeActual"), 1'000'000);

    EXPECT_FALSE(generator.estimatedByteSizeForJPEGImageAtPath(dataRoot() / "gone.jpg"));
    std::ofstream(dataRoot() / "text.jpg") << "not a picture";
    // A file that is not a JPEG gives no estimate, the same as a missing one.
    EXPECT_FALSE(generator.estimatedByteSizeForJPEGImageAtPath(dataRoot() / "text.jpg"));

    // Sums: missing estimates and entries count as 0.
    const auto zero = PdfGenerator::zeroSizeDictionary();
    // Every size key is present with 0; the sums below start from this.
    EXPECT_EQ(zero, (PdfSizeEstimate{{"PDFSizeActual", 0}, {"PDFSizeLarge", 0}, {"PDFSizeMedium", 0}, {"PDFSizeSmall", 0}}));
    EXPECT_EQ(PdfGenerator::addSizeDictionaryToDictionary(std::nullopt, std::nullopt), zero);
    // A key that is missing from one side counts as 0: the small size keeps the first side's
    // 100,000.
    const auto sum = PdfGenerator::addSizeDictionaryToDictionary(*estimate, PdfSizeEstimate{{"PDFSizeActual", 24}});
    EXPECT_EQ(sum.at("PDFSizeActual"), 1'000'024);
    EXPECT_NEAR(sum.at("PDFSizeSmall"), 100'000, 0.01);

    // Two documents: the sum of their pages' files.
    auto first = makeDocument({{30, 20}, {40, 30}}, std::string(PageSizeA4), std::string(PageOrientationPortrait));
    auto second = makeDocument({{50, 30}}, std::string(PageSizeA4), std::string(PageOrientationPortrait));
    double expected = 0;
    for (const auto& document : {first, second}) {
        // The expected actual size is the sum of the stored page files across both documents.
        for (const auto& page : document->pages()) expected += static_cast<double>(fs::file_size(page->image()->filename()));
    }
    const auto both = PdfGenerator::addSizeDictionaryToDictionary(generator.estimatedByteSizeForDocument(*first),
                                                                  generator.estimatedByteSizeForDocument(*second));
    EXPECT_EQ(both.at("PDFSizeActual"), expected);
    EXPECT_NEAR(both.at("PDFSizeMedium"), expected * 0.25, 0.01);

    // A picture without a file: its JPEG at the export quality.
    const auto picture = patternImage(64, 48);
    const auto pictureEstimate = generator.estimatedByteSizeForImage(picture);
    ASSERT_TRUE(pictureEstimate);
    // A picture with no stored file is estimated from its JPEG encoding at quality 0.75.
    EXPECT_EQ(pictureEstimate->at("PDFSizeActual"), static_cast<double>(UIImageJPEGRepresentation(picture, 0.75).size()));
}

}  // namespace
}  // namespace folivo::test
