/*
 * Drives whole file imports through the shared operation queue and checks the outcome. It looks at
 * the progress overlay, the removal of inbox copies, the stored documents and their pages, and the
 * single alert that explains a failure. Each test writes its file with the fixture's inInbox or
 * into a temporary folder, queues a FileImportOperation, turns the main run loop until it
 * finishes, then reads storedDocuments, pageFolderEntries and the visible alerts. Failure cases
 * close their alert without notifying before the next case, so each case expects exactly one.
 * Limit cases lower the import settings through user defaults.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "HUD/ProgressHUD.h"
#include "Foundation/NSUserDefaults.h"
#include "import/FileImportOperation.h"
#include "import/ImportSettings.h"
#include "import/ImageImporter.h"
#include "support/Images.h"
#include "tests/import/ImportTestSupport.h"

namespace {

namespace fs = std::filesystem;
using folivo::test::isDark;
using folivo::test::MinimalPDF;
using folivo::test::PDFPageSpec;

// Reads the whole file as bytes; a missing file yields an empty string, since the stream fails and
// the range is empty.
std::string operationTestRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileImportOperationTest : public folivo::test::ImportTest {
protected:
    // Queues the import as start-up does and turns the main queue until it has ended.
    std::shared_ptr<FileImportOperation> importFile(const fs::path& path) {
        auto operation = FileImportOperation::initWithURL(NSURL::fileURLWithPath(path));
        FVEnvironment::sharedFVEnvironment().operationQueue()->addOperation(operation);
        // This uses EXPECT rather than ASSERT because gtest's fatal assertions only compile in
        // functions returning void; the wait has a limit of 60.
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 60));
        RunLoop::main().runFor(1);  // the overlay's fade
        return operation;
    }
    static std::vector<std::shared_ptr<UIAlertView>> alerts() { return UIAlertView::visibleAlertViews(); }
    // Fetches every stored document on the private context, deletes each and saves, all inside
    // performBlockAndWait so the work is done when it returns. A failed fetch gives an empty set
    // and deletes nothing.
    static void deleteStoredDocuments() {
        auto context = DocumentManager::sharedManager().privateManagedObjectContext();
        context->performBlockAndWait([&] {
            for (const auto& object : context->executeFetchRequestError(Document::fetchRequest()).value_or(NSManagedObjectSet()))
                context->deleteObject(object);
            ASSERT_TRUE(context->save(nullptr));
        });
    }
};

TEST_F(FileImportOperationTest, AnImportShowsItsProgressAndRemovesTheInboxCopyWhenDone) {
    const auto path = inInbox("letter.pdf", MinimalPDF::build({{200, 100}, {200, 100}}, "(Letter)"));
    // The operation is queued directly, not through importFile, so the overlay can be inspected
    // while it runs.
    auto operation = FileImportOperation::initWithURL(NSURL::fileURLWithPath(path));
    FVEnvironment::sharedFVEnvironment().operationQueue()->addOperation(operation);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !ProgressHUD::hudsInView(window).empty(); }));
    const auto hud = ProgressHUD::hudsInView(window).front();
    EXPECT_EQ(hud->labelText(), "Importing…");
    EXPECT_EQ(hud->mode(), ProgressHUDMode::Determinate);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return operation->isFinished(); }, 60));
    // The overlay captured mid-run must have reached full progress, and no overlay may remain in
    // the window.
    EXPECT_FLOAT_EQ(hud->progress(), 1.0f);
    EXPECT_TRUE(ProgressHUD::hudsInView(window).empty());

    // The inbox copy is deleted after a successful import.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(alerts().empty());
    const auto documents = storedDocuments();
    ASSERT_EQ(documents.size(), 1u);
    EXPECT_EQ(documents[0].name, "Letter");
    EXPECT_EQ(documents[0].pages.size(), 2u);
}

TEST_F(FileImportOperationTest, AFileThatCannotBeImportedLeavesNoDocumentAndTellsTheUserWhy) {
    std::string jpeg;
    {
        // The bytes come from a real encoded picture; the case below keeps only the first half to
        // make a truncated file.
        const auto bytes = UIImageJPEGRepresentation(folivo::test::patternImage(64, 64), 0.9);
        jpeg.assign(bytes.begin(), bytes.end());
    }
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        std::string reason;
    };
    const Case cases[] = {
        {"not a PDF", "corrupt.pdf", "%PDF-1.4\n1 0 obj garbage\n%%EOF\n", "The file could not be read as a PDF."},
        {"a PDF without pages", "empty.pdf", MinimalPDF::build({}), "The PDF has no pages."},
        {"a truncated JPEG", "photo.jpg", jpeg.substr(0, jpeg.size() / 2), "The file could not be read as a picture."},
        {"a page too large", "huge.pdf", MinimalPDF::build({{100, 100}, {40000, 100, 0, false}}), "Page 2 is too large to import."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = inInbox(c.file, c.bytes);
        importFile(path);
        EXPECT_TRUE(storedDocuments().empty());
        EXPECT_EQ(pageFolderEntries(), 0u);
        EXPECT_FALSE(fs::exists(path)) << "the inbox copy goes whether the import worked or not";
        EXPECT_TRUE(ProgressHUD::hudsInView(window).empty());
        const auto shown = alerts();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0]->title(), "Import Failed");
        // The message is the file name, " could not be imported.", a newline, then the case's
        // reason.
        EXPECT_EQ(shown[0]->message(), std::string(c.file) + " could not be imported.\n" + c.reason);
        // Dismisses the alert so the next case's count of one holds.
        UIAlertView::closeAllWithoutNotifying();
    }
}

TEST_F(FileImportOperationTest, ADocumentThatCannotBeSavedLeavesNothingAndTellsTheUser) {
    // The page folders' parent is taken by a file: no page picture can be written.
    fs::create_directories(dataRoot() / "Documents");
    MinimalPDF::write(dataRoot() / "Documents" / "documents", "in the way");
    const auto path = inInbox("letter.pdf", MinimalPDF::build({{200, 100}}));
    importFile(path);
    EXPECT_TRUE(storedDocuments().empty());
    EXPECT_FALSE(fs::exists(path));
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->message(), "letter.pdf could not be imported.\nThe document could not be saved.");
}

TEST_F(FileImportOperationTest, APageOverItsLimitsFailsTheImportNamingThePageAndTheNextImportRuns) {
    // Small limits keep the test quick; the defaults are 20 s and 1 GB a page.
    NSUserDefaults::standardUserDefaults()->setDoubleForKey(2, kPdfImportPageTimeLimitSetting);
    NSUserDefaults::standardUserDefaults()->setDoubleForKey(256, kPdfImportPageMemoryLimitSetting);
    std::string nested;
    // 500,000 nested q save operators followed by as many Q restores make a million operators on
    // page 3.
    for (int i = 0; i < 500'000; ++i) nested += "q ";
    for (int i = 0; i < 500'000; ++i) nested += "Q ";
    // A picture that claims a million pixels a side, drawn onto the page: its scaling never ends.
    const std::string bomb =
        "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
        "2 0 obj << /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >> endobj\n"
        "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >> endobj\n"
        "4 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] /Contents 5 0 R /Resources << /XObject << /Im1 6 0 R >> >> >> endobj\n"
        "5 0 obj << /Length 29 >> stream\nq 100 0 0 100 0 0 cm /Im1 Do Q\nendstream endobj\n"
        "6 0 obj << /Type /XObject /Subtype /Image /Width 1000000 /Height 1000000 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 4 >> stream\nabcd\nendstream endobj\n"
        "trailer << /Root 1 0 R >>\n%%EOF\n";
    struct Case {
        const char* name;
        const char* file;
        std::string bytes;
        std::string reason;
    };
    // Each bad file must fail naming its page, and a clean one-page import queued after it must
    // still succeed.
    const Case cases[] = {
        {"half a million nested saves", "nested.pdf", MinimalPDF::build({{100, 100}, {100, 100}, {100, 100, 0, false, nested}}),
         "Page 3 is too complex to import."},
        {"a picture of a million pixels a side", "picture.pdf", bomb, "Page 2 is too complex to import."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = inInbox(c.file, c.bytes);
        importFile(path);
        EXPECT_TRUE(storedDocuments().empty());
        EXPECT_EQ(pageFolderEntries(), 0u);
        EXPECT_FALSE(fs::exists(path));
        ASSERT_EQ(alerts().size(), 1u);
        EXPECT_EQ(alerts()[0]->message(), std::string(c.file) + " could not be imported.\n" + c.reason);
        UIAlertView::closeAllWithoutNotifying();

        // The follow-up import shows the queue keeps running after a page hit its limit.
        const auto next = inInbox("next.pdf", MinimalPDF::build({{200, 100}}, "(Next)"));
        importFile(next);
        EXPECT_TRUE(alerts().empty());
        ASSERT_EQ(storedDocuments().size(), 1u);
        EXPECT_EQ(storedDocuments()[0].name, "Next");
        // Removes the follow-up document so the next case's empty-store check starts from nothing.
        deleteStoredDocuments();
    }
}

TEST_F(FileImportOperationTest, APDFWithMorePagesThanAllowedIsRefusedBeforeAnyIsDrawn) {
    // A page limit of 3 against a five-page PDF built from default page specs.
    NSUserDefaults::standardUserDefaults()->setIntegerForKey(3, kPdfImportMaximumPagesSetting);
    const auto path = inInbox("long.pdf", MinimalPDF::build(std::vector<PDFPageSpec>(5)));
    importFile(path);
    EXPECT_TRUE(storedDocuments().empty());
    // No "Importing page" log line means the page count was refused before any page was drawn.
    EXPECT_TRUE(loggedLinesContaining("Importing page").empty());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_EQ(alerts()[0]->message(), "long.pdf could not be imported.\nThis PDF has too many pages to import (5; at most 3).");
}

TEST_F(FileImportOperationTest, AFileOutsideTheInboxIsImportedButNeverRemoved) {
    folivo::test::TempDir elsewhere;
    const auto good = elsewhere.path() / "letter.pdf";
    const auto bad = elsewhere.path() / "broken.pdf";
    MinimalPDF::write(good, MinimalPDF::build({{200, 100}}));
    MinimalPDF::write(bad, "not a pdf");
    const auto goodBytes = operationTestRead(good);
    importFile(good);
    importFile(bad);
    // A path that only passes through the inbox lies outside it all the same.
    importFile(UIApplication::inboxDirectory() / fs::relative(bad, UIApplication::inboxDirectory()));
    EXPECT_EQ(operationTestRead(good), goodBytes);
    EXPECT_EQ(operationTestRead(bad), "not a pdf");
    // Only the good file makes a document. bad was tried twice, and both files stay byte for byte
    // as they were.
    EXPECT_EQ(storedDocuments().size(), 1u);
}

TEST_F(FileImportOperationTest, TwoImportsRunOneAfterTheOther) {
    const auto first = inInbox("a.pdf", MinimalPDF::build(std::vector<PDFPageSpec>(3), "(First)"));
    const auto second = inInbox("b.pdf", MinimalPDF::build(std::vector<PDFPageSpec>(2), "(Second)"));
    auto queue = FVEnvironment::sharedFVEnvironment().operationQueue();
    auto a = FileImportOperation::initWithURL(NSURL::fileURLWithPath(first));
    auto b = FileImportOperation::initWithURL(NSURL::fileURLWithPath(second));
    queue->addOperation(a);
    queue->addOperation(b);
    // Both operations are queued before the run loop turns, so any interleaving would show in the
    // log.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return a->isFinished() && b->isFinished(); }, 60));

    std::vector<std::string> steps;
    // Keeps the text after "page ", the n/m step counter.
    for (const auto& line : loggedLinesContaining("Importing page")) steps.push_back(line.substr(line.find("page ") + 5));
    // All three steps of the first import come before either step of the second, so the queue ran
    // them one after the other.
    EXPECT_EQ(steps, (std::vector<std::string>{"1/3", "2/3", "3/3", "1/2", "2/2"}));
    const auto documents = storedDocuments();
    ASSERT_EQ(documents.size(), 2u);
    EXPECT_EQ(documents[0].pages.size() + documents[1].pages.size(), 5u);
}

TEST_F(FileImportOperationTest, AnImportedPictureIsStoredUprightFromItsOrientationFlag) {
    // Stored 60 × 40 with a dark block in its top-left corner, flagged to be turned a quarter
    // clockwise: upright it is 40 × 60 with the block at the top right.
    cv::Mat stored(40, 60, CV_8UC4, cv::Scalar(255, 255, 255, 255));
    stored(cv::Rect(0, 0, 15, 10)).setTo(cv::Scalar(0, 0, 0, 255));
    const auto picture = UIImage::imageWithMat(stored, CGImagePixelFormat::RGBX, 1.0, UIImageOrientation::Right);
    const auto bytes = UIImageJPEGRepresentation(picture, 0.95);
    const auto path = inInbox("photo.jpg", std::string(bytes.begin(), bytes.end()));
    // The JPEG header must carry the Right flag, or the import would have nothing to turn.
    ASSERT_EQ(UIImageReadFileHeaderAtPath(path)->orientation, UIImageOrientation::Right);

    importFile(path);
    const auto documents = storedDocuments();
    ASSERT_EQ(documents.size(), 1u);
    // rfind at position 0 is a prefix check, so the name must begin with "Imported ".
    EXPECT_EQ(documents[0].name.rfind("Imported ", 0), 0u);
    ASSERT_EQ(documents[0].pages.size(), 1u);
    const auto page = documents[0].pages[0];
    EXPECT_EQ(page->imageOrientation(), UIImageOrientation::Up);
    EXPECT_EQ(page->pixels().cols, 40);
    EXPECT_EQ(page->pixels().rows, 60);
    // Upright at 40 × 60, the block from the stored top left now sits at the top right: (35, 5) is
    // dark and (5, 5) is not.
    EXPECT_TRUE(isDark(page, 35, 5));
    EXPECT_FALSE(isDark(page, 5, 5));
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
