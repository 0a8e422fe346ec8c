// Building a job's files before it is sent: the staleness rule, document PDFs reused until their
// document changes, pages and pictures built anew, one file at a time, and builds that fail.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <thread>

#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "UIKit/UIApplication.h"
#include "export/ExportFileBuilder.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVEnvironment.h"
#include "store/FileHelpers.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/Images.h"

namespace folivo::test {
namespace {

namespace fs = std::filesystem;

class ExportFileBuilderTest : public DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        DocumentManager::resetSharedManagerForTesting();
        UIApplication::sharedApplication().reset();
        sink = std::make_shared<CollectingSink>();
        Logging::removeAllSinks();
        Logging::addSink(sink);
    }
    void TearDown() override {
        FVEnvironment::resetForTesting();
        RunLoop::main().runUntilIdle();
        DocumentManager::resetSharedManagerForTesting();
        RunLoop::main().reset();
        UIApplication::sharedApplication().reset();
        Logging::flush();
        Logging::removeAllSinks();
        DataRootTest::TearDown();
    }

    std::shared_ptr<NSManagedObjectContext> context() { return DocumentManager::sharedManager().managedObjectContext(); }

    std::shared_ptr<Document> makeDocument(const std::string& name, int pages) {
        auto document = DocumentManager::sharedManager().createDocumentInManagedObjectContext(context());
        document->setName(name);
        for (int i = 0; i < pages; ++i) document->addPageWithImage(solidImage(60, 80, cv::Vec4b(90, 120, 150, 255)));
        EXPECT_TRUE(context()->save());
        return document;
    }

    static std::shared_ptr<Exportable> prepared(std::shared_ptr<Exportable> exportable, ExportFormat format,
                                                const std::string& resolution = "PDFSizeActual") {
        exportable->setFormat(format);
        exportable->setResolution(resolution);
        return exportable;
    }

    static void writeFile(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string readFile(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool logged(const std::string& text) {
        Logging::flush();
        return sink->contains(text);
    }

    std::shared_ptr<CollectingSink> sink;
};

// Only a document time strictly earlier than the file's time keeps the file. A missing file, a
// document time equal to or later than the file's, or no document time at all (as for a page or a
// picture) each call for a rebuild; the equal-instant case counts as changed.
TEST_F(ExportFileBuilderTest, TheStalenessRule) {
    const fs::path file = dataRoot() / "tmp" / "export.pdf";
    const auto fileTime = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The file clock is converted to the system clock so the case times compare on the same scale
    // as the document update times given to needsToRegenerateFile.
    const NSDate fileDate = std::chrono::file_clock::to_sys(fileTime);
    struct Case {
        std::string name;
        bool exists;
        std::optional<NSDate> documentUpdatedAt;
        bool rebuild;
    };
    const std::vector<Case> cases = {
        {"missing", false, fileDate - std::chrono::seconds(10), true},
        {"document changed before the file", true, fileDate - std::chrono::seconds(10), false},
        {"document changed at the same instant", true, fileDate, true},
        {"document changed after the file", true, fileDate + std::chrono::seconds(1), true},
        {"a page or picture: no document time", true, std::nullopt, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts with no file, so the "missing" case is not spoiled by the file an
        // earlier case wrote.
        fs::remove(file);
        if (c.exists) {
            writeFile(file, "%PDF-1.3");
            // The time is set after the write, because writing stamps the file with the present
            // moment.
            fs::last_write_time(file, fileTime);
        }
        EXPECT_EQ(ExportFileBuilder::needsToRegenerateFile(file, c.documentUpdatedAt), c.rebuild);
    }
    // The case with no document time is logged with an update time of zero and fileUpToDate = 0;
    // the "changed before the file" case is the one logged as up to date.
    EXPECT_TRUE(logged("and the document was updated at: 0.000000: fileUpToDate = 0"));
    EXPECT_TRUE(logged("fileUpToDate = 1"));
}

TEST_F(ExportFileBuilderTest, ADocumentPdfIsReusedUntilTheDocumentChanges) {
    auto document = makeDocument("Invoice", 2);
    auto exportable = prepared(DocumentExportable::initWithDocument(document), ExportFormatPDF);
    auto container = ExportContainer::initWithExportables({exportable});
    // The path is taken once and reused, so every check below looks at the same file the builder
    // writes.
    const fs::path file = exportable->fileToExport();

    ExportFileBuilder builder;
    // A new document has no file yet, so the first build is required.
    EXPECT_TRUE(builder.needsToRegenerateExportableInContainer(*exportable, *container));
    ASSERT_TRUE(builder.resizeExportContainer(*container));
    EXPECT_EQ(readFile(file).substr(0, 5), "%PDF-");
    // A count of zero after the build shows each background task the builder began was also ended.
    EXPECT_EQ(UIApplication::sharedApplication().backgroundTaskCount(), 0u);

    // Older than the file: kept as it is.
    const auto built = fs::file_time_type::clock::now() + std::chrono::hours(1);
    // Setting the file an hour into the future puts the document's last update before it, so the
    // rule keeps the file.
    fs::last_write_time(file, built);
    EXPECT_FALSE(builder.needsToRegenerateExportableInContainer(*exportable, *container));
    ASSERT_TRUE(builder.resizeExportContainer(*container));
    // An unchanged write time shows the file was left in place, not rewritten with the same bytes.
    EXPECT_EQ(fs::last_write_time(file), built);

    // A change after the file was built: built anew.
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    // The file is set back an hour before the rename and save, so the document's new update time
    // falls after the file's.
    fs::last_write_time(file, earlier);
    document->setName("Invoice, paid");
    ASSERT_TRUE(context()->save());
    EXPECT_TRUE(builder.needsToRegenerateExportableInContainer(*exportable, *container));
    ASSERT_TRUE(builder.resizeExportContainer(*container));
    EXPECT_GT(fs::last_write_time(file), earlier);
    // No background task end was counted as invalid across the three builds.
    EXPECT_EQ(UIApplication::sharedApplication().invalidBackgroundTaskEndCount(), 0u);
}

TEST_F(ExportFileBuilderTest, PagesAndPicturesAreBuiltAnewOneAtATimeInOrder) {
    auto document = makeDocument("Pages", 2);
    auto pages = document->sortedPages();
    auto first = prepared(DocumentPageExportable::initWithPage(pages[0]), ExportFormatJPEG);
    auto second = prepared(ImageExportable::initWithImage(solidImage(100, 50, cv::Vec4b(10, 20, 30, 255))), ExportFormatJPEG,
                           "PDFSizeSmall");
    auto container = ExportContainer::initWithExportables({first, second});
    // The page's file already holds stale bytes; pages have no document time, so it is rebuilt
    // anyway.
    writeFile(first->fileToExport(), "old");

    // The file queue is held between operations, so that each operation it is given can be seen alone.
    auto queue = NSOperationQueue::create();
    // A suspended queue installed as the file operation queue holds each operation the builder
    // hands over until the loop below releases it.
    queue->setSuspended(true);
    FVEnvironment::sharedFVEnvironment().setFileOperationQueue(queue);
    std::atomic<bool> done{false};
    // The caller thread writes this flag; join at the end orders that write before it is read.
    bool complete = false;
    // The build runs on its own thread, so the main thread stays free to pump the run loop and let
    // the held queue go.
    std::thread caller([&] {
        complete = ExportFileBuilder().resizeExportContainer(*container);
        done = true;
    });
    std::vector<std::shared_ptr<Exportable>> seen;
    while (!done) {
        // This waits until the build has finished or has handed the queue some work; an empty
        // queue at that point means the build finished, and the loop ends.
        RunLoop::main().runUntil([&] { return done || queue->operationCount() > 0; }, 10);
        auto held = queue->operations();
        if (held.empty()) continue;
        // Each time the queue holds work it should hold exactly one operation, so files are handed
        // over one after another.
        EXPECT_EQ(held.size(), 1u) << "a second file was given before the first was built";
        seen.push_back(std::static_pointer_cast<ExportFileBuilderOperation>(held[0])->exportable());
        // The queue is let go only until it drains, then held again, so the next operation can be
        // caught on its own.
        queue->setSuspended(false);
        RunLoop::main().runUntil([&] { return queue->operationCount() == 0; }, 10);
        queue->setSuspended(true);
    }
    caller.join();
    EXPECT_TRUE(complete);
    // The second may be given and built while the queue is let go for the first; whenever the queue
    // was seen holding work, it held one file, and the first was given first.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0], first);
    if (seen.size() > 1) {
        EXPECT_EQ(seen[1], second);
    }
    // Since the second file was given after the first, its write time must not come before the
    // first file's.
    EXPECT_LE(fs::last_write_time(first->fileToExport()), fs::last_write_time(second->fileToExport()));

    auto page = UIImage::imageWithContentsOfFile(first->fileToExport());
    ASSERT_TRUE(page);
    // The page was exported at PDFSizeActual, so it keeps the 60-pixel width of the page image
    // made in makeDocument.
    EXPECT_EQ(page->size().width, 60);
    auto picture = UIImage::imageWithContentsOfFile(second->fileToExport());
    ASSERT_TRUE(picture);
    // At PDFSizeSmall the 100-pixel-wide picture comes out about 100 × √0.1 ≈ 31.6 pixels wide;
    // the tolerance of one pixel allows for rounding.
    EXPECT_NEAR(picture->size().width, 100 * std::sqrt(0.1), 1.0);
}

TEST_F(ExportFileBuilderTest, AFailedBuildLeavesNoFileAndSaysTheJobIsIncomplete) {
    auto document = makeDocument("Damaged", 2);
    auto pages = document->sortedPages();
    // With the second page's image file removed, the document PDF cannot be built.
    fs::remove(pages[1]->image()->filename());
    auto pdf = prepared(DocumentExportable::initWithDocument(document), ExportFormatPDF);
    auto missingPicture = prepared(ImageExportable::initWithImage(nullptr), ExportFormatJPEG);
    // Old files from an earlier export must not pass for new ones.
    writeFile(pdf->fileToExport(), "%PDF- an older document");
    // A day-old file is older than the document just created, so the rule calls for a rebuild, and
    // that rebuild fails.
    fs::last_write_time(pdf->fileToExport(), fs::file_time_type::clock::now() - std::chrono::hours(24));
    writeFile(missingPicture->fileToExport(), "old picture");

    auto container = ExportContainer::initWithExportables({pdf, missingPicture});
    // The call reports false for the whole job when its builds fail.
    EXPECT_FALSE(ExportFileBuilder().resizeExportContainer(*container));
    // Both old files must be gone after the failure, rather than left in place to be sent as this
    // job's output.
    EXPECT_FALSE(fs::exists(pdf->fileToExport()));
    EXPECT_FALSE(fs::exists(missingPicture->fileToExport()));
    EXPECT_TRUE(logged("Could not build the PDF file of Damaged"));
    EXPECT_TRUE(logged("Could not build the JPEG file"));
    EXPECT_EQ(UIApplication::sharedApplication().backgroundTaskCount(), 0u);
    // Any entry left in the export folder fails the test, so a failed build may leave no partial
    // file either.
    for (const auto& entry : fs::directory_iterator(pdf->fileToExport().parent_path()))
        ADD_FAILURE() << "left behind: " << entry.path();
}

TEST_F(ExportFileBuilderTest, UnfinishedBuildsOfAnEndedRunAreSweptAtStartUp) {
    // The exports folder is found as the parent of the path the helper gives for a file named "X".
    const fs::path folder = FileHelpers::filepathForFileInExportsDirectory("X").parent_path();
    const auto earlier = fs::file_time_type::clock::now() - std::chrono::hours(1);
    auto place = [&](const std::string& name, bool old) {
        writeFile(folder / name, "part of a file");
        if (old) fs::last_write_time(folder / name, earlier);
        return folder / name;
    };
    // What a kill in the middle of a PDF and of a JPEG build leaves.
    const auto pdfPart = place(".pdf-5B0E3D1C-7A6F-4C1E-9D2B-3F4A5B6C7D8E.tmp", true);
    const auto jpegPart = place(".U-PDFSizeSmall.jpg.4242-1.part", true);
    // A finished file, and a build this run has under way.
    const auto finished = place("U-PDFSizeActual.pdf", true);
    const auto running = place(".pdf-00000000-1111-2222-3333-444444444444.tmp", false);

    // Called with the present moment. The hour-old partial files are expected to go. The finished
    // file and the partial file written just now are expected to stay.
    const auto removed = ExportFileBuilder::sweepUnfinishedFiles(std::chrono::system_clock::now());
    // The paths are compared as sets, so the order in which files are removed does not matter.
    EXPECT_EQ(std::set<fs::path>(removed.begin(), removed.end()), (std::set<fs::path>{pdfPart, jpegPart}));
    EXPECT_FALSE(fs::exists(pdfPart));
    EXPECT_FALSE(fs::exists(jpegPart));
    EXPECT_TRUE(fs::exists(finished));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(logged("Removed an export file an earlier run never finished"));
}

}  // namespace
}  // namespace folivo::test
