// The working list: the buttons of the selection mode, delete and merge of a selection in the order
// it was made, swipe deletion on both idioms, and auto-upload while the list is on screen.
#include <gtest/gtest.h>

#include "HUD/ProgressHUD.h"
#include "ListTestSupport.h"
#include "UIKit/UINavigationItem.h"
#include "documents/AllDocumentListController.h"
#include "documents/DocumentViewController.h"
#include "documents/FVSplitViewController.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/Settings.h"

namespace folivo::test {
namespace {

class MainListTest : public DocumentListTest {
protected:
    void SetUp() override {
        DocumentListTest::SetUp();
        // Sorting by name makes row i the document named 'A' + i, which every row index below
        // relies on.
        Settings::sharedSettings().setDocumentListSortOrder(std::string("kSortName"));
    }
    // Documents A, B, C… with 1, 2, 3… pages, shown in name order.
    std::shared_ptr<AllDocumentListController> showDocuments(int count) {
        // Document i gets i + 1 pages, so with three documents A has 1, B has 2 and C has 3, and
        // page counts show which documents a merge joined.
        for (int i = 0; i < count; ++i) makeDocument(std::string(1, char('A' + i)), {}, i + 1);
        save();
        list = showList<AllDocumentListController>();
        return list;
    }
    // The row is selected through the driver as a tap would be, so the list's own selection
    // handling runs. A failing ASSERT ends only this helper.
    void select(long row) {
        ASSERT_TRUE(UITestDriver::selectRow(list->tableView(), NSIndexPath::indexPathForRowInSection(row, 0)));
        UITestDriver::pump();
    }
    // at() throws on an index past the end of the toolbar, which fails the test instead of reading
    // out of range.
    std::shared_ptr<UIBarButtonItem> toolbarItem(size_t index) { return list->toolbarItems().at(index); }
    // Returns the last of the visible alerts, or null when none shows, so tests can assert on it.
    std::shared_ptr<UIAlertView> openAlert() {
        auto alerts = UIAlertView::visibleAlertViews();
        return alerts.empty() ? nullptr : alerts.back();
    }
    // Runs background work to its end, then the driver waits once more so the main side can react
    // to it.
    void finishBackgroundWork() {
        RunLoop::main().runUntilBackgroundWorkEnds();
        UITestDriver::wait(1);
    }
    // Counts come in fetched order, which is name order here, and every fetched object is taken to
    // be a Document.
    std::vector<int> pageCounts() {
        std::vector<int> counts;
        for (const auto& object : list->tableViewDataSource()->fetchedResultsController()->fetchedObjects())
            counts.push_back(static_cast<int>(std::dynamic_pointer_cast<Document>(object)->pages().size()));
        return counts;
    }

    std::shared_ptr<AllDocumentListController> list;
};

TEST_F(MainListTest, TheButtonsFollowTheEditingModeAndTheSelection) {
    struct Case {
        const char* name;
        int documents;
        std::vector<long> selected;  // -1: select all
        bool editing;
        std::string title;
        std::optional<std::string> selectAllLabel;  // none: the menu button
        bool selectAllEnabled, mergeEnabled, trashEnabled, actionEnabled;
    };
    // The cases pin the rules. Merge needs two or more rows selected, and Trash and Action need
    // one or more. Select All reads Deselect All only when every row is selected, and it is off on
    // an empty list.
    const std::vector<Case> cases = {
        {"browsing", 3, {}, false, "Documents", std::nullopt, false, false, false, false},
        {"editing, none selected", 3, {}, true, "Documents", "Select All", true, false, false, false},
        {"one selected", 3, {1}, true, "1 Selected", "Select All", true, false, true, true},
        {"two selected", 3, {2, 0}, true, "2 Selected", "Select All", true, true, true, true},
        {"all selected", 3, {-1}, true, "3 Selected", "Deselect All", true, true, true, true},
        {"empty list", 0, {}, true, "Documents", "Select All", false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case begins with an empty store and a new window, so no selection or document
        // carries over.
        startAfresh();
        showDocuments(c.documents);
        if (c.editing) list->setEditingAnimated(true, false);
        for (long row : c.selected) {
            if (row < 0) list->editSelectAll();
            else select(row);
        }
        UITestDriver::pump();
        auto item = list->navigationItem();
        EXPECT_EQ(item->title(), c.title);
        EXPECT_EQ(navigation->isToolbarHidden(), !c.editing);
        // Outside editing there is no toolbar and the left button is the menu, so the editing
        // checks are skipped.
        if (!c.selectAllLabel) {
            EXPECT_TRUE(list->toolbarItems().empty());
            ASSERT_TRUE(item->leftBarButtonItem());
            EXPECT_EQ(item->leftBarButtonItem()->accessibilityLabel(), "Menu");
            continue;
        }
        ASSERT_EQ(list->toolbarItems().size(), 5u);
        EXPECT_EQ(item->leftBarButtonItem()->accessibilityLabel(), *c.selectAllLabel);
        EXPECT_EQ(item->leftBarButtonItem()->isEnabled(), c.selectAllEnabled);
        EXPECT_EQ(toolbarItem(0)->title(), "Merge");
        EXPECT_EQ(toolbarItem(0)->isEnabled(), c.mergeEnabled);
        EXPECT_EQ(toolbarItem(2)->systemItem(), UIBarButtonSystemItem::Trash);
        EXPECT_EQ(toolbarItem(2)->isEnabled(), c.trashEnabled);
        EXPECT_EQ(toolbarItem(4)->systemItem(), UIBarButtonSystemItem::Action);
        EXPECT_EQ(toolbarItem(4)->isEnabled(), c.actionEnabled);
        // The export workflow is anchored on the Action item.
        EXPECT_EQ(list->presentExportWorkflowFromBarButtonItem(), toolbarItem(4));
    }
}

TEST_F(MainListTest, SelectAllSelectsInRowOrderAndATapOnItDeselectsAll) {
    showDocuments(3);
    list->setEditingAnimated(true, false);
    // Row 2 is selected before Select All, yet the selected rows come back in row order 0, 1, 2.
    select(2);
    list->editSelectAll();
    EXPECT_EQ(list->tableView()->indexPathsForSelectedRows(),
              (std::vector<NSIndexPath>{NSIndexPath::indexPathForRowInSection(0, 0), NSIndexPath::indexPathForRowInSection(1, 0),
                                        NSIndexPath::indexPathForRowInSection(2, 0)}));
    // Tapping the button by its Deselect All label clears every selection and turns the label back
    // to Select All.
    EXPECT_TRUE(UITestDriver::tap("Deselect All"));
    EXPECT_EQ(list->selectedCount(), 0);
    EXPECT_EQ(list->navigationItem()->leftBarButtonItem()->accessibilityLabel(), "Select All");
}

TEST_F(MainListTest, DeletingAsksWithTheNameOrTheCountAndOnlyYesDeletes) {
    showDocuments(4);
    list->setEditingAnimated(true, false);
    select(1);
    ASSERT_TRUE(UITestDriver::tap("Trash"));
    ASSERT_TRUE(openAlert());
    EXPECT_EQ(openAlert()->title(), "Delete 'B'?");
    ASSERT_TRUE(UITestDriver::tap("No"));
    // Running background work out shows that No did not start a later deletion.
    finishBackgroundWork();
    EXPECT_EQ(rowNames(list->tableViewDataSource()), (std::vector<std::string>{"A", "B", "C", "D"}));

    // Row 1 (B) is still selected from before, so with rows 3 and 0 the selection is B, D, A. The
    // title counts 3, and only C is left afterwards.
    select(3);
    select(0);
    ASSERT_TRUE(UITestDriver::tap("Trash"));
    EXPECT_EQ(openAlert()->title(), "Delete 3 documents?");
    ASSERT_TRUE(UITestDriver::tap("Yes"));
    UITestDriver::pump();
    EXPECT_EQ(ProgressHUD::hudsInView(window).size(), 1u) << "the overlay covers the window while the store works";
    finishBackgroundWork();
    EXPECT_EQ(rowNames(list->tableViewDataSource()), (std::vector<std::string>{"C"}));
    EXPECT_TRUE(ProgressHUD::hudsInView(window).empty());
    const auto sent = events();
    // Each Trash tap is counted, two in all, but confirmation is counted only once, for Yes.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "MULTISELECT_DELETE_DOCUMENTS"), 2);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "MULTISELECT_DELETE_DOCUMENTS_CONFIRMED"), 1);
    EXPECT_TRUE(logged("Deleting 3 documents"));
}

TEST_F(MainListTest, MergeKeepsTheFirstSelectedAndAppendsTheOthersInSelectionOrder) {
    showDocuments(3);  // A 1 page, B 2 pages, C 3 pages
    list->setEditingAnimated(true, false);
    // C is selected first and kept, and A's one page is appended to it, so the rows become B and C
    // with 2 and 4 pages.
    select(2);
    select(0);
    ASSERT_TRUE(UITestDriver::tap("Merge"));
    EXPECT_FALSE(openAlert()) << "no question";
    finishBackgroundWork();
    EXPECT_EQ(rowNames(list->tableViewDataSource()), (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(pageCounts(), (std::vector<int>{2, 4}));
    EXPECT_TRUE(logged("Merging 2 documents"));
}

// A document with a page cut short (a damaged or half-copied file) is not merged away: the merge
// stops before anything is deleted and the user hears which page could not be read.
TEST_F(MainListTest, AMergeMeetingAPageThatCannotBeReadKeepsEverythingAndSaysSo) {
    showDocuments(3);  // A 1 page, B 2 pages, C 3 pages
    auto b = std::dynamic_pointer_cast<Document>(list->tableViewDataSource()->itemAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0)));
    // Sorted page 1 is B's second page, the 'Page 2' of the message. Halving its file leaves it on
    // disk but cut short.
    const auto damaged = b->sortedPages()[1]->image()->filename();
    std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) / 2);
    list->setEditingAnimated(true, false);
    // All three are selected in row order, so A comes first and B's pages follow.
    select(0);
    select(1);
    select(2);
    ASSERT_TRUE(UITestDriver::tap("Merge"));
    finishBackgroundWork();
    ASSERT_TRUE(openAlert());
    EXPECT_EQ(openAlert()->title(), "The documents could not be merged");
    EXPECT_EQ(openAlert()->message(), "Page 2 of 'B' cannot be read. Nothing was merged.");
    EXPECT_TRUE(ProgressHUD::hudsInView(window).empty());
    EXPECT_EQ(rowNames(list->tableViewDataSource()), (std::vector<std::string>{"A", "B", "C"}));
    // Nothing changed: A still has 1 page, B 2 and C 3, and the damaged file is kept.
    EXPECT_EQ(pageCounts(), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(std::filesystem::exists(damaged));
    // The alert is dismissed so it does not stay on screen into TearDown.
    UITestDriver::tap("OK");
}

TEST_F(MainListTest, ASwipeDeletesOneDocumentAndATabletLosesItsDetail) {
    for (auto idiom : {UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad}) {
        const bool tablet = idiom == UIUserInterfaceIdiom::Pad;
        SCOPED_TRACE(tablet ? "tablet" : "phone");
        startAfresh();
        UIDevice::currentDevice().setUserInterfaceIdiom(idiom);
        makeDocument("A");
        makeDocument("B");
        save();
        // On a tablet the split's own list is used so its detail pane can be checked. On a phone a
        // separate list goes in a navigation controller.
        auto split = FVSplitViewController::splitViewControllerWithDocumentListController();
        std::shared_ptr<UIViewController> root = split;
        if (!tablet) {
            list = FVTableViewController::create<AllDocumentListController>();
            root = UINavigationController::initWithRootViewController(list);
        } else {
            list = std::dynamic_pointer_cast<AllDocumentListController>(split->documentListController());
        }
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        UITestDriver::pump();
        select(0);  // opens A
        UITestDriver::wait(1);
        // On a tablet A fills the split's detail. On a phone A's screen was pushed, and back
        // returns to the list before the swipe.
        if (tablet) ASSERT_TRUE(split->documentViewController() && split->documentViewController()->document());
        else UITestDriver::tapBackButton(), UITestDriver::wait(1);

        // Row 0 is A, the document that was opened.
        ASSERT_TRUE(UITestDriver::swipeToDeleteRow(list->tableView(), NSIndexPath::indexPathForRowInSection(0, 0)));
        ASSERT_TRUE(UITestDriver::confirmDeletion(list->tableView()));
        UITestDriver::pump();
        EXPECT_EQ(rowNames(list->tableViewDataSource()), (std::vector<std::string>{"B"}));
        if (tablet) {
            ASSERT_TRUE(split->documentViewController());
            EXPECT_FALSE(split->documentViewController()->document()) << "the empty screen replaced the deleted document";
        }
        EXPECT_FALSE(openAlert());
    }
}

TEST_F(MainListTest, ASwipeDeletionThatCannotBeSavedKeepsTheDocumentAndSaysSo) {
    showDocuments(2);
    auto document = std::dynamic_pointer_cast<Document>(
        list->tableViewDataSource()->itemAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
    // Another context changes the document and saves first: the list's save conflicts.
    auto other = DocumentManager::sharedManager().privateManagedObjectContext();
    // The ID is taken on the list's context and resolved inside the private context's block, where
    // that context's objects must be used.
    const auto id = document->objectID();
    other->performBlockAndWait([&] {
        std::dynamic_pointer_cast<Document>(other->objectWithID(id))->setName("A renamed");
        // A failing ASSERT here returns from the block only.
        ASSERT_TRUE(other->save());
    });
    ASSERT_TRUE(UITestDriver::swipeToDeleteRow(list->tableView(), NSIndexPath::indexPathForRowInSection(0, 0)));
    ASSERT_TRUE(UITestDriver::confirmDeletion(list->tableView()));
    ASSERT_TRUE(openAlert()) << "told, not ended";
    EXPECT_EQ(openAlert()->title(), "The document could not be deleted");
    EXPECT_FALSE(document->isDeleted());
    EXPECT_FALSE(context()->hasChanges()) << "the deletion is undone";
    // The failed save is reported in the log as well as by the alert.
    EXPECT_TRUE(logged("Unresolved error"));
    UITestDriver::tap("OK");
    UITestDriver::wait(1);
    // Once the alert is gone, both documents are still listed.
    EXPECT_EQ(rowNames(list->tableViewDataSource()).size(), 2u);
}

TEST_F(MainListTest, EditingHidesTheScanButtonAboveTheToolbar) {
    showDocuments(1);
    auto button = list->scanButton();
    const CGRect browsing = button->frame();
    // While browsing, the button sits 15 points in from the left and 15 points above the bottom of
    // the view.
    EXPECT_EQ(browsing.origin.x, 15);
    EXPECT_EQ(CGRectGetMaxY(browsing), list->view()->bounds().size.height - 15);
    // Cleared so the recorded animations hold only those started by Edit.
    UIView::clearRecordedAnimations();
    ASSERT_TRUE(UITestDriver::tap("Edit"));
    // Editing fades the button out and lifts it 44 points in a 0.3 second animation, and Done
    // restores the exact browsing frame.
    EXPECT_EQ(button->alpha(), 0);
    EXPECT_EQ(button->frame().origin.y, browsing.origin.y - 44);
    ASSERT_FALSE(UIView::recordedAnimations().empty());
    EXPECT_DOUBLE_EQ(UIView::recordedAnimations().front().duration, 0.3);
    ASSERT_TRUE(UITestDriver::tap("Done"));
    EXPECT_EQ(button->alpha(), 1);
    EXPECT_EQ(button->frame(), browsing);
}

TEST_F(MainListTest, AutoUploadStartsOnceAndRunsWhileTheListIsOnScreen) {
    showDocuments(1);
    auto& uploader = AutoUploaderController::sharedAutoUploader();
    EXPECT_TRUE(uploader.isStarted());
    EXPECT_TRUE(uploader.isAutoUploadEnabled());
    // A second list loading its view finds the uploader already started.
    auto second = FVTableViewController::create<AllDocumentListController>();
    second->view();
    EXPECT_TRUE(uploader.isStarted());
    select(0);  // the document screen covers the list on a phone
    UITestDriver::wait(1);
    // Auto-upload is off while the document screen covers the list, and on again after going back.
    EXPECT_FALSE(uploader.isAutoUploadEnabled());
    UITestDriver::tapBackButton();
    UITestDriver::wait(1);
    EXPECT_TRUE(uploader.isAutoUploadEnabled());
    EXPECT_TRUE(list->tableView()->indexPathsForSelectedRows().empty()) << "the opened row is cleared on the way back";
}

}  // namespace
}  // namespace folivo::test
