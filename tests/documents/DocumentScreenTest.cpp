// The document screen in the app's container: its pages in order, reordering, deleting by a swipe
// and by the selection, moving pages away, following its document, the page viewer's round trip,
// and the tablet's detail.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "ListTestSupport.h"
#include "Reveal/RevealViewController.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIScreen.h"
#include "documents/Document+DocumentView.h"
#include "documents/DocumentViewController.h"
#include "documents/FVNavigationController.h"
#include "documents/FVSplitViewController.h"
#include "export/PdfGenerator.h"
#include "export/StartExportViewController.h"
#include "pages/DocumentPageViewController.h"
#include "pages/NewPageViewController.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "ui/TQZoomingAnimator.h"

namespace folivo::test {
namespace {

// A stored document read afresh: its pages' picture widths in page order.
std::vector<int> storedPageWidths(const std::string& name) {
    // A private context reads what the store holds rather than the test context's unsaved state,
    // and performBlockAndWait runs the fetch on that context's queue before returning.
    auto context = DocumentManager::sharedManager().privateManagedObjectContext();
    std::vector<int> widths;
    context->performBlockAndWait([&] {
        NSFetchRequest request("Document");
        request.setPredicate(NSPredicate::predicateWithFormat("name == %@", {name}));
        auto found = context->executeFetchRequestError(request);
        // An unknown name or a failed fetch leaves the list empty.
        if (!found || found->empty()) return;
        auto document = std::dynamic_pointer_cast<Document>(found->front());
        // Pages are read through sortedPages, the order the screens use; a page whose large
        // picture cannot be made counts as width 0.
        for (const auto& page : document->sortedPages()) {
            auto picture = page->createLargeImage();
            widths.push_back(picture ? static_cast<int>(picture->size().width) : 0);
        }
    });
    return widths;
}

class DocumentScreenTest : public DocumentListTest {
protected:
    // The provider's lambda captures this fixture, so it is cleared before the fixture ends; open
    // action sheets are closed without calling their delegates so none fires during teardown.
    void TearDown() override {
        UIViewControllerFV::revealControllerProvider = nullptr;
        UIActionSheet::closeAllWithoutNotifying();
        reveal.reset();
        DocumentListTest::TearDown();
    }

    // The app's root: the side-menu container around the phone's or the tablet's front container.
    void showApp(std::shared_ptr<UIViewController> front) {
        // The rear side is a bare view controller; the tests use the front side and what the
        // container presents.
        reveal = std::make_shared<RevealViewController>(front, std::make_shared<UIViewController>());
        // Code that looks up the side-menu container gets this test's instance through the
        // provider.
        UIViewControllerFV::revealControllerProvider = [this] { return reveal; };
        window = std::make_shared<UIWindow>();
        window->setRootViewController(reveal);
        window->makeKeyAndVisible();
        // Pumping lets the window show the root and its first screen before the test acts.
        UITestDriver::pump();
    }
    // On the phone the front is a navigation controller whose root is the document list.
    void showPhoneApp() { showApp(FVNavigationController::navigationControllerWithDocumentListController()); }

    // Pages whose pictures are 10 × the given numbers wide and 120 high.
    std::shared_ptr<Document> makePagedDocument(const std::string& name, const std::vector<int>& widths) {
        // An empty widths list gives a document with no pages.
        auto document = DocumentManager::sharedManager().createDocumentInManagedObjectContext(context());
        document->setName(name);
        // Every page is a solid picture of the same colour and height, so width is the only thing
        // telling pages apart.
        for (int width : widths) document->addPageWithImage(solidImage(width * 10, 120, cv::Vec4b(200, 100, 50, 255)));
        // Saving here lets the list and storedPageWidths both see the document.
        save();
        return document;
    }

    // Selects the list row, waits for the push and returns the screen on top; any other screen on
    // top gives null, which the tests check before use.
    std::shared_ptr<DocumentViewController> openDocumentFromList(long row = 0) {
        EXPECT_TRUE(UITestDriver::selectRow(row));
        UITestDriver::wait(1);
        return std::dynamic_pointer_cast<DocumentViewController>(UITestDriver::topViewController());
    }

    // Each row is scrolled into view before its cell is read, because cellForRowAtIndexPath gives
    // cells only for visible rows; a missing cell or thumbnail counts as 0.
    static std::vector<int> thumbnailWidths(DocumentViewController& screen) {
        std::vector<int> widths;
        auto table = screen.tableView();
        for (long row = 0; row < table->numberOfRowsInSection(0); ++row) {
            const auto indexPath = NSIndexPath::indexPathForRowInSection(row, 0);
            table->scrollToRowAtIndexPathAtScrollPositionAnimated(indexPath, UITableViewScrollPosition::None, false);
            table->layoutIfNeeded();
            auto cell = std::dynamic_pointer_cast<DocumentViewCell>(table->cellForRowAtIndexPath(indexPath));
            auto thumbnail = cell ? cell->sub()->thumbnail() : nullptr;
            widths.push_back(thumbnail ? static_cast<int>(thumbnail->size().width) : 0);
        }
        return widths;
    }

    // What a screen reader says of each row, in row order.
    static std::vector<std::string> rowLabels(DocumentViewController& screen) {
        std::vector<std::string> labels;
        auto table = screen.tableView();
        for (long row = 0; row < table->numberOfRowsInSection(0); ++row) {
            const auto indexPath = NSIndexPath::indexPathForRowInSection(row, 0);
            table->scrollToRowAtIndexPathAtScrollPositionAnimated(indexPath, UITableViewScrollPosition::None, false);
            table->layoutIfNeeded();
            auto cell = table->cellForRowAtIndexPath(indexPath);
            labels.push_back(cell ? cell->accessibilityLabel() : "");
        }
        return labels;
    }

    // Swipes a row to offer its deletion and taps Delete, as a finger does.
    static bool swipeDeleteRow(DocumentViewController& screen, long rowIndex) {
        auto table = screen.tableView();
        const auto indexPath = NSIndexPath::indexPathForRowInSection(rowIndex, 0);
        // Centring the row keeps the swipe point and the cell in view.
        table->scrollToRowAtIndexPathAtScrollPositionAnimated(indexPath, UITableViewScrollPosition::Middle, false);
        table->layoutIfNeeded();
        const CGRect row = table->rectForRowAtIndexPath(indexPath);
        // The swipe is fired at the row's midpoint on the screen's own delete recognizer; each
        // failed step returns false so the caller's assertion reports it.
        if (!UITestDriver::fireSwipe(screen.deleteGestureRecognizer(), CGPointMake(CGRectGetMidX(row), CGRectGetMidY(row)))) {
            return false;
        }
        auto cell = std::dynamic_pointer_cast<DocumentViewCell>(table->cellForRowAtIndexPath(indexPath));
        if (!cell || !cell->showsDeleteButton() || !UITestDriver::tapView(cell->deleteButton())) return false;
        // Running the loop idle lets the deletion and its save finish before the caller reads the
        // store.
        RunLoop::main().runUntilIdle();
        return true;
    }

    std::shared_ptr<DocumentPageViewController> presentedViewer() const {
        // The viewer is presented from the app's root, so it is found on the reveal container.
        return std::dynamic_pointer_cast<DocumentPageViewController>(reveal->presentedViewController());
    }

    std::shared_ptr<RevealViewController> reveal;
};

TEST_F(DocumentScreenTest, ADocumentOpensWithItsPagesInOrderWithTheirThumbnails) {
    // Widths 15, 10 and 5 give pictures 150, 100 and 50 pixels wide, so the thumbnails show the
    // creation order.
    auto document = makePagedDocument("Receipts", {15, 10, 5});
    showPhoneApp();
    auto screen = openDocumentFromList();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->document(), document);
    EXPECT_EQ(thumbnailWidths(*screen), (std::vector<int>{150, 100, 50}));
    const std::string dump = UITestDriver::screenDump();
    // Each row names its place, the first page's size reads 150x120, and the header shows the
    // title label, the name and an empty tag line.
    for (const char* text : {"(page 1)", "(page 2)", "(page 3)", "150x120 px", "\"Title:\"", "\"Receipts\"", "\"No tags\""})
        EXPECT_NE(dump.find(text), std::string::npos) << text << "\n" << dump;
    // While a document is open the container's pan recognizer is off, and going back turns it on
    // again.
    EXPECT_FALSE(reveal->panGestureRecognizer()->isEnabled()) << "a drag over the pages is theirs";
    UITestDriver::tapBackButton();
    UITestDriver::wait(1);
    EXPECT_TRUE(reveal->panGestureRecognizer()->isEnabled());
}

TEST_F(DocumentScreenTest, RowsAreAsHighAsTheirPagesShape) {
    const struct {
        double ratio;
        CGFloat height;
    } cases[] = {{0.75, 235}, {1.0, 235}, {1.6, 160}, {2.0, 135}};
    // Row height comes from the page's width-to-height ratio: 0.75 and 1.0 both give 235 points,
    // and wider shapes give lower rows, 160 at 1.6 and 135 at 2.0.
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(DocumentViewDelegate::rowHeightForAspectRatio(c.ratio), c.height) << c.ratio;
}

TEST_F(DocumentScreenTest, AStoredRatioOfZeroIsFilledInWithoutChangingAnyDate) {
    // One page, 300 by 120 pixels.
    auto document = makePagedDocument("Old", {30});
    auto image = document->sortedPages().front()->image();
    // The ratio is set to 0 and saved, so opening the screen has to fill it in.
    image->setAspectRatio(0);
    save();
    // The timestamps are taken after the save, so any later change to them would show.
    const auto imageStamp = image->updatedAt();
    const auto documentStamp = document->updatedAt();
    showPhoneApp();
    openDocumentFromList();
    RunLoop::main().runUntilIdle();
    // The filled-in ratio is width over height, 300 / 120 = 2.5, and neither the image's nor the
    // document's update date moves.
    EXPECT_DOUBLE_EQ(image->storedAspectRatio(), 300.0 / 120.0);
    EXPECT_EQ(image->updatedAt(), imageStamp);
    EXPECT_EQ(document->updatedAt(), documentStamp);
}

TEST_F(DocumentScreenTest, ADraggedPageKeepsItsNewPlace) {
    // Pages 50, 100 and 150 pixels wide.
    makePagedDocument("Pages", {5, 10, 15});
    showPhoneApp();
    auto screen = openDocumentFromList();
    ASSERT_TRUE(UITestDriver::tap("Edit"));
    auto table = screen->tableView();
    // Moving row 0 to row 2 takes the 50-pixel page from first to last: {50, 100, 150} becomes
    // {100, 150, 50}, in the store and on screen.
    ASSERT_TRUE(UITestDriver::moveRow(table, NSIndexPath::indexPathForRowInSection(0, 0), NSIndexPath::indexPathForRowInSection(2, 0)));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(storedPageWidths("Pages"), (std::vector<int>{100, 150, 50}));
    EXPECT_EQ(thumbnailWidths(*screen), (std::vector<int>{100, 150, 50}));
    EXPECT_EQ(rowLabels(*screen), (std::vector<std::string>{"page 1", "page 2", "page 3"})) << "each row names its new place";

    // Moving the last row up to the middle turns {100, 150, 50} into {100, 50, 150}, starting from
    // the orders the first drag wrote.
    ASSERT_TRUE(UITestDriver::moveRow(table, NSIndexPath::indexPathForRowInSection(2, 0), NSIndexPath::indexPathForRowInSection(1, 0)));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(storedPageWidths("Pages"), (std::vector<int>{100, 50, 150}));
    EXPECT_EQ(rowLabels(*screen), (std::vector<std::string>{"page 1", "page 2", "page 3"}));
}

TEST_F(DocumentScreenTest, AnEmptyDocumentInEditingOffersSelectAllDisabledAsTheListsDo) {
    // A document with no pages.
    makePagedDocument("Empty", {});
    showPhoneApp();
    openDocumentFromList();
    ASSERT_TRUE(UITestDriver::tap("Edit"));
    // In editing mode the left button is Select All; with no rows to select it stays disabled.
    auto selectAll = UITestDriver::topViewController()->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(selectAll);
    EXPECT_EQ(selectAll->accessibilityLabel(), "Select All");
    EXPECT_FALSE(selectAll->isEnabled());
}

TEST_F(DocumentScreenTest, ARefusedReorderIsUndoneAndTheUserTold) {
    auto document = makePagedDocument("Pages", {5, 10, 15});
    showPhoneApp();
    auto screen = openDocumentFromList();
    // Another context changes the first page and saves, unseen by the screen's context.
    auto other = NSManagedObjectContext::create(NSPrivateQueueConcurrencyType);
    // The other context shares the store coordinator, so its save reaches the same store file.
    other->setPersistentStoreCoordinator(DocumentManager::sharedManager().persistentStoreCoordinator());
    const auto firstID = document->sortedPages().front()->objectID();
    other->performBlockAndWait([&] {
        auto page = other->existingObjectWithIDError(firstID);
        ASSERT_TRUE(page);
        // Changing the first page's date and saving there updates that page in the store behind
        // the screen's context.
        page->setValueForKey(Value(NSDateHelpers::dateWithTimeIntervalSince1970(1.0e9)), "date");
        ASSERT_TRUE(other->save());
    });

    ASSERT_TRUE(UITestDriver::tap("Edit"));
    // The drag makes the screen's context save a new order over a page changed since it was
    // loaded, and that save is refused.
    ASSERT_TRUE(UITestDriver::moveRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(0, 0), NSIndexPath::indexPathForRowInSection(2, 0)));
    RunLoop::main().runUntilIdle();
    // The refusal is logged, one alert is shown, and the context is left with no changes.
    EXPECT_TRUE(logged("Unresolved error"));
    ASSERT_EQ(UIAlertView::visibleAlertViews().size(), 1u);
    EXPECT_EQ(UIAlertView::visibleAlertViews().front()->title(), "The pages could not be reordered");
    EXPECT_FALSE(context()->hasChanges()) << "the refused order does not wait in the context for a later save";
    // The store still holds the creation order {50, 100, 150}.
    EXPECT_EQ(storedPageWidths("Pages"), (std::vector<int>{50, 100, 150}));
    EXPECT_EQ(thumbnailWidths(*screen), (std::vector<int>{50, 100, 150})) << "the rows show the stored order again";
}

TEST_F(DocumentScreenTest, ASwipeOffersToDeleteOnePageAndATapElsewhereWithdrawsIt) {
    // Pages 100, 200 and 300 pixels wide.
    makePagedDocument("Pages", {10, 20, 30});
    showPhoneApp();
    auto screen = openDocumentFromList();
    auto table = screen->tableView();
    // The swipe point is the centre of the second row.
    const CGRect second = table->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0));
    auto swipeAt = CGPointMake(CGRectGetMidX(second), CGRectGetMidY(second));

    // A swipe enters a delete mode for that row: Edit turns into Done and a tap recognizer for
    // leaving the mode is installed.
    ASSERT_TRUE(UITestDriver::fireSwipe(screen->deleteGestureRecognizer(), swipeAt));
    ASSERT_TRUE(UITestDriver::findBarButtonItem("Done"));
    ASSERT_TRUE(screen->editingDeleteModeGestureRecognizer());
    // A tap through that recognizer leaves the mode: no row is marked, Edit is back and the store
    // keeps three pages.
    UITestDriver::fireTap(screen->editingDeleteModeGestureRecognizer());
    EXPECT_FALSE(screen->editingIndexPath());
    EXPECT_TRUE(UITestDriver::findBarButtonItem("Edit"));
    EXPECT_EQ(storedPageWidths("Pages").size(), 3u) << "withdrawn, nothing deleted";

    ASSERT_TRUE(UITestDriver::fireSwipe(screen->deleteGestureRecognizer(), swipeAt));
    auto cell = std::dynamic_pointer_cast<DocumentViewCell>(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0)));
    ASSERT_TRUE(cell && cell->showsDeleteButton());
    // Tapping the row's Delete button removes the 200-pixel page, leaving {100, 300}.
    ASSERT_TRUE(UITestDriver::tapView(cell->deleteButton()));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(storedPageWidths("Pages"), (std::vector<int>{100, 300})) << "deleted at once, without a question";
    EXPECT_EQ(table->numberOfRowsInSection(0), 2);
}

TEST_F(DocumentScreenTest, TheSelectedPagesGoAfterTheQuestion) {
    // Pages 100, 200 and 300 pixels wide.
    makePagedDocument("Pages", {10, 20, 30});
    showPhoneApp();
    auto screen = openDocumentFromList();
    ASSERT_TRUE(UITestDriver::tap("Edit"));
    // The trash button stays disabled until a row is selected.
    EXPECT_FALSE(UITestDriver::findBarButtonItem("Trash")->isEnabled()) << "nothing selected yet";
    ASSERT_TRUE(UITestDriver::selectRow(0));
    ASSERT_TRUE(UITestDriver::selectRow(2));
    // Pumping lets the selections enable the trash button before it is tapped.
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tap("Trash"));
    ASSERT_EQ(UIAlertView::visibleAlertViews().size(), 1u);
    // The question counts the selected pages; "Yes" deletes rows 0 and 2 and leaves only the
    // 200-pixel page.
    EXPECT_EQ(UIAlertView::visibleAlertViews().front()->title(), "Delete 2 pages?");
    ASSERT_TRUE(UITestDriver::tapAlertButton("Yes"));
    UITestDriver::wait(1);
    EXPECT_EQ(storedPageWidths("Pages"), (std::vector<int>{200}));
    EXPECT_EQ(thumbnailWidths(*screen), (std::vector<int>{200}));
}

// Export hands the sheet a job of the document, or, while editing, of the selected pages.
TEST_F(DocumentScreenTest, ExportHandsTheSheetAJobOfTheDocumentOrTheSelectedPages) {
    auto document = makePagedDocument("Exported", {10, 20, 30});
    showPhoneApp();
    auto screen = openDocumentFromList();
    ASSERT_TRUE(screen);
    // Reads the export job from the sheet on top, or null when the top screen is not the export
    // sheet.
    auto sheetJob = [&]() -> std::shared_ptr<ExportContainer> {
        auto sheet = std::dynamic_pointer_cast<StartExportViewController>(UITestDriver::topViewController());
        return sheet ? sheet->exportContainer() : nullptr;
    };
    ASSERT_TRUE(UITestDriver::tap("Export"));
    UITestDriver::wait(1);
    auto job = sheetJob();
    ASSERT_TRUE(job);
    // Without editing, the job holds one exportable: the whole document, identified by the
    // document's uid.
    ASSERT_EQ(job->exportables().size(), 1u);
    auto whole = std::dynamic_pointer_cast<DocumentExportable>(job->exportable());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->document(), document);
    EXPECT_EQ(whole->UID(), document->uid());
    // Cancelling returns to the same document screen, so the second half starts from it.
    ASSERT_TRUE(UITestDriver::tap("Cancel"));
    UITestDriver::wait(1);
    EXPECT_EQ(UITestDriver::topViewController(), screen);

    ASSERT_TRUE(UITestDriver::tap("Edit"));
    ASSERT_TRUE(UITestDriver::selectRow(2));
    ASSERT_TRUE(UITestDriver::selectRow(0));
    UITestDriver::pump();
    // exportPages is called directly while rows 2 and 0 are selected.
    screen->exportPages();
    UITestDriver::wait(1);
    job = sheetJob();
    ASSERT_TRUE(job);
    // Two selections give two page exportables of the same document; their uids are compared as a
    // set, so their order is not checked, and the job holds no whole document.
    ASSERT_EQ(job->exportables().size(), 2u);
    std::set<std::string> uids;
    for (const auto& exportable : job->exportables()) {
        auto page = std::dynamic_pointer_cast<DocumentPageExportable>(exportable);
        ASSERT_TRUE(page);
        EXPECT_EQ(page->page()->document(), document);
        uids.insert(page->UID());
    }
    const auto pages = document->sortedPages();
    EXPECT_EQ(uids, (std::set<std::string>{pages[0]->uid(), pages[2]->uid()}));
    EXPECT_FALSE(job->hasDocuments());
    ASSERT_TRUE(UITestDriver::tap("Cancel"));
    UITestDriver::wait(1);
}

TEST_F(DocumentScreenTest, TwoSelectedPagesMoveToANewDocument) {
    // Pages 100, 200 and 300 pixels wide.
    makePagedDocument("Source", {10, 20, 30});
    showPhoneApp();
    openDocumentFromList();
    ASSERT_TRUE(UITestDriver::tap("Edit"));
    // Row 2 is selected before row 0.
    ASSERT_TRUE(UITestDriver::selectRow(2));
    ASSERT_TRUE(UITestDriver::selectRow(0));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tap("Move"));
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("New Document"));
    // Background work and short waits are run three times in turn, giving the move's background
    // steps and the screen changes after them time to finish before the store is read.
    for (int i = 0; i < 3; ++i) {
        RunLoop::main().runUntilBackgroundWorkEnds();
        UITestDriver::wait(1);
    }
    // The source keeps only its middle page.
    EXPECT_EQ(storedPageWidths("Source"), (std::vector<int>{200}));
    // All documents are fetched: the source and exactly one new document.
    auto documents = context()->executeFetchRequestError(NSFetchRequest("Document"));
    ASSERT_EQ(documents->size(), 2u);
    for (const auto& object : *documents) {
        auto other = std::dynamic_pointer_cast<Document>(object);
        if (other->storedName() == "Source") continue;
        // The new document holds 300 then 100: the rows in the order they were selected, row 2
        // before row 0, not in page order.
        EXPECT_EQ(storedPageWidths(other->storedName()), (std::vector<int>{300, 100}));
    }
}

TEST_F(DocumentScreenTest, TheScreenFollowsItsDocumentUntilItIsDeletedElsewhere) {
    auto document = makePagedDocument("Before", {10});
    showPhoneApp();
    auto screen = openDocumentFromList();
    // Reads the button in the navigation item's title view each time it is called.
    auto titleButton = [&] { return std::dynamic_pointer_cast<UIButton>(screen->navigationItem()->titleView()); };

    // Renaming and saving through the test's context updates both the navigation title and the
    // header's title button.
    document->setName("After");
    save();
    EXPECT_EQ(titleButton()->currentTitle(), "After");
    EXPECT_EQ(screen->headerView()->titleButton()->currentTitle(), "After");
    document->addTagsObject(tagNamed("b"));
    document->addTagsObject(tagNamed("A"));
    save();
    // The tags button lists tag names ordered without regard to case: "A" before "b" although "b"
    // was added first.
    EXPECT_EQ(screen->headerView()->tagsButton()->currentTitle(), "A, b");

    // The document is deleted through the manager, not the screen; draining background work and
    // waiting lets the screen see the deletion.
    DocumentManager::sharedManager().deleteDocumentsWithIDs({document->objectID()});
    RunLoop::main().runUntilBackgroundWorkEnds();
    UITestDriver::wait(1);
    EXPECT_FALSE(screen->document());
    EXPECT_FALSE(screen->headerView()->document()) << "the header lets the deleted document go";
    EXPECT_FALSE(screen->editDocumentIntention()->document()) << "and so does the edit intention";
    // With the document gone the header's title button is disabled, and asking the edit intention
    // for the tags or properties screen presents nothing.
    EXPECT_FALSE(screen->headerView()->titleButton()->isEnabled());
    screen->editDocumentIntention()->showDocumentTags(nullptr);
    screen->editDocumentIntention()->showDocumentProperties(nullptr);
    UITestDriver::pump();
    EXPECT_FALSE(screen->presentedViewController()) << "no screen opens on a deleted document";
    // The table then has no rows.
    EXPECT_EQ(screen->tableView()->numberOfRowsInSection(0), 0);
}

TEST_F(DocumentScreenTest, APageOpensFromItsRowTurnsAndClosesBackOntoIt) {
    // Pages 100, 200 and 300 pixels wide.
    makePagedDocument("Pages", {10, 20, 30});
    showPhoneApp();
    auto screen = openDocumentFromList();
    // Selecting the second row opens the viewer on page 2 of 3, zoomed from that row.
    ASSERT_TRUE(UITestDriver::selectRow(1));
    UITestDriver::wait(1);
    auto viewer = presentedViewer();
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->title(), "2/3");
    EXPECT_TRUE(std::dynamic_pointer_cast<TQZoomingAnimator>(viewer->animatedTransitioning())) << "zoomed from its row";

    // Turning the 200 by 120 page right makes it 120 wide, so the store reads {100, 120, 300} and
    // the viewer stays on page 2.
    ASSERT_TRUE(UITestDriver::tapView(viewer->toolbarController()->rotateRightButton()));
    // The turn waits for the page's own picture, which may still be loading.
    for (int i = 0; i < 3; ++i) {
        RunLoop::main().runUntilBackgroundWorkEnds();
        UITestDriver::wait(1);
    }
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(storedPageWidths("Pages"), (std::vector<int>{100, 120, 300})) << "the turn is stored";
    EXPECT_EQ(viewer->title(), "2/3");

    ASSERT_TRUE(UITestDriver::tapView(viewer->toolbarController()->backButton()));
    auto animator = std::dynamic_pointer_cast<TQZoomingAnimator>(viewer->animatedTransitioning());
    ASSERT_TRUE(animator) << "the page flies back onto its row";
    // On closing, the zoom animator flies back to the second row's cell.
    EXPECT_EQ(animator->presentingView(), screen->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0)));
    UITestDriver::wait(1);
    EXPECT_FALSE(reveal->presentedViewController());
    // The row's thumbnail now shows the turned page, 120 wide.
    EXPECT_EQ(thumbnailWidths(*screen)[1], 120) << "the row shows the turned page";
}

TEST_F(DocumentScreenTest, APageMovedFromTheViewerLandsInItsNewDocumentsScreen) {
    // Pages 50 and 100 pixels wide; the viewer opens on the second.
    makePagedDocument("Source", {5, 10});
    showPhoneApp();
    auto source = openDocumentFromList();
    ASSERT_TRUE(UITestDriver::selectRow(1));
    UITestDriver::wait(1);
    auto viewer = presentedViewer();
    ASSERT_TRUE(viewer);
    // The viewer's save button offers where to put the page; choosing a new document moves the
    // shown page there.
    ASSERT_TRUE(UITestDriver::tapView(viewer->toolbarController()->saveButton()));
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("New Document"));
    for (int i = 0; i < 3; ++i) {
        RunLoop::main().runUntilBackgroundWorkEnds();
        UITestDriver::wait(1);
    }
    // The viewer closes and a new document screen is on top, holding the 100-pixel page while the
    // source keeps the 50-pixel one.
    EXPECT_FALSE(reveal->presentedViewController());
    auto target = std::dynamic_pointer_cast<DocumentViewController>(UITestDriver::topViewController());
    ASSERT_TRUE(target);
    EXPECT_NE(target, source);
    ASSERT_TRUE(target->document());
    EXPECT_EQ(storedPageWidths(target->document()->storedName()), (std::vector<int>{100}));
    EXPECT_EQ(storedPageWidths("Source"), (std::vector<int>{50}));
}

// Orders come from the store as data: far apart, at either end of their range, negative. The
// pages show in stored order, each named by its place, and the document screen and the page
// viewer work on them as on any other.
struct StoredOrders {
    // The case's name, printed on failure and used in the test's name.
    const char* name;
    std::vector<int64_t> orders;   // of the pages 50, 100 and 150 pixels wide
    std::vector<int> shownWidths;  // the rows in stored order
};

// gtest prints a parameter through this overload, so a failure names the case.
void PrintTo(const StoredOrders& orders, std::ostream* out) { *out << orders.name; }

class StoredOrderTest : public DocumentScreenTest, public ::testing::WithParamInterface<StoredOrders> {};

TEST_P(StoredOrderTest, PagesShowInStoredOrderAndCanBeViewedMovedAndDeleted) {
    const auto& stored = GetParam();
    auto document = makePagedDocument("Pages", {5, 10, 15});
    const auto pages = document->sortedPages();
    // sortedPages is read before the orders change, so pages[i] is the i-th page made, 50, 100
    // then 150 pixels wide, and gets orders[i].
    for (size_t i = 0; i < pages.size(); ++i) pages[i]->setOrder(stored.orders[i]);
    save();
    showPhoneApp();
    auto screen = openDocumentFromList();
    ASSERT_TRUE(screen);
    // Rows follow ascending order: for {INT64_MAX, 0, 1} the 100-pixel page (0) comes first, then
    // 150 (1), then 50.
    EXPECT_EQ(thumbnailWidths(*screen), stored.shownWidths);
    // Labels number rows by their place, not by the stored order value.
    EXPECT_EQ(rowLabels(*screen), (std::vector<std::string>{"page 1", "page 2", "page 3"}));

    ASSERT_TRUE(UITestDriver::selectRow(2));
    UITestDriver::wait(1);
    auto viewer = presentedViewer();
    ASSERT_TRUE(viewer);
    // The third row opens as page 3 of 3 even when its stored order is an extreme value.
    EXPECT_EQ(viewer->title(), "3/3");
    ASSERT_TRUE(UITestDriver::tapView(viewer->toolbarController()->backButton()));
    UITestDriver::wait(1);
    ASSERT_FALSE(reveal->presentedViewController());

    // w holds the shown widths, so the expectations below read the same for every case.
    const auto& w = stored.shownWidths;
    ASSERT_TRUE(UITestDriver::tap("Edit"));
    // Dragging the first row to the end stores {w[1], w[2], w[0]}.
    ASSERT_TRUE(UITestDriver::moveRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(0, 0),
                                      NSIndexPath::indexPathForRowInSection(2, 0)));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(storedPageWidths("Pages"), (std::vector<int>{w[1], w[2], w[0]}));
    EXPECT_EQ(rowLabels(*screen), (std::vector<std::string>{"page 1", "page 2", "page 3"}));
    ASSERT_TRUE(UITestDriver::tap("Done"));
    UITestDriver::pump();

    // Deleting the middle row leaves w[1] and w[0] in that order.
    ASSERT_TRUE(swipeDeleteRow(*screen, 1));
    EXPECT_EQ(storedPageWidths("Pages"), (std::vector<int>{w[1], w[0]}));
    std::vector<int64_t> orders;
    for (const auto& page : document->sortedPages()) orders.push_back(page->order());
    // After the deletion the remaining orders are renumbered 0 and 1, whatever extreme values they
    // held.
    EXPECT_EQ(orders, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(rowLabels(*screen), (std::vector<std::string>{"page 1", "page 2"}));
}

// For {-1, INT64_MIN, 0} the ascending order is 100 (INT64_MIN), 50 (-1), 150 (0); each case's
// name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    DocumentScreenTest, StoredOrderTest,
    ::testing::Values(StoredOrders{"LargestOrder", {INT64_MAX, 0, 1}, {100, 150, 50}},
                      StoredOrders{"SmallestAndNegativeOrders", {-1, INT64_MIN, 0}, {100, 50, 150}},
                      StoredOrders{"BothEnds", {INT64_MAX, INT64_MIN, -3}, {100, 150, 50}}),
    [](const ::testing::TestParamInfo<StoredOrders>& info) { return std::string(info.param.name); });

// Orders put into the store file from outside: none, a text, a real, bytes, equal ones, both ends of
// the range. Whatever they hold, the rows, the viewer opened from a row, the PDF's pages, a drag
// and a swipe deletion all take the pages in one order: no integer first, then by order, equal
// ones as they were stored.
struct DamagedOrders {
    // The case's name, printed on failure and used in the test's name.
    const char* name;
    std::vector<std::string> stored;  // SQL values for the pages 50, 100 and 150 pixels wide
    std::vector<int> shownWidths;     // the rows
};

// gtest prints a parameter through this overload, so a failure names the case.
void PrintTo(const DamagedOrders& orders, std::ostream* out) { *out << orders.name; }

class DamagedOrderTest : public DocumentScreenTest, public ::testing::WithParamInterface<DamagedOrders> {
protected:
    // Both documents get the same orders, written into the file behind the app, which then starts
    // again on it.
    void storeOrders(const std::vector<std::shared_ptr<Document>>& documents) {
        // The store file is opened directly with SQLite, bypassing the app's store layer.
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open((dataRoot() / "Documents" / "Archive.sqlite").c_str(), &database), SQLITE_OK);
        for (const auto& document : documents) {
            const auto pages = document->sortedPages();
            for (size_t i = 0; i < pages.size(); ++i) {
                // The stored value is pasted into the SQL text so it can be NULL, a string, a real
                // or a blob; the page is picked by its uid through a bound parameter.
                const std::string sql = "UPDATE DocumentPage SET \"order\" = " + GetParam().stored[i] + " WHERE uid = ?";
                sqlite3_stmt* update = nullptr;
                ASSERT_EQ(sqlite3_prepare_v2(database, sql.c_str(), -1, &update, nullptr), SQLITE_OK) << sql;
                // SQLITE_TRANSIENT makes SQLite copy the uid text before the call returns.
                sqlite3_bind_text(update, 1, pages[i]->uid().c_str(), -1, SQLITE_TRANSIENT);
                EXPECT_EQ(sqlite3_step(update), SQLITE_DONE) << sql;
                sqlite3_finalize(update);
                // Exactly one row must change; a uid matching none would leave the case untested.
                EXPECT_EQ(sqlite3_changes(database), 1) << sql;
            }
        }
        sqlite3_close(database);
        // Resetting the shared manager makes the app open the changed file afresh.
        DocumentManager::resetSharedManagerForTesting();
    }

    std::shared_ptr<DocumentViewController> openDocumentNamed(const std::string& name) {
        // Finds the row by the document's name, since this fixture does not fix the list order;
        // returns null when the top screen is not a list or the name is not shown.
        auto list = std::dynamic_pointer_cast<FVTableViewController>(UITestDriver::topViewController());
        if (!list) return nullptr;
        const auto names = rowNames(list->tableViewDataSource());
        const auto found = std::find(names.begin(), names.end(), name);
        if (found == names.end()) return nullptr;
        return openDocumentFromList(found - names.begin());
    }

    // Width of the picture stored in the file, or 0 if it cannot be read.
    static int pictureWidth(const std::filesystem::path& file) {
        auto picture = UIImage::imageWithContentsOfFile(file);
        return picture ? static_cast<int>(picture->size().width) : 0;
    }
};

TEST_P(DamagedOrderTest, RowsViewerPDFDragAndDeletionTakeOneOrder) {
    const auto& w = GetParam().shownWidths;
    // Two documents get the same orders, one for the drag and one for the deletion, so neither
    // check starts from the other's changes.
    storeOrders({makePagedDocument("Dragged", {5, 10, 15}), makePagedDocument("Deleted", {5, 10, 15})});
    showPhoneApp();

    auto screen = openDocumentNamed("Dragged");
    ASSERT_TRUE(screen);
    EXPECT_EQ(thumbnailWidths(*screen), w);
    std::vector<int> pdfWidths;
    // The PDF snapshot's pages are compared by the widths of their image files.
    for (const auto& page : PdfGenerator::instance().snapshotForDocument(*screen->document(), "", "").pages)
        pdfWidths.push_back(pictureWidth(page.imageFile));
    EXPECT_EQ(pdfWidths, w) << "the PDF's pages";

    // The viewer opened from row 0 starts on its first page, and its pages follow the rows.
    ASSERT_TRUE(UITestDriver::selectRow(0));
    UITestDriver::wait(1);
    auto viewer = presentedViewer();
    ASSERT_TRUE(viewer);
    std::vector<int> viewerWidths;
    for (long i = 0; i < long(w.size()); ++i) {
        auto page = viewer->pageAtIndex(i);
        viewerWidths.push_back(page && page->image() ? pictureWidth(page->image()->filename()) : 0);
    }
    EXPECT_EQ(viewer->currentPage(), viewer->pageAtIndex(0));
    EXPECT_EQ(viewerWidths, w) << "the viewer opened from the first row";
    ASSERT_TRUE(UITestDriver::tapView(viewer->toolbarController()->backButton()));
    UITestDriver::wait(1);
    ASSERT_FALSE(reveal->presentedViewController());

    ASSERT_TRUE(UITestDriver::tap("Edit"));
    // Dragging the first row last stores {w[1], w[2], w[0]}, and after Done the rows show that
    // order too.
    ASSERT_TRUE(UITestDriver::moveRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(0, 0),
                                      NSIndexPath::indexPathForRowInSection(2, 0)));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(storedPageWidths("Dragged"), (std::vector<int>{w[1], w[2], w[0]})) << "the dragged row went last";
    ASSERT_TRUE(UITestDriver::tap("Done"));
    UITestDriver::pump();
    EXPECT_EQ(thumbnailWidths(*screen), (std::vector<int>{w[1], w[2], w[0]}));
    // Going back reaches the list, where the second document is opened.
    UITestDriver::tapBackButton();
    UITestDriver::wait(1);

    screen = openDocumentNamed("Deleted");
    ASSERT_TRUE(screen);
    ASSERT_EQ(thumbnailWidths(*screen), w);
    // Deleting the middle row keeps the other two in their shown order.
    ASSERT_TRUE(swipeDeleteRow(*screen, 1));
    EXPECT_EQ(storedPageWidths("Deleted"), (std::vector<int>{w[0], w[2]})) << "the others keep their order";
    EXPECT_EQ(thumbnailWidths(*screen), (std::vector<int>{w[0], w[2]}));
}

// Worked cases of the rule above: "Text" {'first', 1, 0} puts the 50-pixel page first, then 150
// (0), then 100 (1); "Real" counts 0.5 as no integer; "EqualOrders" {0, 'text', 0} leads with 100,
// then 50 and 150 in their stored sequence; the last value of "BothEndsAndNone" is an expression
// for the smallest 64-bit integer.
INSTANTIATE_TEST_SUITE_P(
    DocumentScreenTest, DamagedOrderTest,
    ::testing::Values(DamagedOrders{"NoOrder", {"NULL", "-1", "0"}, {50, 100, 150}},
                      DamagedOrders{"Text", {"'first'", "1", "0"}, {50, 150, 100}},
                      DamagedOrders{"Real", {"0.5", "0", "1"}, {50, 100, 150}},
                      DamagedOrders{"Bytes", {"X'01'", "1", "0"}, {50, 150, 100}},
                      DamagedOrders{"NoIntegerAtAll", {"X'01'", "'text'", "NULL"}, {50, 100, 150}},
                      DamagedOrders{"EqualOrders", {"0", "'text'", "0"}, {100, 50, 150}},
                      DamagedOrders{"BothEndsAndNone", {"9223372036854775807", "NULL", "-9223372036854775807 - 1"}, {100, 150, 50}}),
    [](const ::testing::TestParamInfo<DamagedOrders>& info) { return std::string(info.param.name); });

TEST_F(DocumentScreenTest, AViewerWhosePageWasDeletedClosesWithoutTheZoom) {
    auto document = makePagedDocument("Pages", {10, 20});
    showPhoneApp();
    openDocumentFromList();
    ASSERT_TRUE(UITestDriver::selectRow(1));
    UITestDriver::wait(1);
    auto viewer = presentedViewer();
    ASSERT_TRUE(viewer);
    // The page shown in the viewer is removed and saved while the viewer is open.
    DocumentManager::sharedManager().removePage(document->sortedPages()[1]);
    save();
    ASSERT_TRUE(UITestDriver::tapView(viewer->toolbarController()->backButton()));
    // Closing then uses no animator, since the row the zoom came from is gone.
    EXPECT_FALSE(viewer->animatedTransitioning()) << "not the opening's zoom onto a row that is gone";
    UITestDriver::wait(1);
    EXPECT_FALSE(reveal->presentedViewController());
}

TEST_F(DocumentScreenTest, TheListReturnsToWhereItWasOnceAfterTheViewer) {
    // Eight pages of equal width, enough for the table to scroll.
    makePagedDocument("Long", std::vector<int>(8, 10));
    showPhoneApp();
    auto screen = openDocumentFromList();
    auto table = screen->tableView();
    // The third row at the top, wholly in view.
    const CGFloat top = table->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(2, 0)).origin.y - table->contentInset().top;
    ASSERT_TRUE(UITestDriver::scrollTo(table, CGPointMake(0, top)));
    // The offset actually reached, not the one asked for, is what the later check compares
    // against.
    const CGFloat offset = table->contentOffset().y;
    ASSERT_GT(offset, 0);
    ASSERT_TRUE(UITestDriver::selectRow(2));
    UITestDriver::wait(1);
    ASSERT_TRUE(presentedViewer());
    ASSERT_TRUE(UITestDriver::tapView(presentedViewer()->toolbarController()->backButton()));
    UITestDriver::wait(1);
    // Back from the viewer the table is at the offset it had when the row was opened, and the
    // stored position is reset to -1 after that one use.
    EXPECT_EQ(table->contentOffset().y, offset);
    EXPECT_EQ(screen->scrollPositionBeforeOpeningPageView(), -1) << "forgotten once used";

    // A later appearance (back from the properties form, say) leaves the list where the user put it.
    ASSERT_TRUE(UITestDriver::scrollTo(table, CGPointMake(0, 100)));
    const CGFloat moved = table->contentOffset().y;
    // Presenting and dismissing another controller makes the screen appear again without the
    // viewer; the offset must stay where the user scrolled.
    screen->presentViewControllerAnimatedCompletion(std::make_shared<UIViewController>(), false);
    UITestDriver::wait(1);
    screen->dismissViewControllerAnimatedCompletion(false);
    UITestDriver::wait(1);
    EXPECT_EQ(table->contentOffset().y, moved);
}

TEST_F(DocumentScreenTest, ASavedNewPageClosesOntoItsDocumentsScreen) {
    showPhoneApp();
    // A white picture 240 by 320 pixels.
    auto picture = solidImage(240, 320, cv::Vec4b(255, 255, 255, 255));
    auto newPage = NewPageViewController::loadImagePostProcessingType(picture, 0);
    ASSERT_TRUE(newPage);
    // The new-page screen is told to close onto the document list held by the phone's front
    // navigation controller.
    newPage->setDismissToViewController(std::dynamic_pointer_cast<FVNavigationController>(reveal->frontViewController())->documentListController());
    UITestDriver::wait(1);
    ASSERT_TRUE(UITestDriver::tap("Save"));
    // Saving asks where the page goes, and "New Document" creates one for it.
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("New Document"));
    for (int i = 0; i < 3; ++i) {
        RunLoop::main().runUntilBackgroundWorkEnds();
        UITestDriver::wait(1);
    }
    // The new-page screen is dismissed and the new document's screen is on top with its one page.
    EXPECT_FALSE(reveal->presentedViewController());
    auto screen = std::dynamic_pointer_cast<DocumentViewController>(UITestDriver::topViewController());
    ASSERT_TRUE(screen) << UITestDriver::screenDump();
    ASSERT_TRUE(screen->document());
    EXPECT_EQ(thumbnailWidths(*screen), (std::vector<int>{150}));
}

TEST_F(DocumentScreenTest, TheAddPageSheetOffersOtherSourcesFromPlatformVersionEight) {
    const struct {
        const char* version;
        std::vector<std::string> buttons;
    } cases[] = {{"7.1", {"Camera", "Photos", "Cancel"}}, {"8.0.2", {"Camera", "Photos", "Other sources", "Cancel"}}};
    makePagedDocument("Pages", {10});
    for (const auto& c : cases) {
        // The system version decides whether "Other sources" is offered: "7.1" gets three buttons,
        // "8.0.2" four.
        UIDevice::currentDevice().setSystemVersion(c.version);
        // Each case builds the app afresh after setting the version.
        showPhoneApp();
        openDocumentFromList();
        ASSERT_TRUE(UITestDriver::tap("Add page")) << c.version;
        ASSERT_EQ(UIActionSheet::visibleActionSheets().size(), 1u) << c.version;
        auto sheet = UIActionSheet::visibleActionSheets().front();
        EXPECT_EQ(sheet->title(), "Add a page from");
        std::vector<std::string> titles;
        for (long i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitleAtIndex(i));
        EXPECT_EQ(titles, c.buttons) << c.version;
        // The sheet is closed and the driver reset so the next case starts from a new app.
        UIActionSheet::closeAllWithoutNotifying();
        UITestDriver::reset();
    }
}

TEST_F(DocumentScreenTest, APagePickedOnTheScreenIsSavedIntoItsDocumentAndShownThere) {
    // Pages 50 and 100 pixels wide.
    makePagedDocument("Pages", {5, 10});
    showPhoneApp();
    auto screen = openDocumentFromList();
    // The intent is owned by the screen, which is then handed a picture as if a picker had
    // returned it.
    auto intent = FVIntent::makeWithOwner<PickImageIntent>(screen);
    screen->imagePickerIntentDidPickImagePostProcessingType(*intent, solidImage(150, 120, cv::Vec4b(255, 255, 255, 255)), 0);
    // Handling the pick clears the intent's owner.
    EXPECT_FALSE(intent->owner()) << "the pick is over";
    UITestDriver::wait(1);
    ASSERT_TRUE(UITestDriver::tap("Save"));
    // From a document's own screen, saving does not ask which document, and the new 150-pixel page
    // goes after the others: {50, 100, 150}.
    EXPECT_TRUE(UIActionSheet::visibleActionSheets().empty()) << "no question: the page goes into the shown document";
    for (int i = 0; i < 3; ++i) {
        RunLoop::main().runUntilBackgroundWorkEnds();
        UITestDriver::wait(1);
    }
    EXPECT_FALSE(reveal->presentedViewController());
    EXPECT_EQ(UITestDriver::topViewController(), screen) << "closed onto the same screen";
    EXPECT_EQ(storedPageWidths("Pages"), (std::vector<int>{50, 100, 150}));
    EXPECT_EQ(thumbnailWidths(*screen), (std::vector<int>{50, 100, 150}));
}

TEST_F(DocumentScreenTest, OnATabletTheScreenFillsTheDetailBesideTheList) {
    // The tablet idiom and a 768 by 1024 screen lead to the split container being used as the
    // front.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
    makePagedDocument("Pages", {10, 20});
    auto split = FVSplitViewController::splitViewControllerWithDocumentListController();
    // The split container is the reveal's front, so the viewer is still found on the reveal.
    showApp(split);
    ASSERT_TRUE(split->documentViewController());
    // At first the detail holds a document screen with no document, a placeholder text and a
    // disabled Add page button.
    EXPECT_FALSE(split->documentViewController()->document());
    EXPECT_NE(UITestDriver::screenDump().find("No Document Selected"), std::string::npos);
    EXPECT_FALSE(UITestDriver::findBarButtonItem("Add page")->isEnabled());

    auto list = std::dynamic_pointer_cast<FVTableViewController>(split->documentListController());
    // Selecting the list's first row gives the detail screen a document.
    ASSERT_TRUE(UITestDriver::selectRow(list->tableView(), NSIndexPath::indexPathForRowInSection(0, 0)));
    UITestDriver::wait(1);
    auto screen = split->documentViewController();
    ASSERT_TRUE(screen && screen->document());
    // Selecting its second page presents the viewer; closing it returns to the same detail screen.
    ASSERT_TRUE(UITestDriver::selectRow(screen->tableView(), NSIndexPath::indexPathForRowInSection(1, 0)));
    UITestDriver::wait(1);
    auto viewer = presentedViewer();
    ASSERT_TRUE(viewer);
    ASSERT_TRUE(UITestDriver::tapView(viewer->toolbarController()->backButton()));
    UITestDriver::wait(1);
    EXPECT_FALSE(reveal->presentedViewController());
    EXPECT_EQ(split->documentViewController(), screen) << "closed onto the screen that opened it";
}

}  // namespace
}  // namespace folivo::test
