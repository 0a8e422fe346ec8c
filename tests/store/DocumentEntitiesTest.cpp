// Documents, pages and page images: page order, page files, aspect ratios, paths and export names.
#include <gtest/gtest.h>

#include <fstream>
#include <numeric>

#include "Foundation/NSFileManager.h"
#include "Foundation/UTF8.h"
#include "StoreTestSupport.h"
#include "store/Settings.h"
#include "store/Tag.h"

namespace folivo::test {
namespace {

using Entities = DocumentStoreTest;

// Counts regular files at any depth below dir. A folder that does not exist counts as 0, so a test
// can check a folder that a save or delete may already have removed.
size_t filesUnder(const std::filesystem::path& dir) {
    if (!std::filesystem::exists(dir)) return 0;
    size_t count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) ++count;
    return count;
}

// Each case starts from three fresh pages of widths 11, 12 and 13, makes one move or removal,
// saves, and then checks the visible order by width and the stored orders. For "first to last",
// moving index 0 to 2 shifts 12 and 13 down, giving widths 12, 13, 11 and orders 0, 1, 2.
TEST_F(Entities, PageOrderTable) {
    struct Case {
        const char* what;
        // Indices passed to movePageAtIndexToIndex, which is not called when removeMiddle is set.
        // In "renumber only", -1 is passed for both and the order must stay unchanged.
        long from, to;
        bool removeMiddle;
        std::vector<int> widths;  // page widths in page order afterwards
    };
    const std::vector<Case> cases = {
        {"first to last", 0, 2, false, {12, 13, 11}},
        {"last to first", 2, 0, false, {13, 11, 12}},
        {"same place", 1, 1, false, {11, 12, 13}},
        {"renumber only", -1, -1, false, {11, 12, 13}},
        {"middle removed", -1, -1, true, {11, 13}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh document per case keeps one case's moves out of the next. The first save gives
        // the pages stored orders before the change is made.
        auto document = makeDocument(mainContext(), "Order", {11, 12, 13});
        ASSERT_TRUE(manager().save());
        // The removal goes through the manager, not the document. The two pages left must be
        // renumbered 0 and 1 rather than keep the gap at 1.
        if (c.removeMiddle) manager().removePage(document->sortedPages()[1]);
        else document->movePageAtIndexToIndex(c.from, c.to);
        ASSERT_TRUE(manager().save());
        EXPECT_EQ(pageWidths(document), c.widths);
        std::vector<int64_t> orders;
        for (const auto& page : document->sortedPages()) orders.push_back(page->order());
        std::vector<int64_t> expected(c.widths.size());
        // expected becomes 0, 1, …, n-1, the dense numbering every case must end with.
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(orders, expected);
        // A page appended afterwards takes the order just past the last page. Once the middle page
        // is gone that is 2, which only holds if no gap was left.
        auto appended = document->addPageWithImage(picture(20));
        EXPECT_EQ(appended->order(), static_cast<int64_t>(c.widths.size()));
    }
    // Moving to index 1 of a one-page document is out of range and must throw rather than be
    // clamped.
    auto document = makeDocument(mainContext(), "Range", {11});
    EXPECT_THROW(document->movePageAtIndexToIndex(0, 1), NSException);
}

// Follows one page image through creation, save, reload from a fault and a deleted file. Its path
// nests the document uid, then the page uid, then the image uid with a "-page.jpg" suffix under
// the documents folder.
TEST_F(Entities, PageImageFileLifecycle) {
    auto document = makeDocument(mainContext(), "Life", {30});
    auto page = document->sortedPages().front();
    auto image = page->image();
    const auto expected = documentsDirectory() / "documents" / document->uid() / page->uid() / (image->uid() + "-page.jpg");
    EXPECT_EQ(image->filename(), expected);
    // Before the save, the bytes exist only in memory and dataChanged stays set until a save
    // writes them.
    EXPECT_FALSE(std::filesystem::exists(expected)) << "nothing is written before the save";
    EXPECT_TRUE(image->dataChanged());
    const NSData bytes = image->data();

    // After the save the file exists, dataChanged is cleared, and the file holds exactly the bytes
    // the object held.
    ASSERT_TRUE(manager().save());
    ASSERT_TRUE(std::filesystem::exists(expected));
    EXPECT_FALSE(image->dataChanged());
    EXPECT_EQ(*NSFileManager::defaultManager().contentsAtPath(expected), bytes);
    // Only the picture may be in the page folder. A temporary file left behind would make the
    // count 2.
    EXPECT_EQ(filesUnder(expected.parent_path()), 1u) << "the atomic write leaves no temporary file";

    // Turned into a fault, the object reads its bytes from the file again.
    mainContext()->refreshObjectMergeChanges(image, false);
    EXPECT_EQ(image->data(), bytes);
    // createLargeImage decodes the file written by the save. Width 30 is the picture the document
    // was made with.
    ASSERT_TRUE(page->createLargeImage());
    EXPECT_EQ(page->createLargeImage()->size().width, 30);

    // Once the file is gone, reading yields empty data and a log line instead of an exception, and
    // createLargeImage returns null.
    std::filesystem::remove(expected);
    EXPECT_TRUE(image->data().empty());
    EXPECT_TRUE(logged("Unable to find file :" + expected.string()));
    EXPECT_EQ(page->createLargeImage(), nullptr);
}

// While the stored ratio is 0, aspectRatio reads it from the picture's header and does not store
// the result. A 300 by 150 picture gives 300 / 150 = 2.0.
TEST_F(Entities, AspectRatioComesFromTheFileHeaderWhileNoneIsStored) {
    auto document = makeDocument(mainContext(), "Ratio", {300});
    auto image = document->sortedPages().front()->image();
    image->setImage(picture(300, 150));
    EXPECT_DOUBLE_EQ(image->aspectRatio(), 2.0);
    // Clearing the stored ratio sends every later read to the file.
    image->setAspectRatio(0);
    ASSERT_TRUE(manager().save());
    EXPECT_DOUBLE_EQ(image->aspectRatio(), 2.0);
    EXPECT_DOUBLE_EQ(image->storedAspectRatio(), 0.0) << "the computed ratio is not stored";

    const auto path = image->filename();
    // A PNG header that claims a height of 0.
    const unsigned char zeroHeight[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                        0,    0,   1,   0,   0,    0,    0,    0,    8, 2, 0, 0,  0,   0,   0,   0, 0};
    {
        // Overwriting the saved file in place gives each following read a different header. The
        // changing results show the ratio is read again each time rather than kept.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(zeroHeight), sizeof zeroHeight);
    }
    // A header with height 0 yields 1.0 along with a logged error.
    EXPECT_DOUBLE_EQ(image->aspectRatio(), 1.0);
    EXPECT_TRUE(logged("Error: image height is 0 for"));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << "not a picture";
    }
    // Content that is not a picture gives 0.0, and so does a missing file below. Each failure logs
    // its own message, so the log tells the three failures apart.
    EXPECT_DOUBLE_EQ(image->aspectRatio(), 0.0);
    EXPECT_TRUE(logged("Unable to find properties for"));
    std::filesystem::remove(path);
    EXPECT_DOUBLE_EQ(image->aspectRatio(), 0.0);
    EXPECT_TRUE(logged("Error creating image source for"));
}

// A uid that is empty, ".", "..", contains a slash or contains a NUL must give empty document,
// page and image paths. A file placed in the shared documents folder shows nothing there is
// touched.
TEST_F(Entities, NoPathIsBuiltFromAnUnusableUid) {
    const auto shared = documentsDirectory() / "documents";
    std::filesystem::create_directories(shared);
    std::ofstream(shared / "keep.txt") << "another document's file";
    // The length argument keeps the embedded NUL; without it the string would end after x.
    for (const std::string& uid : std::vector<std::string>{"", ".", "..", "a/b", std::string("x\0y", 3)}) {
        SCOPED_TRACE(uid);
        auto document = makeDocument(mainContext(), "Bad", {10});
        document->setUid(uid);
        auto page = document->sortedPages().front();
        EXPECT_TRUE(document->directory().empty());
        EXPECT_TRUE(page->directory().empty());
        EXPECT_TRUE(page->image()->filename().empty());
        // Its picture has nowhere to go: the save fails rather than write into a shared folder.
        EXPECT_FALSE(manager().save());
        // Rollback discards the bad document so its unsaveable picture does not fail the next
        // case's save as well.
        mainContext()->rollback();
    }
    // A stored document without a uid, deleted, removes nothing.
    auto document = manager().createDocumentInManagedObjectContext(mainContext());
    document->setUid("");
    ASSERT_TRUE(manager().save());
    mainContext()->deleteObject(document);
    ASSERT_TRUE(manager().save());
    // keep.txt surviving shows that deleting a document with an empty uid did not act on the
    // shared documents folder.
    EXPECT_TRUE(std::filesystem::exists(shared / "keep.txt"));
}

// One save carries a page deletion and a new document whose picture cannot be written. The failed
// write must fail the whole save and keep the deleted page's file, and the same pending changes
// must save once the obstacle is gone.
TEST_F(Entities, FailedPageImageWriteFailsTheSaveAndKeepsOtherPictures) {
    auto kept = makeDocument(mainContext(), "Kept", {10, 11});
    ASSERT_TRUE(manager().save());
    auto keptPage = kept->sortedPages().front();
    const auto keptFile = keptPage->image()->filename();
    ASSERT_TRUE(std::filesystem::exists(keptFile));

    // The same save deletes a page and adds a document whose folder cannot be made.
    manager().removePage(keptPage);
    auto blocked = makeDocument(mainContext(), "Blocked", {12});
    // A regular file at the document's folder path makes the folder impossible to create, so the
    // picture write fails.
    std::ofstream(blocked->directory()) << "a file where the folder should be";
    NSError error;
    EXPECT_FALSE(mainContext()->save(&error));
    // The failure reaches the caller as an error whose userInfo names the exception.
    EXPECT_EQ(error.userInfo().at("NSExceptionName").asString(), "DurideRevaStoreException");
    EXPECT_TRUE(logged("Unable to write image file to disk"));
    EXPECT_TRUE(std::filesystem::exists(keptFile)) << "a failed save must not cost a picture";
    // The changes stay pending in the context, so a later save can retry them unchanged.
    EXPECT_TRUE(mainContext()->hasChanges());

    auto other = manager().privateManagedObjectContext();
    // A separate context reading the store sees 1 document: Kept is still there, and Blocked was
    // never stored.
    other->performBlockAndWait([&] { EXPECT_EQ(manager().documentCountWithContext(other), 1u); });

    // Once the folder can be made, the same changes save, and only then the deleted page's files go.
    std::filesystem::remove(blocked->directory());
    ASSERT_TRUE(manager().save());
    // Only after a successful save are the deleted page's files removed, and the new document's
    // picture is written.
    EXPECT_FALSE(std::filesystem::exists(keptFile.parent_path()));
    EXPECT_TRUE(std::filesystem::exists(blocked->sortedPages().front()->image()->filename()));
}

// Export names are the cleaned document name, the current time in parentheses, and ".pdf".
// Slashes, colons and backslashes become "-", control characters are dropped, and an empty name
// becomes "Untitled".
TEST_F(Entities, ExportFileNames) {
    setNow("2014-05-06T07:08:09Z");
    struct Case {
        std::string name;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"a/b:c", "a-b-c (2014-05-06 070809).pdf"},
        {"back\\slash", "back-slash (2014-05-06 070809).pdf"},
        {"line\nbreak\ttab\x01\x7F", "linebreaktab (2014-05-06 070809).pdf"},
        {"", "Untitled (2014-05-06 070809).pdf"},
    };
    for (const auto& c : cases) {
        auto document = manager().createDocumentInManagedObjectContext(mainContext());
        document->setName(c.name);
        EXPECT_EQ(document->filenameWithFilePath(false), c.expected);
    }
    // 200 two-byte characters make 400 bytes. The name must be cut to at most 255 bytes without
    // splitting a character, while the whole time suffix is kept.
    auto document = manager().createDocumentInManagedObjectContext(mainContext());
    std::string longName;
    for (int i = 0; i < 200; ++i) longName += "\xC3\xA9";  // é, two bytes each
    document->setName(longName);
    const std::string filename = document->filenameWithFilePath(false);
    EXPECT_LE(filename.size(), 255u);
    EXPECT_TRUE(filename.ends_with(" (2014-05-06 070809).pdf"));
    EXPECT_TRUE(UTF8::isValid(filename));
    // With true, the same name is joined onto the documents directory.
    EXPECT_EQ(document->filenameWithFilePath(true), (documentsDirectory() / filename).string());
}

// Empty stored values fall back to defaults. The name reads as "Untitled" while storedName stays
// empty. An empty page size follows the setting at each read, so changing the setting changes the
// result.
TEST_F(Entities, FallbacksTagsAndTitles) {
    auto document = makeDocument(mainContext(), "", {10});
    document->setPageSize("");
    EXPECT_EQ(document->name(), "Untitled");
    EXPECT_EQ(document->storedName(), "");
    Settings::sharedSettings().setPdfPageSize("PageSizeA4");
    EXPECT_EQ(document->pageSize(), "PageSizeA4");
    Settings::sharedSettings().setPdfPageSize("PageSizeLegal");
    EXPECT_EQ(document->pageSize(), "PageSizeLegal");
    // A page title combines the document's shown name with the page's order counted from 0.
    EXPECT_EQ(document->sortedPages().front()->title(), "Untitled page #0");

    for (const char* name : {"zebra", "Apple", "mango"})
        document->addTagsObject(Tag::createTagWithNameInManagedObjectContext(name, mainContext()));
    // tagStr joins the tag names, sorted, with ", ", whatever order they were added in.
    EXPECT_EQ(document->tagStr(), "Apple, mango, zebra");
    // registeredTags returns exactly the three tags just created, sorted so that "Apple" comes
    // first.
    auto tags = Tag::registeredTags();
    ASSERT_TRUE(tags);
    ASSERT_EQ(tags->size(), 3u);
    EXPECT_EQ(tags->front()->name(), "Apple");

    // The limit sits at 200: 200 by 150 is not a retina thumbnail, while 201 by 10 is, despite its
    // small height.
    EXPECT_FALSE(Document::isRetinaThumbnail(picture(200, 150)));
    EXPECT_TRUE(Document::isRetinaThumbnail(picture(201, 10)));
}

// The thumbnail fits within 200 and the mini thumbnail within 40, and the thumbnail file lies in
// the page folder. The page is used through DocumentPageProtocol, as page screens use it.
TEST_F(Entities, ThumbnailsAreFilesInThePageFolder) {
    auto document = makeDocument(mainContext(), "Thumbs", {400});
    ASSERT_TRUE(manager().save());
    auto page = document->sortedPages().front();
    // The page screens see a stored page through the page protocol.
    std::shared_ptr<DocumentPageProtocol> shown = page;
    auto thumbnail = shown->thumbnail();
    ASSERT_TRUE(thumbnail);
    // Checking the larger side makes the bound hold for both portrait and landscape pictures.
    EXPECT_LE(std::max(thumbnail->size().width, thumbnail->size().height), 200.0);
    auto mini = document->miniThumbnail();
    ASSERT_TRUE(mini);
    EXPECT_LE(std::max(mini->size().width, mini->size().height), 40.0);
    EXPECT_EQ(page->thumbnailPath().parent_path(), shown->directory());
    EXPECT_EQ(shown->title(), "Thumbs page #0");
    ASSERT_TRUE(shown->createLargeImage());
    EXPECT_EQ(shown->createLargeImage()->size().width, 400.0);
}

// Saves a document, rebuilds the shared manager as a restart would, and fetches the document again
// by uid. Name, tag, orientation, date, page order, picture bytes and page count must all come
// back.
TEST_F(Entities, StoreRoundTripsThroughARestart) {
    std::string uid;
    NSData firstBytes;
    {
        auto document = makeDocument(mainContext(), "Kept across restarts", {21, 22});
        document->addTagsObject(Tag::createTagWithNameInManagedObjectContext("Work", mainContext()));
        document->setPageOrientation("PageOrientationLandscape");
        ASSERT_TRUE(manager().save());
        uid = document->uid();
        firstBytes = document->sortedPages().front()->image()->data();
    }
    // The main run loop is drained before the reset, so whatever the save left on the main queue
    // has run before the manager is rebuilt.
    RunLoop::main().runUntilIdle();
    DocumentManager::resetSharedManagerForTesting();

    auto request = Document::fetchRequest();
    // The uid is passed as a format argument, not pasted into the format text.
    request.setPredicate(NSPredicate::predicateWithFormat("uid = %@", {uid}));
    auto found = mainContext()->executeFetchRequestError(request);
    ASSERT_TRUE(found);
    ASSERT_EQ(found->size(), 1u);
    // The fetch returns managed objects. The cast confirms the match is a Document.
    auto document = std::dynamic_pointer_cast<Document>(found->front());
    ASSERT_TRUE(document);
    EXPECT_EQ(document->name(), "Kept across restarts");
    EXPECT_EQ(document->tagStr(), "Work");
    EXPECT_EQ(document->pageOrientation(), "PageOrientationLandscape");
    // The date equals the test's now, so the time set at creation was stored and read back.
    EXPECT_EQ(document->date(), now());
    EXPECT_EQ(pageWidths(document), (std::vector<int>{21, 22}));
    EXPECT_EQ(document->sortedPages().front()->image()->data(), firstBytes);
    EXPECT_EQ(manager().pageCountWithContext(mainContext()), 2u);
}

}  // namespace
}  // namespace folivo::test
