/*
 * Drives the document list through a scan of an image file in the app's UI test harness, then
 * checks what is left on disk. Each test writes a PNG and hands it over, either as an inbox copy
 * through openImageURL or through the document picker. It waits for the review screen to find its
 * edges, then ends the scan in one of three ways: Cancel on the review, Cancel on the new-page
 * screen, or Save into a new document. After each end it checks that the list is back on top, that
 * the handed-over copy is gone while the user's own file stays, and how many documents were
 * stored.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "PagesTestSupport.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDocumentPickerViewController.h"
#include "UIKit/UIFileChooserController.h"
#include "capture/ReviewViewController.h"
#include "documents/MainDocumentListController.h"
#include "pages/NewPageViewController.h"
#include "store/FVEnvironment.h"
#include "support/Images.h"
#include "ui/UIViewController+FV.h"

namespace {

using folivo::test::PagesTest;

// The three ways the tests end a scan: Cancel on the review screen, Cancel on the new-page screen
// after Use, or Save there followed by New Document in the action sheet.
enum class ScanEnd { CancelReview, CancelNewPage, Save };

// An image file opened from the list: reviewed, then on the new-page screen; the app's inbox copy
// goes however the scan ends, the caller's file stays.
class ScanFromListTest : public PagesTest, public ::testing::WithParamInterface<ScanEnd> {
protected:
    // Makes a fresh list the window's root and points revealControllerProvider at it. The lambda
    // captures this, so it holds only while this fixture lives. The pump runs pending UI work
    // before the test opens anything.
    void SetUp() override {
        PagesTest::SetUp();
        list = std::make_shared<MainDocumentListController>();
        window->setRootViewController(list);
        UIViewControllerFV::revealControllerProvider = [this] { return list; };
        UITestDriver::pump();
    }
    std::shared_ptr<MainDocumentListController> list;
};

TEST_P(ScanFromListTest, TheInboxCopyGoesWhenTheScanEnds) {
    // The caller's file lives under tmp in the test's data root, outside the inbox; only the copy
    // made from it should be removed when the scan ends.
    const auto callers = dataRoot() / "tmp" / "receipt.png";
    std::filesystem::create_directories(callers.parent_path());
    const auto bytes = UIImagePNGRepresentation(folivo::test::patternImage(300, 400));
    // The temporary ofstream closes the file at the end of the statement, so the PNG bytes are all
    // written before the copy is taken.
    std::ofstream(callers, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // copyFileIntoInbox gives an optional path; an empty one stops the test here, since every
    // later check needs the copy.
    const auto copy = UIApplication::copyFileIntoInbox(callers);
    ASSERT_TRUE(copy);

    list->openImageURL(NSURL::fileURLWithPath(*copy));
    settle();
    auto review = std::dynamic_pointer_cast<ReviewViewController>(UITestDriver::topViewController());
    ASSERT_TRUE(review);
    // The review only gets its edges after it is shown, so the test waits for edges() to have a
    // value before tapping anything, then pumps once more.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return review->edges().has_value(); }));
    UITestDriver::pump();
    if (GetParam() == ScanEnd::CancelReview) {
        ASSERT_TRUE(UITestDriver::tap("Cancel"));
    } else {
        ASSERT_TRUE(UITestDriver::tap("Use"));
        // Use queues the warp on the environment's operation queue; waiting for the queue and then
        // settling lets its result reach the UI and bring up the new-page screen.
        FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
        settle();
        auto screen = std::dynamic_pointer_cast<NewPageViewController>(UITestDriver::topViewController());
        ASSERT_TRUE(screen);
        // The new-page screen must dismiss back to the list that opened it, which is where the
        // final check expects to land.
        EXPECT_EQ(screen->dismissToViewController(), list);
        EXPECT_TRUE(std::filesystem::exists(*copy)) << "kept while the scan goes on";
        if (GetParam() == ScanEnd::CancelNewPage) {
            ASSERT_TRUE(UITestDriver::tap("Cancel"));
        } else {
            ASSERT_TRUE(UITestDriver::tap("Save"));
            UITestDriver::pump();
            // Save asks where the page goes through an action sheet; New Document stores it as the
            // one document the last check counts.
            ASSERT_TRUE(UITestDriver::tapActionSheetButton("New Document"));
        }
    }
    // All three ends meet here: the list on top, the inbox copy gone, the caller's file kept, and
    // a stored document only after Save.
    settle();
    EXPECT_EQ(UITestDriver::topViewController(), list);
    EXPECT_FALSE(std::filesystem::exists(*copy));
    EXPECT_TRUE(std::filesystem::exists(callers));
    EXPECT_EQ(storedDocuments().size(), GetParam() == ScanEnd::Save ? 1u : 0u);
}

// Runs the test once for each end, numbered 0 to 2 in enum order.
INSTANTIATE_TEST_SUITE_P(Ends, ScanFromListTest, ::testing::Values(ScanEnd::CancelReview, ScanEnd::CancelNewPage, ScanEnd::Save));

// Same list set-up as above, plus a Pictures folder under the data root that UIPicturesFolder is
// pointed at; TearDown resets that folder before the base tear-down runs.
class ScanCopiesTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        list = std::make_shared<MainDocumentListController>();
        window->setRootViewController(list);
        UIViewControllerFV::revealControllerProvider = [this] { return list; };
        UITestDriver::pump();
        pictures = dataRoot() / "Pictures";
        std::filesystem::create_directories(pictures);
        UIPicturesFolder::setFolder(pictures);
    }
    void TearDown() override {
        UIPicturesFolder::reset();
        PagesTest::TearDown();
    }
    // Writes the 300×400 pattern as PNG into the Pictures folder; a second call with the same name
    // overwrites the file.
    std::filesystem::path writePicture(const std::string& name) {
        const auto file = pictures / name;
        const auto bytes = UIImagePNGRepresentation(folivo::test::patternImage(300, 400));
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }
    // The review on show, once its corners are found.
    std::shared_ptr<ReviewViewController> reviewOnShow() {
        auto review = std::dynamic_pointer_cast<ReviewViewController>(UITestDriver::topViewController());
        // A null result is handed back as it is, so the caller's ASSERT reports it. The wait for
        // edges is an EXPECT, so a timeout is recorded but the review is still returned.
        if (review) {
            EXPECT_TRUE(RunLoop::main().runUntil([&] { return review->edges().has_value(); }));
        }
        UITestDriver::pump();
        return review;
    }
    // Iterates with an error_code, so a folder that does not exist counts 0 instead of throwing,
    // and counting stops at the first error.
    static size_t entriesIn(const std::filesystem::path& folder) {
        std::error_code ec;
        size_t count = 0;
        for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) ++count;
        return count;
    }

    std::filesystem::path pictures;
    std::shared_ptr<MainDocumentListController> list;
};

// A second picture handed over while the first is still on the review or the new-page screen takes
// that screen's place; the first scan is dropped, and with it its copy in the inbox.
TEST_F(ScanCopiesTest, ASecondHandedOverPictureDropsTheFirstScanAndItsCopy) {
    // Both screens are tried in one test on the same fixture, so each pass must leave the list on
    // top and the inbox empty for the next; the checks at the end of the pass hold that.
    for (const bool onNewPage : {false, true}) {
        SCOPED_TRACE(onNewPage ? "new-page screen" : "review screen");
        const auto first = UIApplication::copyFileIntoInbox(writePicture("portrait.png"));
        ASSERT_TRUE(first);
        list->openImageURL(NSURL::fileURLWithPath(*first));
        settle();
        ASSERT_TRUE(reviewOnShow());
        if (onNewPage) {
            ASSERT_TRUE(UITestDriver::tap("Use"));
            FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
            settle();
            ASSERT_TRUE(std::dynamic_pointer_cast<NewPageViewController>(UITestDriver::topViewController()));
        }

        // The same Pictures file is copied in again. The two inbox copies must sit at different
        // paths, or the first could not be gone while the second exists.
        const auto second = UIApplication::copyFileIntoInbox(writePicture("portrait.png"));
        ASSERT_TRUE(second);
        list->openImageURL(NSURL::fileURLWithPath(*second));
        settle();
        ASSERT_TRUE(reviewOnShow()) << "the second picture is on review";
        EXPECT_FALSE(std::filesystem::exists(*first)) << "the dropped scan's copy is gone";
        EXPECT_TRUE(std::filesystem::exists(*second));

        ASSERT_TRUE(UITestDriver::tap("Cancel"));
        settle();
        EXPECT_EQ(UITestDriver::topViewController(), list);
        // Nothing is left in the inbox after the second scan is cancelled, so neither copy
        // outlives its scan.
        EXPECT_EQ(entriesIn(UIApplication::inboxDirectory()), 0u);
        EXPECT_TRUE(storedDocuments().empty());
    }
}

// The document picker imports a copy into tmp/Inbox: it goes when its scan is saved or dropped,
// not only when the temporary folder is emptied at the next start.
TEST_F(ScanCopiesTest, TheDocumentPickersCopyGoesWhenTheScanEnds) {
    // One file serves all three passes; the picker imports a fresh copy of it on each pass.
    writePicture("receipt.png");
    for (const ScanEnd end : {ScanEnd::CancelReview, ScanEnd::CancelNewPage, ScanEnd::Save}) {
        // The trace shows the enum's underlying value: 0 for CancelReview, 1 for CancelNewPage, 2
        // for Save.
        SCOPED_TRACE(static_cast<int>(end));
        list->openCloud();
        UITestDriver::pump();
        auto chooser = UIFileChooserController::front();
        ASSERT_TRUE(chooser);
        std::string error;
        // pickFile fills error when the file cannot be picked, and that text is shown with the
        // failure.
        ASSERT_TRUE(chooser->pickFile("receipt.png", &error)) << error;
        settle();
        // Exactly one import per pass, so the previous pass must already have emptied the folder.
        EXPECT_EQ(entriesIn(UIDocumentPickerViewController::importFolder()), 1u);
        ASSERT_TRUE(reviewOnShow());
        if (end == ScanEnd::CancelReview) {
            ASSERT_TRUE(UITestDriver::tap("Cancel"));
        } else {
            ASSERT_TRUE(UITestDriver::tap("Use"));
            FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
            settle();
            EXPECT_EQ(entriesIn(UIDocumentPickerViewController::importFolder()), 1u) << "kept while the scan goes on";
            if (end == ScanEnd::CancelNewPage) {
                ASSERT_TRUE(UITestDriver::tap("Cancel"));
            } else {
                ASSERT_TRUE(UITestDriver::tap("Save"));
                UITestDriver::pump();
                ASSERT_TRUE(UITestDriver::tapActionSheetButton("New Document"));
            }
        }
        settle();
        EXPECT_EQ(entriesIn(UIDocumentPickerViewController::importFolder()), 0u);
        EXPECT_TRUE(std::filesystem::exists(pictures / "receipt.png")) << "the user's file stays";
    }
    // Only the Save pass stores a document, so there is one in all after the three passes.
    EXPECT_EQ(storedDocuments().size(), 1u);
}

}  // namespace
