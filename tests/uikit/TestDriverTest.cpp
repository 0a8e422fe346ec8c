/*
 * Drives small UIKit screens through UITestDriver the way a user would: it taps bar buttons and
 * fields by their visible text, selects rows, types, scrolls and fires gestures, then checks the
 * screenDump text and the controllers' state. ListController is the shared fixture, a table in a
 * navigation controller whose edit mode shows a toolbar and whose row taps push a detail screen.
 * Each test hands its screen to show from the UIKitTest base, and tests call pump after animated
 * pushes, presentations and dismissals before reading the top controller. Small delegate classes
 * record or refuse callbacks so a test can compare the exact sequence.
 */
#include <gtest/gtest.h>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UILongPressGestureRecognizer.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIPanGestureRecognizer.h"
#include "UIKit/UIPinchGestureRecognizer.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UISearchBar.h"
#include "UIKit/UISearchDisplayController.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITextField.h"
#include "UIKitTestSupport.h"

namespace {

// A small list screen: rows of names, an edit button, a toolbar while editing, a detail on tap.
class ListController : public UIViewController, public UITableViewDataSource, public UITableViewDelegate {
public:
    // Row n of the table shows names[n], and merge and the detail push both index this vector by
    // row, so the row count must match its size.
    std::vector<std::string> names{"Invoice", "Receipt", "Letter"};
    std::shared_ptr<UITableView> table;
    // Names collected by merge in the order indexPathsForSelectedRows gives them; the first test
    // selects rows 2 then 0 and expects Letter, Invoice, so selection order is what counts here.
    CallLog merged;

    void viewDidLoad() override {
        setTitle("Documents");
        // Sized to the view's bounds and flexible in both directions, so the table follows the
        // view when it is resized.
        table = std::make_shared<UITableView>(view()->bounds());
        table->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        // The list's own table and the search results table in the last test both dequeue with the
        // identifier Cell, so each must register it.
        table->registerClassForCellReuseIdentifier<UITableViewCell>("Cell");
        // shared_from_this only works while the controller is owned by a shared_ptr, which is why
        // every test creates ListController with make_shared.
        auto self = std::static_pointer_cast<ListController>(shared_from_this());
        table->setDataSource(self);
        table->setDelegate(self);
        // Lets rows 2 and 0 be selected together while editing, so merge sees two rows.
        table->setAllowsMultipleSelectionDuringEditing(true);
        view()->addSubview(table);
        // The edit button's title flips between Edit and Done and switches editing through
        // setEditingAnimated; the tests tap it by those titles.
        navigationItem()->setRightBarButtonItem(editButtonItem());
        // The controller holds its toolbar items and their actions, so a strong capture here would
        // form a cycle that keeps the controller alive; the second test checks that the controller
        // is released.
        std::weak_ptr<ListController> weakSelf = self;
        auto merge = UIBarButtonItem::initWithTitleStyleTargetAction("Merge", UIBarButtonItemStyle::Bordered,
                                                                     [weakSelf](UIBarButtonItem&) {
                                                                         if (auto s = weakSelf.lock()) s->merge();
                                                                     });
        // Flexible space and Trash have no action, and the dump lists only the titled items, as
        // Toolbar: [Merge] [Trash].
        setToolbarItems({merge, UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::FlexibleSpace, {}),
                         UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Trash, {})});
    }

    // The base call runs first so the controller's editing flag and edit button change before the
    // table follows. navigationController() is used directly, so the controller must already sit
    // in a navigation controller; the toolbar is shown only while editing.
    void setEditingAnimated(bool editing, bool animated) override {
        UIViewController::setEditingAnimated(editing, animated);
        table->setEditingAnimated(editing, animated);
        navigationController()->setToolbarHiddenAnimated(!editing, true);
    }

    void merge() {
        for (const auto& ip : table->indexPathsForSelectedRows()) merged.push_back(names[static_cast<std::size_t>(ip.row())]);
    }

    long tableViewNumberOfRowsInSection(UITableView&, long) override { return static_cast<long>(names.size()); }
    // Cells come from the Cell registration in viewDidLoad; the label text is what the dump
    // prints, as Row 0.1 "Receipt".
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& t, const NSIndexPath& ip) override {
        auto cell = t.dequeueReusableCellWithIdentifierForIndexPath("Cell", ip);
        cell->textLabel()->setText(names[static_cast<std::size_t>(ip.row())]);
        return cell;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView& t, const NSIndexPath& ip) override {
        // While editing, a tap only toggles the row's selection for merge. Otherwise it pushes a
        // detail screen titled with the row's name, animated, so callers pump before reading the
        // top controller.
        if (t.isEditing()) return;
        auto detail = std::make_shared<UIViewController>();
        detail->setTitle(names[static_cast<std::size_t>(ip.row())]);
        navigationController()->pushViewControllerAnimated(detail, true);
    }
};

class TestDriverTest : public UIKitTest {};

// Substring check, used to find one line of the multi-line screen dump without matching the whole
// dump.
bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One user session: browse, enter edit mode, pick two rows, merge, leave edit mode, open a row's
// detail and go back.
TEST_F(TestDriverTest, AUserEditsAListWithBarButtonsAndRows) {
    auto list = std::make_shared<ListController>();
    auto nav = UINavigationController::initWithRootViewController(list);
    show(nav);
    std::string screen = UITestDriver::screenDump();
    EXPECT_TRUE(contains(screen, "Screen: ListController \"Documents\"")) << screen;
    EXPECT_TRUE(contains(screen, "Navigation bar: \"Documents\" [Edit]")) << screen;
    EXPECT_TRUE(contains(screen, "Table (3 rows)")) << screen;
    // Rows are listed as section.row, with [ ] for an unselected row and [x] for a selected one.
    EXPECT_TRUE(contains(screen, "[ ] Row 0.1 \"Receipt\"")) << screen;
    EXPECT_FALSE(contains(screen, "Toolbar")) << screen;

    ASSERT_TRUE(UITestDriver::tap("Edit"));
    // Selecting 2 before 0 makes the merged order differ from row order.
    ASSERT_TRUE(UITestDriver::selectRow(2));
    ASSERT_TRUE(UITestDriver::selectRow(0));
    screen = UITestDriver::screenDump();
    EXPECT_TRUE(contains(screen, "Navigation bar: \"Documents\" [Done]")) << screen;
    EXPECT_TRUE(contains(screen, "Table (3 rows) (editing)")) << screen;
    EXPECT_TRUE(contains(screen, "[x] Row 0.2 \"Letter\"")) << screen;
    EXPECT_TRUE(contains(screen, "Toolbar: [Merge] [Trash]")) << screen;

    ASSERT_TRUE(UITestDriver::tap("Merge"));
    EXPECT_EQ(list->merged, (CallLog{"Letter", "Invoice"}));
    // Trash has no action, but it must still be findable by its system item name.
    EXPECT_TRUE(UITestDriver::findBarButtonItem("Trash"));

    ASSERT_TRUE(UITestDriver::tap("Done"));
    EXPECT_FALSE(UITestDriver::tap("Merge"));  // the toolbar is hidden again
    // Outside editing, the same call pushes the Receipt detail; pump lets the animated push finish
    // before the top controller is read.
    ASSERT_TRUE(UITestDriver::selectRow(1));
    UITestDriver::pump();
    EXPECT_EQ(UITestDriver::topViewController()->title(), "Receipt");
    EXPECT_TRUE(contains(UITestDriver::screenDump(), "Navigation bar: [< Documents] \"Receipt\"")) << UITestDriver::screenDump();
    ASSERT_TRUE(UITestDriver::tapBackButton());
    UITestDriver::pump();
    EXPECT_EQ(UITestDriver::topViewController(), list);
}

// Builds a screen with a pushed detail and a presented controller, then drops every strong
// reference the test itself holds.
TEST_F(TestDriverTest, ScreensGoAwayWhenTheWindowDoes) {
    std::weak_ptr<ListController> weakList;
    std::weak_ptr<UIViewController> weakDetail;
    std::weak_ptr<UIView> weakTable;
    {
        auto list = std::make_shared<ListController>();
        weakList = list;
        show(UINavigationController::initWithRootViewController(list));
        ASSERT_TRUE(UITestDriver::tap("Edit"));
        ASSERT_TRUE(UITestDriver::tap("Done"));
        ASSERT_TRUE(UITestDriver::selectRow(0));
        UITestDriver::pump();
        weakDetail = UITestDriver::topViewController();
        weakTable = list->table;
        list->presentViewControllerAnimatedCompletion(std::make_shared<UIViewController>(), true);
        UITestDriver::pump();
        // The dump is taken while the presentation is up, so that path must leave no references
        // behind either.
        UITestDriver::screenDump();
    }
    // After both the driver and the window are cleared, the weak pointers expire only if no cycle
    // among controllers, views and bar button actions remains.
    UITestDriver::reset();
    window.reset();
    EXPECT_TRUE(weakList.expired());
    EXPECT_TRUE(weakDetail.expired());
    EXPECT_TRUE(weakTable.expired());
}

// Text field delegate that refuses any replacement beginning with a digit and counts how often
// return is pressed.
class DigitsRefused : public UITextFieldDelegate {
public:
    int returns = 0;
    bool textFieldShouldChangeCharactersInRangeReplacementString(UITextField&, NSRange, const std::string& s) override {
        // Empty replacements, which are deletions, are always allowed. The cast keeps isdigit
        // defined for bytes above 127, which a plain char could pass as negative.
        return s.empty() || !std::isdigit(static_cast<unsigned char>(s[0]));
    }
    bool textFieldShouldReturn(UITextField&) override {
        ++returns;
        return true;
    }
};

// Each typed character goes through the delegate on its own. For a1b the 1 is refused, which
// leaves ab and two editing-changed events.
TEST_F(TestDriverTest, TypingGoesToTheFocusedFieldKeyByKey) {
    auto root = std::make_shared<UIViewController>();
    show(root);
    auto field = std::make_shared<UITextField>(CGRectMake(10, 100, 200, 31));
    field->setPlaceholder("Name");
    auto delegate = std::make_shared<DigitsRefused>();
    field->setDelegate(delegate);
    int changes = 0;
    field->addTargetActionForControlEvents([&](UIControl&) { ++changes; }, UIControlEventEditingChanged);
    root->view()->addSubview(field);

    EXPECT_FALSE(UITestDriver::typeText("x"));  // nothing is focused yet
    // The field is found by its placeholder, and tapping it gives it focus.
    ASSERT_TRUE(UITestDriver::tap("Name"));
    ASSERT_TRUE(UITestDriver::typeText("a1b"));
    EXPECT_EQ(field->text(), "ab");
    // Only the two accepted keys send EditingChanged.
    EXPECT_EQ(changes, 2);
    ASSERT_TRUE(UITestDriver::pressReturn());
    // pressReturn reaches textFieldShouldReturn exactly once.
    EXPECT_EQ(delegate->returns, 1);
    EXPECT_TRUE(contains(UITestDriver::screenDump(), "Text field \"ab\" placeholder \"Name\" (focused)"));
    field->removeFromSuperview();  // leaving the screen ends the editing
    EXPECT_FALSE(field->isEditing());
}

// Logs drag and deceleration callbacks as strings, the last one with the x offset the view settled
// at, so a whole sequence can be compared at once.
class ScrollRecorder : public UIScrollViewDelegate {
public:
    CallLog calls;
    void scrollViewWillBeginDragging(UIScrollView&) override { calls.push_back("willBeginDragging"); }
    void scrollViewDidEndDraggingWillDecelerate(UIScrollView&, bool decelerate) override {
        calls.push_back(decelerate ? "didEndDragging decelerating" : "didEndDragging");
    }
    void scrollViewDidEndDecelerating(UIScrollView& s) override {
        calls.push_back("didEndDecelerating at " + std::to_string(static_cast<int>(s.contentOffset().x)));
    }
};

class Refuser : public UIGestureRecognizerDelegate {
public:
    bool gestureRecognizerShouldBegin(UIGestureRecognizer&) override { return false; }
};

TEST_F(TestDriverTest, GesturesFireOnlyWhereAFingerCanReachAndTheDelegateAgrees) {
    auto root = std::make_shared<UIViewController>();
    show(root);
    auto pager = std::make_shared<UIScrollView>(CGRectMake(0, 0, 320, 200));
    // Content three times the 320-point width gives three pages, at offsets 0, 320 and 640.
    pager->setContentSize(CGSizeMake(960, 200));
    pager->setPagingEnabled(true);
    auto recorder = std::make_shared<ScrollRecorder>();
    pager->setDelegate(recorder);
    root->view()->addSubview(pager);
    // With paging on, a request for 400 settles on the nearest page, 320, after a drag that ends
    // while decelerating.
    ASSERT_TRUE(UITestDriver::scrollTo(pager, CGPointMake(400, 0)));
    EXPECT_EQ(pager->contentOffset(), CGPointMake(320, 0));
    EXPECT_EQ(recorder->calls, (CallLog{"willBeginDragging", "didEndDragging decelerating", "didEndDecelerating at 320"}));

    // target spans y 300 to 400 in the root view, below the pager.
    auto target = std::make_shared<UIView>(CGRectMake(0, 300, 100, 100));
    root->view()->addSubview(target);
    CallLog seen;
    // Records each action's gesture state as a number, in the order the actions fire.
    auto record = [&](UIGestureRecognizer& g) { seen.push_back(std::to_string(static_cast<int>(g.state()))); };
    auto tap = std::make_shared<UITapGestureRecognizer>(record);
    auto longPress = std::make_shared<UILongPressGestureRecognizer>(record);
    auto pinch = std::make_shared<UIPinchGestureRecognizer>([&](UIGestureRecognizer& g) {
        seen.push_back(std::to_string(static_cast<UIPinchGestureRecognizer&>(g).scale()));
    });
    for (const auto& r : std::vector<std::shared_ptr<UIGestureRecognizer>>{tap, longPress, pinch}) target->addGestureRecognizer(r);

    EXPECT_TRUE(UITestDriver::fireTap(tap, CGPointMake(5, 5)));
    // The tap at (5, 5) in target is (5, 305) in the root view, because target starts at y 300.
    EXPECT_EQ(tap->locationInView(root->view()), CGPointMake(5, 305));
    EXPECT_TRUE(UITestDriver::fireLongPress(longPress));
    EXPECT_TRUE(UITestDriver::firePinch(pinch, {1.5, 2}));
    // The tap acts once, the long press twice and the pinch four times, with its scale going 1,
    // 1.5, 2 and then 2 again.
    EXPECT_EQ(seen, (CallLog{"3", "1", "3", "1.000000", "1.500000", "2.000000", "2.000000"}));

    // Each of the next three taps must be refused before the action runs: first by the delegate,
    // then because target is hidden, then because a view covers it.
    seen.clear();
    auto refuser = std::make_shared<Refuser>();
    tap->setDelegate(refuser);
    EXPECT_FALSE(UITestDriver::fireTap(tap));
    tap->setDelegate({});
    target->setHidden(true);
    EXPECT_FALSE(UITestDriver::fireTap(tap));
    target->setHidden(false);
    // cover spans y 250 to 450 and is added after target, so it lies over all of target's area.
    auto cover = std::make_shared<UIView>(CGRectMake(0, 250, 320, 200));
    root->view()->addSubview(cover);
    EXPECT_FALSE(UITestDriver::fireTap(tap));
    EXPECT_TRUE(seen.empty());
}

// A presented navigation controller covers the list. Only its bar shows in the dump and the list's
// Edit cannot be tapped; once Done dismisses it and pump lets that finish, Edit is reachable
// again.
TEST_F(TestDriverTest, AFullScreenPresentationHidesWhatIsUnderIt) {
    auto list = std::make_shared<ListController>();
    auto nav = UINavigationController::initWithRootViewController(list);
    show(nav);
    auto sheet = std::make_shared<UIViewController>();
    sheet->setTitle("Properties");
    auto sheetNav = UINavigationController::initWithRootViewController(sheet);
    // The sheet owns its bar button, so the action captures the sheet weakly.
    sheet->navigationItem()->setLeftBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
        UIBarButtonSystemItem::Done, [weak = std::weak_ptr<UIViewController>(sheet)](UIBarButtonItem&) {
            if (auto s = weak.lock()) s->dismissViewControllerAnimatedCompletion(true);
        }));
    list->presentViewControllerAnimatedCompletion(sheetNav, true);
    UITestDriver::pump();
    const std::string screen = UITestDriver::screenDump();
    EXPECT_TRUE(contains(screen, "Navigation bar: [Done] \"Properties\"")) << screen;
    EXPECT_FALSE(contains(screen, "Documents")) << screen;
    // tap checks whether a button can be reached, not only whether it exists, because the list's
    // Edit is still there under the sheet.
    EXPECT_FALSE(UITestDriver::tap("Edit"));
    ASSERT_TRUE(UITestDriver::tap("Done"));
    UITestDriver::pump();
    EXPECT_TRUE(UITestDriver::tap("Edit"));
}

// Logs search bar and search display callbacks into one list, so the test sees how the two kinds
// interleave.
class SearchRecorder : public UISearchBarDelegate, public UISearchDisplayDelegate {
public:
    CallLog calls;
    void searchBarTextDidChange(UISearchBar&, const std::string& text) override { calls.push_back("changed " + text); }
    void searchBarCancelButtonClicked(UISearchBar&) override { calls.push_back("cancel"); }
    void searchDisplayControllerDidBeginSearch(UISearchDisplayController&) override { calls.push_back("begin"); }
    void searchDisplayControllerDidEndSearch(UISearchDisplayController&) override { calls.push_back("end"); }
    bool searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController&, const std::string& text) override {
        calls.push_back("reload " + text);
        // Returning true asks for the results table to reload for each new string.
        return true;
    }
};

TEST_F(TestDriverTest, SearchingFromASearchBarShowsTheResultsTableUntilCancel) {
    auto list = std::make_shared<ListController>();
    show(UINavigationController::initWithRootViewController(list));
    auto bar = std::make_shared<UISearchBar>(CGRectMake(0, 0, 320, UISearchBar::kHeight));
    // The bar sits in the table's header, and the display controller is tied to that bar and to
    // the list controller.
    list->table->setTableHeaderView(bar);
    auto search = UISearchDisplayController::create(bar, list);
    auto recorder = std::make_shared<SearchRecorder>();
    bar->setDelegate(recorder);
    search->setDelegate(recorder);
    // The results table is a separate table that uses the list as its data source, so it needs its
    // own Cell registration.
    search->setSearchResultsDataSource(list);
    search->searchResultsTableView()->registerClassForCellReuseIdentifier<UITableViewCell>("Cell");
    UITestDriver::pump();

    ASSERT_TRUE(UITestDriver::tap("Search"));
    ASSERT_TRUE(UITestDriver::typeText("in"));
    UITestDriver::pump();
    // begin comes once, when the search starts; after that each typed character gives a text
    // change followed by a reload request.
    EXPECT_EQ(recorder->calls, (CallLog{"begin", "changed i", "reload i", "changed in", "reload in"}));
    EXPECT_TRUE(search->isActive());
    // While the search is active, the results table sits in the list's view.
    EXPECT_EQ(search->searchResultsTableView()->superview(), list->view());
    EXPECT_TRUE(contains(UITestDriver::screenDump(), "Search bar \"in\" (focused) [Cancel]")) << UITestDriver::screenDump();

    recorder->calls.clear();
    ASSERT_TRUE(UITestDriver::tap("Cancel"));
    // Cancel clears the bar, ends the search and takes the results table out of the view
    // hierarchy, while the list keeps its reference to the display controller.
    EXPECT_EQ(recorder->calls, (CallLog{"cancel", "end"}));
    EXPECT_EQ(bar->text(), "");
    EXPECT_EQ(search->searchResultsTableView()->superview(), nullptr);
    EXPECT_EQ(list->searchDisplayController(), search);
}

}  // namespace
