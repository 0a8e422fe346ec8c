/*
 * Checks the kit's fetched-results list screen: its empty-state label and layout, how saved
 * changes reach the table, and which batches end in a full reload. It also covers user-driven
 * changes, inconsistent batches, selection order, index path checks, screens with no results,
 * appearance order and the side-menu button. The fixture opens a fresh store for every test.
 * showList builds an ItemListController sharing the fixture's log, wraps it in a navigation
 * controller and shows it. It then clears the log, so assertions see only calls made after setup.
 */
#include <algorithm>

#include "Foundation/NSException.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "KitTestSupport.h"
#include "ui/UITableView+FV.h"

namespace {

class TableScreenTest : public KitTest {
protected:
    // The store has to be open before any test inserts items or a list fetches them.
    void SetUp() override {
        KitTest::SetUp();
        openStore();
    }
    std::shared_ptr<ItemListController> makeList(const std::string& name = "Items") {
        // The list writes into the fixture's log, so appearance, selection and configure calls can
        // be checked in order.
        return FVTableViewController::create<ItemListController>(name, [this] { return itemsByOrder(); }, log);
    }
    std::shared_ptr<ItemListController> showList() {
        list = makeList();
        navigation = UINavigationController::initWithRootViewController(list);
        show(navigation);
        log->clear();
        return list;
    }
    // The empty-state labels that show, among the screen's subviews.
    long visibleEmptyLabels() const {
        // This counts subviews that are labels, not hidden and reading exactly "No items yet". A
        // label added twice would count 2, which is what the repeated appearance check guards
        // against.
        return std::count_if(list->view()->subviews().begin(), list->view()->subviews().end(), [](const UIViewPtr& v) {
            auto label = std::dynamic_pointer_cast<UILabel>(v);
            return label && !label->isHidden() && label->text() == "No items yet";
        });
    }
    bool recorded(UITableViewUpdate::Kind kind) const {
        // Recorded updates build up until cleared, so tests clear them before the change they
        // check.
        const auto& updates = list->tableView()->recordedUpdates();
        return std::any_of(updates.begin(), updates.end(), [kind](const auto& u) { return u.kind == kind; });
    }
    std::vector<std::string> rowTexts() {
        std::vector<std::string> texts;
        // Only visible cells are read, in the order the table returns them.
        for (const auto& cell : list->tableView()->visibleCells()) texts.push_back(cell->textLabel()->text());
        return texts;
    }

    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<ItemListController> list;
    std::shared_ptr<UINavigationController> navigation;
};

TEST_F(TableScreenTest, TheEmptyLabelShowsCentredAndWrappedAndGoesWithTheFirstObject) {
    showList();
    ASSERT_EQ(visibleEmptyLabels(), 1);
    auto label = list->emptyView();
    list->view()->layoutIfNeeded();
    EXPECT_EQ(label->numberOfLines(), 0);
    // The label keeps to at most 200 points wide and is centred in the list's view.
    EXPECT_LE(label->frame().size.width, 200);
    EXPECT_NEAR(label->center().x, CGRectGetMidX(list->view()->bounds()), 0.5);
    EXPECT_NEAR(label->center().y, CGRectGetMidY(list->view()->bounds()), 0.5);
    EXPECT_EQ(list->tableView()->separatorStyle(), UITableViewCellSeparatorStyle::None);
    // The last subview is drawn on top, so the label sits in front of the table.
    EXPECT_EQ(list->view()->subviews().back(), label) << "in front of the table";
    // A long message must wrap onto more than one line while staying within the 200-point width.
    list->setEmptyViewMessage("Scan a page and your first document shows up here");
    list->showEmptyView(true);
    list->view()->layoutIfNeeded();
    EXPECT_LE(label->frame().size.width, 200);
    EXPECT_GT(label->displayedLines().size(), 1u);
    // The default message is restored because the later counts match only "No items yet".
    list->setEmptyViewMessage("No items yet");
    list->showEmptyView(true);

    // The first object hides the label and becomes the only row.
    insertItem("a", 1);
    save();
    EXPECT_EQ(visibleEmptyLabels(), 0);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"a"}));

    // Emptied again, and shown again on every appearance: still one label in sight.
    context->deleteObject(list->tableViewDataSource()->itemAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0)));
    save();
    EXPECT_EQ(visibleEmptyLabels(), 1);
    // Three push and pop rounds give three more appearances, after which exactly one label may
    // show.
    for (int i = 0; i < 3; ++i) {
        navigation->pushViewControllerAnimated(std::make_shared<UIViewController>(), false);
        navigation->popViewControllerAnimated(false);
        UITestDriver::pump();
    }
    EXPECT_EQ(visibleEmptyLabels(), 1);
}

TEST_F(TableScreenTest, TheEmptyLabelStaysCentredInTheContentAreaAsTheDeviceTurns) {
    // Under the bars or below them; a turn made while another screen is on top reaches the list too.
    for (bool underBars : {true, false}) {
        SCOPED_TRACE(underBars ? "under the bars" : "below the bars");
        UITestDriver::reset();
        list = makeList();
        if (!underBars) list->setEdgesForExtendedLayout(UIRectEdgeNone);
        navigation = UINavigationController::initWithRootViewController(list);
        show(navigation);
        auto label = list->emptyView();
        auto expectCentred = [&](CGSize screen) {
            list->view()->layoutIfNeeded();
            // The view's bounds, converted to window coordinates, must span the full screen width
            // and reach the bottom of the screen in both layouts. The label's centre is compared
            // with that rect.
            const CGRect content = list->view()->convertRectToView(list->view()->bounds(), nullptr);
            EXPECT_EQ(content.size.width, screen.width);
            EXPECT_EQ(CGRectGetMaxY(content), screen.height);
            const CGPoint centre = label->convertPointToView(CGPointMake(CGRectGetMidX(label->bounds()), CGRectGetMidY(label->bounds())), nullptr);
            EXPECT_NEAR(centre.x, CGRectGetMidX(content), 0.5);
            EXPECT_NEAR(centre.y, CGRectGetMidY(content), 0.5);
        };
        // The portrait size is 320 by 568, and landscape swaps it to 568 by 320.
        expectCentred(CGSizeMake(320, 568));
        navigation->pushViewControllerAnimated(std::make_shared<UIViewController>(), false);
        // The device turns while another screen is on top. After the pop, the label must still be
        // centred for the new size.
        ASSERT_TRUE(UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft));
        UITestDriver::wait(1);
        navigation->popViewControllerAnimated(false);
        UITestDriver::pump();
        expectCentred(CGSizeMake(568, 320));
        ASSERT_TRUE(UIDevice::currentDevice().setOrientation(UIDeviceOrientation::Portrait));
        UITestDriver::wait(1);
        expectCentred(CGSizeMake(320, 568));
    }
}

TEST_F(TableScreenTest, ABatchWithAMoveEndsWithAFullReloadAndOneWithoutDoesNot) {
    auto a = insertItem("a", 1);
    insertItem("b", 2);
    save();
    showList();
    list->tableView()->clearRecordedUpdates();

    // Order 3 sorts after a (1) and b (2), so c is a plain insert at the end. That records
    // InsertRows, no reload, and one content change.
    insertItem("c", 3);
    save();
    EXPECT_TRUE(recorded(UITableViewUpdate::Kind::InsertRows));
    EXPECT_FALSE(recorded(UITableViewUpdate::Kind::ReloadData));
    EXPECT_EQ(std::count(log->begin(), log->end(), "didChangeContent"), 1);

    list->tableView()->clearRecordedUpdates();
    // Moving a from order 1 to 9 places it after c (3), giving b, c, a. A batch with a move must
    // end in ReloadData.
    a->setValueForKey(int64_t{9}, "order");
    save();
    const auto& updates = list->tableView()->recordedUpdates();
    ASSERT_FALSE(updates.empty());
    EXPECT_EQ(updates.back().kind, UITableViewUpdate::Kind::ReloadData);
    EXPECT_EQ(rowTexts(), (std::vector<std::string>{"b", "c", "a"}));
}

TEST_F(TableScreenTest, AnUpdateReconfiguresOnlyARowOnScreen) {
    std::vector<std::shared_ptr<NSManagedObject>> items;
    // 40 rows are more than the screen shows, so row 0 is visible and row 39 is not.
    for (int i = 0; i < 40; ++i) items.push_back(insertItem("item" + std::to_string(i), i));
    save();
    showList();
    list->tableView()->clearRecordedUpdates();

    items[0]->setValueForKey("first", "name");
    items[39]->setValueForKey("last", "name");
    save();
    // Only the visible row is reconfigured ("configure first"). The hidden row gets no configure
    // call, and no ReloadRows is recorded, so the cell is updated in place.
    EXPECT_NE(std::find(log->begin(), log->end(), "configure first"), log->end());
    EXPECT_EQ(std::find(log->begin(), log->end(), "configure last"), log->end());
    EXPECT_FALSE(recorded(UITableViewUpdate::Kind::ReloadRows));
    EXPECT_EQ(list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 0))->textLabel()->text(),
              "first");
}

TEST_F(TableScreenTest, AUserDrivenChangeLeavesTheTableAlone) {
    insertItem("a", 1);
    save();
    showList();
    list->tableView()->clearRecordedUpdates();

    // While the flag is set, saved changes must neither touch the table nor reach
    // didChangeContent. It is cleared again before the checks.
    list->tableViewDataSource()->setUserDrivenDataModelChange(true);
    insertItem("b", 2);
    save();
    list->tableViewDataSource()->setUserDrivenDataModelChange(false);
    EXPECT_TRUE(list->tableView()->recordedUpdates().empty());
    EXPECT_EQ(std::count(log->begin(), log->end(), "didChangeContent"), 0);
}

TEST_F(TableScreenTest, ABatchThatDoesNotAddUpIsCaughtAndLeavesTheTableAsItWas) {
    insertItem("a", 1);
    save();
    showList();
    auto source = list->tableViewDataSource();
    auto& results = *source->fetchedResultsController();
    // An insertion the fetched results never made.
    source->controllerWillChangeContent(results);
    // An insert at row 1 would make two rows while the results still hold one, so the batch does
    // not add up.
    source->controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(
        results, nullptr, std::nullopt, NSFetchedResultsChangeInsert, NSIndexPath::indexPathForRowInSection(1, 0));
    try {
        source->controllerDidChangeContent(results);
        FAIL() << "the update was not checked";
    } catch (const NSException& e) {
        EXPECT_NE(std::string(e.reason()).find("Invalid update"), std::string::npos) << e.reason();
    }
    // After the exception the table still shows its single row.
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 1);
}

TEST_F(TableScreenTest, SelectionsReachTheScreenInTheOrderMadeAndDeselectOnSelectComesFirst) {
    // The order is each name's first character, so a, b and c sort to rows 0, 1 and 2.
    for (auto name : {"a", "b", "c"}) insertItem(name, name[0]);
    save();
    showList();
    auto table = list->tableView();
    table->setAllowsMultipleSelection(true);
    // Row 2 (c) is selected with 1 selected, then row 0 (a) with 2. Tapping row 2 again deselects
    // c, leaving only row 0 selected.
    ASSERT_TRUE(UITestDriver::selectRow(2));
    ASSERT_TRUE(UITestDriver::selectRow(0));
    ASSERT_TRUE(UITestDriver::selectRow(2));  // deselects
    EXPECT_EQ(*log, (CallLog{"select c (1 selected)", "select a (2 selected)", "deselect c"}));
    EXPECT_EQ(table->indexPathsForSelectedRows(), (std::vector{NSIndexPath::indexPathForRowInSection(0, 0)}));

    log->clear();
    table->setAllowsMultipleSelection(false);
    list->tableViewDelegate()->setDeselectOnSelect(true);
    ASSERT_TRUE(UITestDriver::selectRow(1));
    // With deselect-on-select the row is already deselected when the screen hears of it, so the
    // count is 0. The cell's deselection is animated.
    EXPECT_EQ(log->back(), "select b (0 selected)");
    EXPECT_TRUE(table->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0))->lastSelectionChangeAnimated());
}

TEST_F(TableScreenTest, IsValidIndexPathKnowsTheTablesCurrentRows) {
    insertItem("a", 1);
    insertItem("b", 2);
    save();
    showList();
    struct Case {
        long section, row;
        bool valid;
    };
    // With two rows in one section, only section 0 rows 0 and 1 are valid. Row 2, section 1 and
    // any negative index are not.
    for (auto c : {Case{0, 0, true}, Case{0, 1, true}, Case{0, 2, false}, Case{1, 0, false}, Case{-1, 0, false},
                   Case{0, -1, false}}) {
        EXPECT_EQ(UITableViewFV::isValidIndexPath(*list->tableView(), NSIndexPath::indexPathForRowInSection(c.row, c.section)),
                  c.valid)
            << c.section << "." << c.row;
    }
}

TEST_F(TableScreenTest, AScreenWithoutResultsHasNoSectionsAndShowsItsEmptyLabel) {
    // A fetch that returns no controller gives a table with zero sections, and the empty label
    // still shows.
    list = FVTableViewController::create<ItemListController>("Nothing", [] { return nullptr; }, log);
    show(UINavigationController::initWithRootViewController(list));
    EXPECT_EQ(list->tableView()->numberOfSections(), 0);
    EXPECT_EQ(visibleEmptyLabels(), 1);
}

TEST_F(TableScreenTest, PushPopPresentAndDismissRunTheAppearanceCycleInOrder) {
    showList();
    auto second = makeList("Second");
    navigation->pushViewControllerAnimated(second, true);
    // An animated push logs both will-calls at once, and the did-calls come only after a pump.
    EXPECT_EQ(*log, (CallLog{"Items.viewWillDisappear", "Second.viewWillAppear"}));
    UITestDriver::pump();
    EXPECT_EQ(*log, (CallLog{"Items.viewWillDisappear", "Second.viewWillAppear", "Items.viewDidDisappear",
                             "Second.viewDidAppear"}));
    log->clear();
    navigation->popViewControllerAnimated(true);
    UITestDriver::pump();
    EXPECT_EQ(*log, (CallLog{"Second.viewWillDisappear", "Items.viewWillAppear", "Second.viewDidDisappear",
                             "Items.viewDidAppear"}));

    log->clear();
    auto sheet = makeList("Sheet");
    list->presentViewControllerAnimatedCompletion(UINavigationController::initWithRootViewController(sheet), true);
    UITestDriver::pump();
    EXPECT_EQ(*log, (CallLog{"Items.viewWillDisappear", "Sheet.viewWillAppear", "Items.viewDidDisappear",
                             "Sheet.viewDidAppear"}));
    log->clear();
    int completions = 0;
    // The completion does not run during the call. It runs exactly once after two pumps, with the
    // sheet's and the list's appearance calls in will-then-did order.
    UIViewControllerFV::dismissViewControllerAnimatedAlwaysCompletion(*list, true, [&] { ++completions; });
    EXPECT_EQ(completions, 0);
    UITestDriver::pump();
    UITestDriver::pump();
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(*log, (CallLog{"Sheet.viewWillDisappear", "Items.viewWillAppear", "Sheet.viewDidDisappear",
                             "Items.viewDidAppear"}));
}

TEST_F(TableScreenTest, AMainScreenGetsTheMenuButtonWhichOpensTheSideMenuOfItsContainer) {
    showList();
    // A main screen gets a bordered left button with the "menu" image, and its navigation item
    // carries the accessibility label "Menu".
    auto menu = list->navigationItem()->leftBarButtonItem();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->style(), UIBarButtonItemStyle::Bordered);
    ASSERT_TRUE(menu->image());
    EXPECT_EQ(menu->image()->name(), "menu");
    EXPECT_EQ(list->navigationItem()->accessibilityLabel(), "Menu");

    std::vector<UIViewController*> asked;
    // The handler records each controller it is offered and accepts only the navigation
    // controller. The test expects the list to be offered first, then its navigation controller.
    UIViewControllerFV::revealToggleHandler = [&](UIViewController& candidate) {
        asked.push_back(&candidate);
        return &candidate == navigation.get();
    };
    ASSERT_TRUE(UITestDriver::tap("Menu"));
    EXPECT_EQ(asked, (std::vector<UIViewController*>{list.get(), navigation.get()}));

    // A screen the side menu does not open directly gets none.
    auto detail = makeList("Detail");
    // A screen not marked as main gets no left button once pushed.
    detail->setIsMainViewController(false);
    navigation->pushViewControllerAnimated(detail, false);
    UITestDriver::pump();
    EXPECT_EQ(detail->navigationItem()->leftBarButtonItem(), nullptr);
}

}  // namespace
