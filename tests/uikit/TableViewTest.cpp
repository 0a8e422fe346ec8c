/*
 * Exercises a table view against Rows, a fixture that acts as both data source and delegate,
 * serves rows of text per section and logs the callbacks it receives. Each fixture test starts
 * from SetUp: one section with rows a to e, the "Cell" identifier registered, the fixture wired
 * in, then a reload and a layout pass. User-style calls such as taps, swipes and moves come back
 * to Rows as callbacks, and commit callbacks change its data. The tests then check selection, cell
 * identity, frames and recorded updates. A last test lays out a Value1 cell and checks how its
 * title and value share one row.
 */
#include <gtest/gtest.h>

#include "Foundation/NSException.h"
#include "UIKit/UITableView.h"
#include "UIKitTestSupport.h"

namespace {

// Rows of text by section; records what the table tells it.
class Rows : public UITableViewDataSource, public UITableViewDelegate {
public:
    // Outer index is the section, inner is the row; the counts the table asks for come from here,
    // so a test must change it in step with any table update.
    std::vector<std::vector<std::string>> sections;
    // Entries read like "select 0.3", where the index path is printed as section then row.
    CallLog calls;
    // Returned for every row alike.
    bool canMove = false;
    CGFloat rowHeight = UITableViewAutomaticDimension;

    long numberOfSectionsInTableView(UITableView&) override { return static_cast<long>(sections.size()); }
    long tableViewNumberOfRowsInSection(UITableView&, long section) override {
        return static_cast<long>(sections[static_cast<std::size_t>(section)].size());
    }
    // The index-path form of dequeue throws for an unknown identifier, so this relies on SetUp
    // having registered "Cell".
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& ip) override {
        auto cell = table.dequeueReusableCellWithIdentifierForIndexPath("Cell", ip);
        cell->textLabel()->setText(at(ip));
        return cell;
    }
    bool tableViewCanMoveRowAtIndexPath(UITableView&, const NSIndexPath&) override { return canMove; }
    // The data loses the row before the table is told, so the table sees 4 rows where it had 5 and
    // the counts agree.
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& table, UITableViewCellEditingStyle style,
                                                      const NSIndexPath& ip) override {
        calls.push_back("commit " + std::to_string(static_cast<int>(style)) + " " + ip.description());
        auto& rows = sections[static_cast<std::size_t>(ip.section())];
        rows.erase(rows.begin() + ip.row());
        table.deleteRowsAtIndexPathsWithRowAnimation({ip}, UITableViewRowAnimation::Fade);
    }
    // Erases before inserting, so to.row() counts positions after removal: moving 0.0 to 0.3 in
    // a,c,d,e gives c,d,e then a at index 3.
    void tableViewMoveRowAtIndexPathToIndexPath(UITableView&, const NSIndexPath& from, const NSIndexPath& to) override {
        calls.push_back("move " + from.description() + " " + to.description());
        auto& a = sections[static_cast<std::size_t>(from.section())];
        std::string moved = a[static_cast<std::size_t>(from.row())];
        a.erase(a.begin() + from.row());
        auto& b = sections[static_cast<std::size_t>(to.section())];
        b.insert(b.begin() + to.row(), moved);
    }

    CGFloat tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return rowHeight; }
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
        calls.push_back("select " + ip.description());
    }
    void tableViewDidDeselectRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
        calls.push_back("deselect " + ip.description());
    }

    // Plain operator[] indexing, with no bounds check.
    std::string at(const NSIndexPath& ip) const {
        return sections[static_cast<std::size_t>(ip.section())][static_cast<std::size_t>(ip.row())];
    }
};

// Section defaults to 0, the only section SetUp creates.
NSIndexPath row(long r, long s = 0) { return NSIndexPath::indexPathForRowInSection(r, s); }

class TableViewTest : public UIKitTest {
protected:
    std::shared_ptr<Rows> rows = std::make_shared<Rows>();
    // 320 by 480 points; the visible-cells test narrows it to 200 high.
    std::shared_ptr<UITableView> table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 480));

    // The batch-error test calls this again per case to restore the five rows on the same objects.
    void SetUp() override {
        UIKitTest::SetUp();
        rows->sections = {{"a", "b", "c", "d", "e"}};
        table->registerClassForCellReuseIdentifier<UITableViewCell>("Cell");
        table->setDataSource(rows);
        table->setDelegate(rows);
        table->reloadData();
        table->layoutIfNeeded();
    }

    // Keeps the order in which the table reports its selected rows.
    std::vector<std::string> selectedTexts() {
        std::vector<std::string> texts;
        for (const auto& ip : table->indexPathsForSelectedRows()) texts.push_back(rows->at(ip));
        return texts;
    }
};

TEST_F(TableViewTest, BatchUpdatesThatDoNotAddUpAreCaughtAndChangeNothing) {
    struct Case {
        const char* name;
        std::function<void(Rows&, UITableView&)> change;
        const char* reason;
    };
    // Each case breaks the rule that old count, plus inserts, minus deletes, plus or minus moves,
    // equals the new count.
    const Case cases[] = {
        {"row deleted from the table but not from the data",
         [](Rows&, UITableView& t) { t.deleteRowsAtIndexPathsWithRowAnimation({row(1)}, UITableViewRowAnimation::Fade); },
         "invalid number of rows in section 0"},
        {"row added to the data but not to the table",
         [](Rows& r, UITableView& t) {
             // The data now holds 6 rows, but an empty batch accounts for only 5.
             r.sections[0].push_back("f");
             t.beginUpdates();
             t.endUpdates();
         },
         "invalid number of rows in section 0"},
        {"section inserted without data",
         [](Rows&, UITableView& t) { t.insertSectionsWithRowAnimation({1}, UITableViewRowAnimation::Fade); },
         "invalid number of sections"},
        {"deleting a row that was never there",
         [](Rows& r, UITableView& t) {
             // Row 7 lies beyond the 5 rows the table holds, so it is rejected even though the
             // data shrank by one.
             r.sections[0].pop_back();
             t.deleteRowsAtIndexPathsWithRowAnimation({row(7)}, UITableViewRowAnimation::Fade);
         },
         "attempt to delete row 7"},
        {"a batch with a move that loses a row",
         [](Rows& r, UITableView& t) {
             // Data drops to 4 rows, but one move in and one move out leaves the table expecting
             // 5.
             r.sections[0].pop_back();
             t.beginUpdates();
             t.moveRowAtIndexPathToIndexPath(row(0), row(3));
             t.endUpdates();
         },
         "(0 inserted, 0 deleted) and plus or minus the number of rows moved into or out of that section (1 moved in, 1 moved out)"},
    };
    for (const auto& c : cases) {
        // Restores five rows, a fresh registration and a reload before each case.
        SetUp();
        try {
            c.change(*rows, *table);
            // Reached only when the change did not throw.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const NSException& e) {
            EXPECT_EQ(e.name(), NSInternalInconsistencyException) << c.name;
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << c.name << ": " << e.reason();
        }
        // The table still counts 5 rows after a rejected change, even where Rows' data was
        // altered.
        EXPECT_EQ(table->numberOfRowsInSection(0), 5) << c.name;
    }
}

// Starts from a..e with e, c and b selected in that order; b is deleted, so its selection is
// dropped, and e and c follow their rows to indices 1 and 3.
TEST_F(TableViewTest, CellsAndSelectionMoveWithTheirRowsThroughABatch) {
    table->setAllowsMultipleSelection(true);
    ASSERT_TRUE(table->userSelectRowAtIndexPath(row(4)));
    ASSERT_TRUE(table->userSelectRowAtIndexPath(row(2)));
    ASSERT_TRUE(table->userSelectRowAtIndexPath(row(1)));
    auto cellOfC = table->cellForRowAtIndexPath(row(2));
    // Clears earlier records so that only this batch's delete, insert and move are counted below.
    table->clearRecordedUpdates();

    // b goes, x comes first, e moves to the front: x, e, a, c, d.
    rows->sections[0] = {"x", "e", "a", "c", "d"};
    table->beginUpdates();
    table->deleteRowsAtIndexPathsWithRowAnimation({row(1)}, UITableViewRowAnimation::Fade);
    table->insertRowsAtIndexPathsWithRowAnimation({row(0)}, UITableViewRowAnimation::Fade);
    table->moveRowAtIndexPathToIndexPath(row(4), row(1));
    table->endUpdates();

    EXPECT_EQ(selectedTexts(), (std::vector<std::string>{"e", "c"}));
    EXPECT_EQ(table->cellForRowAtIndexPath(row(3)), cellOfC);
    EXPECT_EQ(table->cellForRowAtIndexPath(row(0))->textLabel()->text(), "x");
    // One record per call in the batch, kept in call order.
    ASSERT_EQ(table->recordedUpdates().size(), 3u);
    EXPECT_EQ(table->recordedUpdates()[0].kind, UITableViewUpdate::Kind::DeleteRows);
    EXPECT_EQ(table->recordedUpdates()[0].animation, UITableViewRowAnimation::Fade);
}

TEST_F(TableViewTest, MultipleSelectionIsReportedInTheOrderRowsWereSelected) {
    table->setAllowsMultipleSelection(true);
    // Selection order 3, 0, 2 maps to d, a, c.
    for (long r : {3, 0, 2}) ASSERT_TRUE(table->userSelectRowAtIndexPath(row(r)));
    EXPECT_EQ(selectedTexts(), (std::vector<std::string>{"d", "a", "c"}));
    ASSERT_TRUE(table->userSelectRowAtIndexPath(row(0)));  // a second tap deselects
    // The deselected row leaves the list, and the rest keep their order.
    EXPECT_EQ(selectedTexts(), (std::vector<std::string>{"d", "c"}));
    EXPECT_EQ(rows->calls, (CallLog{"select 0.3", "select 0.0", "select 0.2", "deselect 0.0"}));
    EXPECT_TRUE(table->cellForRowAtIndexPath(row(3))->isSelected());
    EXPECT_FALSE(table->cellForRowAtIndexPath(row(0))->isSelected());
}

TEST_F(TableViewTest, SingleSelectionDeselectsThePreviousRowFirstAndProgrammaticChangesAreSilent) {
    ASSERT_TRUE(table->userSelectRowAtIndexPath(row(1)));
    ASSERT_TRUE(table->userSelectRowAtIndexPath(row(2)));
    // Under single selection, tapping a second row first reports a deselect of the first.
    EXPECT_EQ(rows->calls, (CallLog{"select 0.1", "deselect 0.1", "select 0.2"}));
    table->deselectRowAtIndexPathAnimated(row(2), true);
    table->selectRowAtIndexPathAnimatedScrollPosition(row(4), false, UITableViewScrollPosition::None);
    // The programmatic deselect and select add nothing to the log.
    EXPECT_EQ(rows->calls.size(), 3u);
    EXPECT_EQ(selectedTexts(), (std::vector<std::string>{"e"}));
    // The cell records the animated flag passed to the deselect.
    EXPECT_TRUE(table->cellForRowAtIndexPath(row(2))->lastSelectionChangeAnimated());

    // Editing clears the selection; without selection during editing a tap does nothing.
    table->setEditingAnimated(true, true);
    EXPECT_TRUE(table->indexPathsForSelectedRows().empty());
    EXPECT_FALSE(table->userSelectRowAtIndexPath(row(0)));
}

TEST_F(TableViewTest, VisibleCellsFollowRowHeightsAndBounds) {
    // Ten rows of 50 points in a 200-point-high view, so content runs 0 to 500 and the footer sits
    // below it.
    rows->sections = {std::vector<std::string>(10, "row")};
    rows->rowHeight = 50;
    table->setFrame(CGRectMake(0, 0, 320, 200));
    auto footer = std::make_shared<UIView>(CGRectMake(0, 0, 10, 30));
    table->setTableFooterView(footer);
    table->reloadData();
    table->layoutIfNeeded();

    // Rows 0 to 3 cover y 0 to 200, exactly the bounds.
    EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<NSIndexPath>{row(0), row(1), row(2), row(3)}));
    EXPECT_EQ(table->contentSize().height, 10 * 50 + 30);
    // The footer keeps its 30-point height but is stretched to the table's 320 width.
    EXPECT_EQ(footer->frame(), CGRectMake(0, 500, 320, 30));
    EXPECT_EQ(table->cellForRowAtIndexPath(row(2))->frame(), CGRectMake(0, 100, 320, 50));

    table->setContentOffset(CGPointMake(0, 120));
    table->layoutIfNeeded();
    // With bounds at y 120 to 320, rows 2 (100 to 150) through 6 (300 to 350) overlap it.
    EXPECT_EQ(table->indexPathsForVisibleRows(), (std::vector<NSIndexPath>{row(2), row(3), row(4), row(5), row(6)}));
    // Row 0 is off screen, so no cell is returned for it.
    EXPECT_EQ(table->cellForRowAtIndexPath(row(0)), nullptr);
    // The point is in content coordinates: y 275 falls in row 5's span of 250 to 300.
    EXPECT_EQ(table->indexPathForRowAtPoint(CGPointMake(10, 275)), row(5));
}

TEST_F(TableViewTest, AnUnknownCellIdentifierIsAProgrammingError) {
    EXPECT_EQ(table->dequeueReusableCellWithIdentifier("Other"), nullptr);
    // The plain form returns null, while the index-path form throws.
    EXPECT_THROW(table->dequeueReusableCellWithIdentifierForIndexPath("Other", row(0)), NSException);
}

TEST_F(TableViewTest, SwipeDeletionAndReorderingGoThroughTheDataSource) {
    // The swipe only shows a confirmation; the data source is not called until it is confirmed.
    ASSERT_TRUE(table->userSwipeToDeleteRowAtIndexPath(row(1)));
    EXPECT_EQ(table->deleteConfirmationIndexPath(), row(1));
    EXPECT_TRUE(table->cellForRowAtIndexPath(row(1))->showingDeleteConfirmation());
    ASSERT_TRUE(table->userConfirmDeletion());
    // The style is logged as its integer value, followed by the index path.
    EXPECT_EQ(rows->calls, (CallLog{"commit 1 0.1"}));
    EXPECT_EQ(table->numberOfRowsInSection(0), 4);
    // The confirmation index path is empty once the deletion is done.
    EXPECT_FALSE(table->deleteConfirmationIndexPath());

    rows->calls.clear();
    rows->canMove = true;
    // Refused outside editing even though canMove is true.
    EXPECT_FALSE(table->userMoveRowAtIndexPathToIndexPath(row(0), row(3)));  // only while editing
    table->setEditing(true);
    auto cellOfA = table->cellForRowAtIndexPath(row(0));
    ASSERT_TRUE(table->userMoveRowAtIndexPathToIndexPath(row(0), row(3)));
    EXPECT_EQ(rows->calls, (CallLog{"move 0.0 0.3"}));
    // After the delete the data is a,c,d,e, and moving row 0 to 3 yields this.
    EXPECT_EQ(rows->sections[0], (std::vector<std::string>{"c", "d", "e", "a"}));
    // The same cell object moves with its row instead of being reloaded.
    EXPECT_EQ(table->cellForRowAtIndexPath(row(3)), cellOfA);
    EXPECT_FALSE(table->userSwipeToDeleteRowAtIndexPath(row(1)));  // no swiping while editing
}

}  // namespace

namespace {

// A settings row: its title and its value side by side, each whole when both fit, never overlapping;
// when they do not fit, the one cut ends in an ellipsis.
TEST(TableViewCellLayoutTest, AValueRowSharesItsWidthBetweenTitleAndValueAndCutsOnlyWhatDoesNotFit) {
    using Accessory = UITableViewCellAccessoryType;
    // titleWhole and valueWhole say whether each label is expected to show its full text.
    struct Case {
        const char* title;
        const char* value;
        Accessory accessory;
        bool titleWhole;
        bool valueWhole;
    };
    const Case cases[] = {
        {"Default enhancement", "Auto", Accessory::None, true, true},
        {"Page Dimension", "Fit to image", Accessory::None, true, true},
        {"Resolution", "Actual (34 KB)", Accessory::DisclosureIndicator, true, true},
        {"Resolution", "Actual (1.2 MB)", Accessory::DisclosureIndicator, true, true},
        {"Format", "PDF", Accessory::Checkmark, true, true},
        {"File", "a name far too long to show whole in one row.pdf", Accessory::None, true, false},
        {"A title far too long to share a row with its value", "On", Accessory::DisclosureIndicator, false, true},
        {"A title far too long to share a row with its value", "Black and White", Accessory::None, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " / " + c.value);
        // A standalone Value1 cell 320 wide, laid out directly without any table.
        UITableViewCell cell(UITableViewCellStyle::Value1, "Cell");
        cell.setFrame(CGRectMake(0, 0, 320, 44));
        cell.setAccessoryType(c.accessory);
        cell.textLabel()->setText(c.title);
        cell.detailTextLabel()->setText(c.value);
        cell.layoutSubviews();
        const auto title = cell.textLabel()->frame();
        const auto value = cell.detailTextLabel()->frame();
        // The title ends at or before the value's start, so the two never overlap.
        EXPECT_LE(CGRectGetMaxX(title), value.origin.x);
        // The value stays inside the content view, which excludes any accessory.
        EXPECT_LE(CGRectGetMaxX(value), cell.contentView()->bounds().size.width);
        // A failed ASSERT in this lambda returns only from the lambda, so the loop still checks
        // the other label and the other cases.
        const auto label = [](const UILabel& l, bool whole) {
            const auto shown = l.displayedLines();
            ASSERT_EQ(shown.size(), 1u);
            if (whole) {
                EXPECT_GE(l.frame().size.width, l.intrinsicContentSize().width) << "the frame holds the whole text";
                EXPECT_EQ(shown.front(), l.text());
            } else {
                EXPECT_NE(shown.front(), l.text());
                // The ellipsis literal is 3 bytes in UTF-8, so the last 3 bytes of the shown line
                // are compared with it.
                EXPECT_EQ(shown.front().substr(shown.front().size() - 3), "\u2026") << "cut with an ellipsis, not at a word";
            }
        };
        label(*cell.textLabel(), c.titleWhole);
        label(*cell.detailTextLabel(), c.valueWhole);
    }
}

}  // namespace
