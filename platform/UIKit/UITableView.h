#pragma once
// A table: sections of rows, laid out from the top (table header, then for each section its header,
// rows and footer, then the table footer), with cells only for the rows inside the bounds.
//
// Row counts: the table keeps the counts it last read from its data source (at reloadData, or when
// first asked). Batch updates (insert, delete, reload, move of rows and sections, between
// beginUpdates and endUpdates or one call alone) are checked against the data source afterwards as
// the platform does: a section count or row count that does not add up raises
// NSInternalInconsistencyException ("Invalid update: …") and leaves the table as it was. Deleted
// and reloaded rows lose their cells and selection; the other cells and selections move with
// their rows. Every update is recorded with its animation.
//
// Selection: the selected rows are kept in the order they were selected. Programmatic selection
// tells the delegate nothing; the user's tap (userSelectRowAtIndexPath, played by UITestDriver)
// goes through willSelect / didSelect (and, in single selection, deselects the previous row with
// willDeselect / didDeselect first). Entering or leaving editing clears the selection.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "UIKit/NSIndexPath.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UITableViewCell.h"

class UITableView;

// The platform's numbers.
enum class UITableViewStyle : int { Plain = 0, Grouped };
enum class UITableViewRowAnimation : int { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class UITableViewScrollPosition : int { None = 0, Top, Middle, Bottom };
enum class UITableViewCellSeparatorStyle : int { None = 0, SingleLine, SingleLineEtched };

// A height the delegate leaves to the table.
inline constexpr CGFloat UITableViewAutomaticDimension = -1;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual long numberOfSectionsInTableView(UITableView&) { return 1; }
    virtual long tableViewNumberOfRowsInSection(UITableView& tableView, long section) = 0;
    virtual std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                            const NSIndexPath& indexPath) = 0;
    virtual std::string tableViewTitleForHeaderInSection(UITableView&, long) { return ""; }
    virtual std::string tableViewTitleForFooterInSection(UITableView&, long) { return ""; }
    virtual bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) { return true; }
    virtual bool tableViewCanMoveRowAtIndexPath(UITableView&, const NSIndexPath&) { return false; }
    virtual void tableViewCommitEditingStyleForRowAtIndexPath(UITableView&, UITableViewCellEditingStyle, const NSIndexPath&) {}
    virtual void tableViewMoveRowAtIndexPathToIndexPath(UITableView&, const NSIndexPath&, const NSIndexPath&) {}
};

class UITableViewDelegate : public UIScrollViewDelegate {
public:
    virtual CGFloat tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) { return UITableViewAutomaticDimension; }
    virtual CGFloat tableViewHeightForHeaderInSection(UITableView&, long) { return UITableViewAutomaticDimension; }
    virtual CGFloat tableViewHeightForFooterInSection(UITableView&, long) { return UITableViewAutomaticDimension; }
    virtual UIViewPtr tableViewViewForHeaderInSection(UITableView&, long) { return nullptr; }
    virtual UIViewPtr tableViewViewForFooterInSection(UITableView&, long) { return nullptr; }
    // Null refuses the selection; another index path selects that row instead.
    virtual std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
        return indexPath;
    }
    virtual void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath&) {}
    virtual std::optional<NSIndexPath> tableViewWillDeselectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
        return indexPath;
    }
    virtual void tableViewDidDeselectRowAtIndexPath(UITableView&, const NSIndexPath&) {}
    virtual bool tableViewShouldHighlightRowAtIndexPath(UITableView&, const NSIndexPath&) { return true; }
    virtual void tableViewWillDisplayCellForRowAtIndexPath(UITableView&, UITableViewCell&, const NSIndexPath&) {}
    virtual void tableViewDidEndDisplayingCellForRowAtIndexPath(UITableView&, UITableViewCell&, const NSIndexPath&) {}
    virtual UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView&, const NSIndexPath&) {
        return UITableViewCellEditingStyle::Delete;
    }
    virtual std::string tableViewTitleForDeleteConfirmationButtonForRowAtIndexPath(UITableView&, const NSIndexPath&) {
        return "Delete";
    }
    virtual bool tableViewShouldIndentWhileEditingRowAtIndexPath(UITableView&, const NSIndexPath&) { return true; }
    virtual void tableViewWillBeginEditingRowAtIndexPath(UITableView&, const NSIndexPath&) {}
    virtual void tableViewDidEndEditingRowAtIndexPath(UITableView&, const std::optional<NSIndexPath>&) {}
    virtual NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(UITableView&, const NSIndexPath&,
                                                                                             const NSIndexPath& proposed) {
        return proposed;
    }
    virtual void tableViewAccessoryButtonTappedForRowWithIndexPath(UITableView&, const NSIndexPath&) {}
};

// One change the table made to its rows, as recorded for tests.
struct UITableViewUpdate {
    enum class Kind { ReloadData, InsertRows, DeleteRows, ReloadRows, MoveRow, InsertSections, DeleteSections, ReloadSections, MoveSection };
    Kind kind = Kind::ReloadData;
    std::vector<NSIndexPath> indexPaths;  // rows; for a move, from and to
    std::vector<long> sections;           // sections; for a move, from and to
    UITableViewRowAnimation animation = UITableViewRowAnimation::None;
};

class UITableView : public UIScrollView {
public:
    using CellFactory = std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)>;

    explicit UITableView(CGRect frame = CGRectZero, UITableViewStyle style = UITableViewStyle::Plain);

    UITableViewStyle style() const { return style_; }
    std::shared_ptr<UITableViewDataSource> dataSource() const { return dataSource_.lock(); }
    void setDataSource(std::weak_ptr<UITableViewDataSource> dataSource);
    std::shared_ptr<UITableViewDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UITableViewDelegate> delegate);

    CGFloat rowHeight() const { return rowHeight_; }
    void setRowHeight(CGFloat height);
    CGFloat sectionHeaderHeight() const { return sectionHeaderHeight_; }
    void setSectionHeaderHeight(CGFloat height);
    CGFloat sectionFooterHeight() const { return sectionFooterHeight_; }
    void setSectionFooterHeight(CGFloat height);
    UITableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
    void setSeparatorStyle(UITableViewCellSeparatorStyle style) { separatorStyle_ = style; }
    UIColorPtr separatorColor() const { return separatorColor_; }
    void setSeparatorColor(UIColorPtr color) { separatorColor_ = std::move(color); }
    UIViewPtr backgroundView() const { return backgroundView_; }
    void setBackgroundView(UIViewPtr view);
    UIViewPtr tableHeaderView() const { return tableHeaderView_; }
    void setTableHeaderView(UIViewPtr view);
    UIViewPtr tableFooterView() const { return tableFooterView_; }
    void setTableFooterView(UIViewPtr view);

    bool allowsSelection() const { return allowsSelection_; }
    void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
    bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
    void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
    bool allowsSelectionDuringEditing() const { return allowsSelectionDuringEditing_; }
    void setAllowsSelectionDuringEditing(bool allows) { allowsSelectionDuringEditing_ = allows; }
    bool allowsMultipleSelectionDuringEditing() const { return allowsMultipleSelectionDuringEditing_; }
    void setAllowsMultipleSelectionDuringEditing(bool allows) { allowsMultipleSelectionDuringEditing_ = allows; }

    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditingAnimated(editing, false); }
    virtual void setEditingAnimated(bool editing, bool animated);

    // Data
    virtual void reloadData();
    long numberOfSections();
    long numberOfRowsInSection(long section);

    // Cells
    void registerCellFactoryForCellReuseIdentifier(CellFactory factory, const std::string& identifier);
    // The cell class must be constructible from (UITableViewCellStyle, reuse identifier).
    template <class Cell>
    void registerClassForCellReuseIdentifier(const std::string& identifier) {
        registerCellFactoryForCellReuseIdentifier(
            [](const std::string& reuseIdentifier) {
                return std::make_shared<Cell>(UITableViewCellStyle::Default, reuseIdentifier);
            },
            identifier);
    }
    // A cell from the reuse pool, else a new one of the registered class, else null.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifier(const std::string& identifier);
    // The same, but an identifier the table does not know raises NSInternalInconsistencyException.
    std::shared_ptr<UITableViewCell> dequeueReusableCellWithIdentifierForIndexPath(const std::string& identifier,
                                                                                  const NSIndexPath& indexPath);
    // The cell of a row inside the bounds; null for a row outside them.
    std::shared_ptr<UITableViewCell> cellForRowAtIndexPath(const NSIndexPath& indexPath);
    std::vector<std::shared_ptr<UITableViewCell>> visibleCells();
    std::vector<NSIndexPath> indexPathsForVisibleRows();
    std::optional<NSIndexPath> indexPathForCell(const std::shared_ptr<UITableViewCell>& cell) const;
    // In the table's (content) coordinates.
    std::optional<NSIndexPath> indexPathForRowAtPoint(CGPoint point);
    std::vector<NSIndexPath> indexPathsForRowsInRect(CGRect rect);
    CGRect rectForRowAtIndexPath(const NSIndexPath& indexPath);
    CGRect rectForSection(long section);
    CGRect rectForHeaderInSection(long section);
    CGRect rectForFooterInSection(long section);
    UIViewPtr headerViewForSection(long section);
    void scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPath& indexPath, UITableViewScrollPosition position,
                                                        bool animated);

    // Batch updates
    void beginUpdates();
    void endUpdates();
    void insertRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
    void deleteRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
    void reloadRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& indexPaths, UITableViewRowAnimation animation);
    void moveRowAtIndexPathToIndexPath(const NSIndexPath& from, const NSIndexPath& to);
    void insertSectionsWithRowAnimation(const std::set<long>& sections, UITableViewRowAnimation animation);
    void deleteSectionsWithRowAnimation(const std::set<long>& sections, UITableViewRowAnimation animation);
    void reloadSectionsWithRowAnimation(const std::set<long>& sections, UITableViewRowAnimation animation);
    void moveSectionToSection(long from, long to);
    const std::vector<UITableViewUpdate>& recordedUpdates() const { return recordedUpdates_; }
    void clearRecordedUpdates() { recordedUpdates_.clear(); }

    // Selection
    std::optional<NSIndexPath> indexPathForSelectedRow() const;
    // In the order the rows were selected.
    const std::vector<NSIndexPath>& indexPathsForSelectedRows() const { return selected_; }
    // Null deselects everything.
    void selectRowAtIndexPathAnimatedScrollPosition(const std::optional<NSIndexPath>& indexPath, bool animated,
                                                    UITableViewScrollPosition position);
    void deselectRowAtIndexPathAnimated(const NSIndexPath& indexPath, bool animated);

    // What the user's finger does; UITestDriver plays these. Each returns false when the table does
    // not let it happen (no such row, selection not allowed, not editing…).
    bool userSelectRowAtIndexPath(const NSIndexPath& indexPath);
    // A swipe over a row that can be deleted shows its delete button.
    bool userSwipeToDeleteRowAtIndexPath(const NSIndexPath& indexPath);
    // The delete button: the data source commits the deletion.
    bool userConfirmDeletion();
    void userCancelDeletion();
    // A drag of a row in editing mode; the table moves the row, then tells the data source.
    bool userMoveRowAtIndexPathToIndexPath(const NSIndexPath& from, const NSIndexPath& to);
    std::optional<NSIndexPath> deleteConfirmationIndexPath() const { return swipedRow_; }

    void layoutSubviews() override;

private:
    struct SectionGeometry {
        CGFloat headerY = 0, headerHeight = 0;
        std::vector<CGFloat> rowY, rowHeight;
        CGFloat footerY = 0, footerHeight = 0;
    };
    struct Batch {
        std::set<long> deletedSections, insertedSections, reloadedSections;
        std::vector<std::pair<long, long>> movedSections;
        std::set<NSIndexPath> deletedRows, insertedRows, reloadedRows;
        std::vector<std::pair<NSIndexPath, NSIndexPath>> movedRows;
    };

    void ensureCounts();
    void ensureGeometry();
    void invalidateGeometry();
    void updateVisibleCells();
    void enqueueCell(const std::shared_ptr<UITableViewCell>& cell);
    void configureCell(UITableViewCell& cell, const NSIndexPath& indexPath);
    bool isValid(const NSIndexPath& indexPath);
    void applyBatch(const Batch& batch);
    void applyRowMapping(const std::function<std::optional<NSIndexPath>(const NSIndexPath&)>& map);
    void record(UITableViewUpdate::Kind kind, std::vector<NSIndexPath> rows, std::vector<long> sections,
                UITableViewRowAnimation animation);
    void setRowSelected(const NSIndexPath& indexPath, bool selected, bool animated);
    void endSwipeDeletion();

    UITableViewStyle style_;
    std::weak_ptr<UITableViewDataSource> dataSource_;
    std::weak_ptr<UITableViewDelegate> delegate_;
    CGFloat rowHeight_ = 44;
    CGFloat sectionHeaderHeight_;
    CGFloat sectionFooterHeight_;
    UITableViewCellSeparatorStyle separatorStyle_ = UITableViewCellSeparatorStyle::SingleLine;
    UIColorPtr separatorColor_;
    UIViewPtr backgroundView_;
    UIViewPtr tableHeaderView_;
    UIViewPtr tableFooterView_;
    bool allowsSelection_ = true;
    bool allowsMultipleSelection_ = false;
    bool allowsSelectionDuringEditing_ = false;
    bool allowsMultipleSelectionDuringEditing_ = false;
    bool editing_ = false;

    bool haveCounts_ = false;
    std::vector<long> rowCounts_;
    bool geometryValid_ = false;
    CGFloat geometryWidth_ = 0;
    bool footersFollowWidth_ = false;
    std::vector<SectionGeometry> geometry_;
    CGFloat footerViewY_ = 0;
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> visibleCells_;
    std::map<long, UIViewPtr> headerViews_;
    std::map<long, UIViewPtr> footerViews_;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> reusePool_;
    std::map<std::string, CellFactory> factories_;
    std::vector<NSIndexPath> selected_;
    std::optional<NSIndexPath> swipedRow_;
    int updateDepth_ = 0;
    Batch pending_;
    bool updatingCells_ = false;
    std::vector<UITableViewUpdate> recordedUpdates_;
};
