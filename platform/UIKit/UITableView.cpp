/*
 * Runs a scrolling table that reads section and row counts from a weakly held data source, caches
 * them, and builds per-section geometry: the y offsets and heights of each header, row and footer.
 * Cells are placed only for rows that overlap the bounds, and cells leaving that area go back to
 * per-identifier reuse pools. ensureCounts and ensureGeometry fill the caches lazily,
 * invalidateGeometry drops the geometry and the section views, and layoutSubviews calls
 * updateVisibleCells. Inserts, deletes, reloads and moves collect in pending_ between nested
 * beginUpdates and endUpdates calls. The outermost endUpdates checks them against the source's new
 * counts and remaps the visible cells, the selection and the swiped row. Selection,
 * swipe-to-delete and editing moves consult the delegate and the data source at each step.
 */
#include "UIKit/UITableView.h"

#include <algorithm>

#include "Foundation/NSException.h"
#include "UIKit/UILabel.h"

namespace {

// Every failed consistency check below ends up here. The [[noreturn]] marking lets callers go on
// past a check as though the raise cannot return.
[[noreturn]] void inconsistency(const std::string& reason) {
    NSException::raise(std::string(NSInternalInconsistencyException), reason);
}

// Keeps the number formatting short in the long inconsistency messages.
std::string str(long n) { return std::to_string(n); }

}  // namespace

namespace {

// A titled section's header: its text keeps the rows' inset; a grouped table's sits in grey small
// capitals just above its section, a plain table's on a light bar.
class SectionHeaderLabel : public UILabel {
public:
    // The style is fixed at construction. A grouped header uses 14-point text in 43% grey, and a
    // plain one uses 17-point bold text on a 97% white bar.
    explicit SectionHeaderLabel(UITableViewStyle style) : grouped_(style == UITableViewStyle::Grouped) {
        setFont(grouped_ ? UIFont::systemFontOfSize(14) : UIFont::boldSystemFontOfSize(17));
        if (grouped_) {
            setTextColor(UIColor::colorWithWhiteAlpha(0.43, 1));
        } else {
            setBackgroundColor(UIColor::colorWithWhiteAlpha(0.97, 1));
        }
    }

    CGRect textRectForBounds(CGRect bounds) const override {
        // The text sits 15 points in from both sides. A bounds narrower than 30 points gives the
        // text a zero width instead of a negative one.
        CGRect text = CGRectMake(bounds.origin.x + kInset, bounds.origin.y, std::max(CGFloat(0), bounds.size.width - 2 * kInset),
                                 bounds.size.height);
        // A grouped header gets one line of text whose bottom is 6 points above the header's
        // bottom. A 28-point header with a 17-point line puts the text at y 5 with height 17. A
        // header too short for that pins the text to the top and shrinks it to the header's
        // height.
        if (grouped_) {
            const CGFloat lineHeight = font()->lineHeight();
            text.origin.y = std::max(bounds.origin.y, CGRectGetMaxY(bounds) - lineHeight - 6);
            text.size.height = std::min(bounds.size.height, lineHeight);
        }
        return text;
    }

private:
    static constexpr CGFloat kInset = 15;
    bool grouped_;
};

// A section's footer text: small grey lines under the section, wrapped within the rows' inset. The
// footer is as tall as its text needs at the width it is drawn at.
class SectionFooterLabel : public UILabel {
public:
    SectionFooterLabel() {
        setFont(UIFont::systemFontOfSize(13));
        setTextColor(UIColor::colorWithWhiteAlpha(0.43, 1));
        // Zero lines lets the footer text wrap onto as many lines as it needs.
        setNumberOfLines(0);
    }
    // The height the text needs in a table that wide, with room above and below.
    CGFloat heightForWidth(CGFloat width) const {
        // The label is measured at the inset text width against a 10000-point height, and 12
        // points of padding are added. For a 320-point table the text is measured at 290 points
        // wide.
        return sizeThatFits({textRectForBounds(CGRectMake(0, 0, width, 0)).size.width, 10000}).height + 2 * kPadding;
    }
    CGRect textRectForBounds(CGRect bounds) const override {
        // Uses the same insets as heightForWidth: 15 points at each side and 6 at the top and
        // bottom. Both sizes are clamped so that a small frame yields an empty rect.
        return CGRectMake(bounds.origin.x + kInset, bounds.origin.y + kPadding, std::max(CGFloat(0), bounds.size.width - 2 * kInset),
                          std::max(CGFloat(0), bounds.size.height - 2 * kPadding));
    }

    static constexpr CGFloat kInset = 15;
    static constexpr CGFloat kPadding = 6;
};

}  // namespace

// Plain tables default both section header and footer heights to 22 points, and grouped tables to
// 28.
UITableView::UITableView(CGRect frame, UITableViewStyle style)
    : UIScrollView(frame),
      style_(style),
      sectionHeaderHeight_(style == UITableViewStyle::Plain ? 22 : 28),
      sectionFooterHeight_(style == UITableViewStyle::Plain ? 22 : 28) {
    setBackgroundColor(UIColor::whiteColor());
    // The table bounces vertically even when its content is shorter than the table.
    setAlwaysBounceVertical(true);
}

void UITableView::setDataSource(std::weak_ptr<UITableViewDataSource> dataSource) {
    dataSource_ = std::move(dataSource);
    // A new source also drops the cached counts, so the next query asks the new source instead of
    // reusing the old source's numbers.
    haveCounts_ = false;
    invalidateGeometry();
}

void UITableView::setDelegate(std::weak_ptr<UITableViewDelegate> delegate) {
    delegate_ = delegate;
    // The same object also becomes the scroll view's delegate. lock() is taken now, so an already
    // expired delegate clears the scroll delegate as well.
    UIScrollView::setDelegate(std::weak_ptr<UIScrollViewDelegate>(delegate.lock()));
    invalidateGeometry();
}

void UITableView::setRowHeight(CGFloat height) {
    // Row and section heights feed ensureGeometry, so each of these setters drops the cached
    // layout.
    rowHeight_ = height;
    invalidateGeometry();
}

void UITableView::setSectionHeaderHeight(CGFloat height) {
    sectionHeaderHeight_ = height;
    invalidateGeometry();
}

void UITableView::setSectionFooterHeight(CGFloat height) {
    sectionFooterHeight_ = height;
    invalidateGeometry();
}

void UITableView::setBackgroundView(UIViewPtr view) {
    if (backgroundView_) backgroundView_->removeFromSuperview();
    backgroundView_ = std::move(view);
    // Index 0 keeps the background behind the cells and section views, which are added later on
    // top. It only needs a layout pass, because it simply fills the bounds.
    if (backgroundView_) insertSubviewAtIndex(backgroundView_, 0);
    setNeedsLayout();
}

void UITableView::setTableHeaderView(UIViewPtr view) {
    if (tableHeaderView_) tableHeaderView_->removeFromSuperview();
    tableHeaderView_ = std::move(view);
    if (tableHeaderView_) addSubview(tableHeaderView_);
    // The header's own frame height pushes every section down in ensureGeometry, so replacing the
    // header rebuilds the geometry.
    invalidateGeometry();
}

void UITableView::setTableFooterView(UIViewPtr view) {
    if (tableFooterView_) tableFooterView_->removeFromSuperview();
    tableFooterView_ = std::move(view);
    if (tableFooterView_) addSubview(tableFooterView_);
    invalidateGeometry();
}

// ---------------------------------------------------------------------------------------------
// Counts and geometry

void UITableView::ensureCounts() {
    // Counts are fetched once and kept until haveCounts_ is cleared by a new data source or by
    // reloadData, or until applyBatch or a user move overwrites them.
    if (haveCounts_) return;
    // The flag is set before the source is asked. With no data source the table therefore caches
    // zero sections instead of asking again on every query.
    haveCounts_ = true;
    rowCounts_.clear();
    auto source = dataSource();
    if (!source) return;
    // A negative count from the source for sections or rows is treated as zero.
    const long sections = std::max(0L, source->numberOfSectionsInTableView(*this));
    for (long s = 0; s < sections; ++s) rowCounts_.push_back(std::max(0L, source->tableViewNumberOfRowsInSection(*this, s)));
}

long UITableView::numberOfSections() {
    ensureCounts();
    return static_cast<long>(rowCounts_.size());
}

long UITableView::numberOfRowsInSection(long section) {
    ensureCounts();
    // A section outside the cached range reports zero rows instead of failing.
    if (section < 0 || section >= static_cast<long>(rowCounts_.size())) return 0;
    return rowCounts_[static_cast<std::size_t>(section)];
}

bool UITableView::isValid(const NSIndexPath& ip) {
    // Both tests use the cached counts, so a path is judged against what the table last learned,
    // not against the source's current data.
    return ip.section() >= 0 && ip.section() < numberOfSections() && ip.row() >= 0 && ip.row() < numberOfRowsInSection(ip.section());
}

void UITableView::invalidateGeometry() {
    geometryValid_ = false;
    // Section header and footer views are discarded instead of being moved, because their sections
    // may have changed. updateVisibleCells builds them again on the next pass. Cells are kept.
    for (auto& [section, view] : headerViews_) view->removeFromSuperview();
    headerViews_.clear();
    for (auto& [section, view] : footerViews_) view->removeFromSuperview();
    footerViews_.clear();
    setNeedsLayout();
}

void UITableView::ensureGeometry() {
    // A footer text's height depends on the width it wraps in: a table that has grown narrower or
    // wider since (a turn of the device, a sheet) measures it again.
    if (geometryValid_ && !(footersFollowWidth_ && geometryWidth_ != bounds().size.width)) return;
    // Counts come first, because the loop below builds one SectionGeometry per cached section.
    ensureCounts();
    geometryValid_ = true;
    geometryWidth_ = bounds().size.width;
    // Set again below only if some section's footer height is measured from its text.
    footersFollowWidth_ = false;
    geometry_.clear();
    auto source = dataSource();
    auto d = delegate();
    // Sections start below the table header view, whose current frame height is taken as it is.
    CGFloat y = tableHeaderView_ ? tableHeaderView_->frame().size.height : 0;
    for (long s = 0; s < static_cast<long>(rowCounts_.size()); ++s) {
        SectionGeometry g;
        // A header without a height of the delegate's has the table's height when it has a title
        // (always in a grouped table), else none.
        CGFloat header = d ? d->tableViewHeightForHeaderInSection(*this, s) : UITableViewAutomaticDimension;
        // A negative header height, from the delegate or from the no-delegate default, falls back
        // to the table's choice. In a grouped table an untitled section still gets
        // sectionHeaderHeight_, for example 28, while in a plain table it gets 0.
        if (header < 0) {
            const bool titled = source && !source->tableViewTitleForHeaderInSection(*this, s).empty();
            header = titled || style_ == UITableViewStyle::Grouped ? sectionHeaderHeight_ : 0;
        }
        g.headerY = y;
        g.headerHeight = header;
        y += header;
        for (long r = 0; r < rowCounts_[static_cast<std::size_t>(s)]; ++r) {
            CGFloat h = d ? d->tableViewHeightForRowAtIndexPath(*this, NSIndexPath::indexPathForRowInSection(r, s))
                          : UITableViewAutomaticDimension;
            // A negative row height falls back to rowHeight_. With no delegate and a rowHeight_ of
            // 44, a plain untitled section of 3 rows places rows at 0, 44 and 88, and the content
            // is 132 points tall.
            if (h < 0) h = rowHeight_;
            g.rowY.push_back(y);
            g.rowHeight.push_back(h);
            y += h;
        }
        CGFloat footer = d ? d->tableViewHeightForFooterInSection(*this, s) : UITableViewAutomaticDimension;
        // A footer with text is at least sectionFooterHeight_ and grows to the measured text
        // height. With a default of 28 and text that measures 40, the footer is 40.
        if (footer < 0) {
            const std::string footerTitle = source ? source->tableViewTitleForFooterInSection(*this, s) : "";
            footer = !footerTitle.empty() || style_ == UITableViewStyle::Grouped ? sectionFooterHeight_ : 0;
            if (!footerTitle.empty()) {
                SectionFooterLabel measure;
                measure.setText(footerTitle);
                footer = std::max(footer, measure.heightForWidth(bounds().size.width));
                // Marks the geometry as width-dependent, so a later change of bounds width
                // rebuilds it.
                footersFollowWidth_ = true;
            }
        }
        g.footerY = y;
        g.footerHeight = footer;
        y += footer;
        geometry_.push_back(std::move(g));
    }
    // The table footer view goes after the last section's footer.
    footerViewY_ = y;
    if (tableFooterView_) y += tableFooterView_->frame().size.height;
    // The content is as wide as the table and as tall as the header view, the sections and the
    // footer view together.
    setContentSize({bounds().size.width, y});
}

CGRect UITableView::rectForRowAtIndexPath(const NSIndexPath& ip) {
    ensureGeometry();
    // An invalid path gives CGRectZero. Every rect from these methods spans the full table width
    // starting at x 0.
    if (!isValid(ip)) return CGRectZero;
    const auto& g = geometry_[static_cast<std::size_t>(ip.section())];
    const auto r = static_cast<std::size_t>(ip.row());
    return CGRectMake(0, g.rowY[r], bounds().size.width, g.rowHeight[r]);
}

CGRect UITableView::rectForSection(long section) {
    ensureGeometry();
    if (section < 0 || section >= static_cast<long>(geometry_.size())) return CGRectZero;
    const auto& g = geometry_[static_cast<std::size_t>(section)];
    // A section's rect runs from the top of its header to the bottom of its footer, so it includes
    // the rows.
    return CGRectMake(0, g.headerY, bounds().size.width, g.footerY + g.footerHeight - g.headerY);
}

CGRect UITableView::rectForHeaderInSection(long section) {
    ensureGeometry();
    if (section < 0 || section >= static_cast<long>(geometry_.size())) return CGRectZero;
    const auto& g = geometry_[static_cast<std::size_t>(section)];
    return CGRectMake(0, g.headerY, bounds().size.width, g.headerHeight);
}

CGRect UITableView::rectForFooterInSection(long section) {
    ensureGeometry();
    if (section < 0 || section >= static_cast<long>(geometry_.size())) return CGRectZero;
    const auto& g = geometry_[static_cast<std::size_t>(section)];
    return CGRectMake(0, g.footerY, bounds().size.width, g.footerHeight);
}

std::vector<NSIndexPath> UITableView::indexPathsForRowsInRect(CGRect rect) {
    ensureGeometry();
    std::vector<NSIndexPath> rows;
    const CGFloat top = CGRectGetMinY(rect), bottom = CGRectGetMaxY(rect);
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const auto& g = geometry_[s];
        for (std::size_t r = 0; r < g.rowY.size(); ++r) {
            // Zero-height rows never count as being in a rect, so they never get cells.
            if (g.rowHeight[r] <= 0) continue;
            // The overlap test is half-open. A row that ends exactly at the rect's top, or starts
            // exactly at its bottom, is left out.
            if (g.rowY[r] < bottom && g.rowY[r] + g.rowHeight[r] > top) {
                rows.push_back(NSIndexPath::indexPathForRowInSection(static_cast<long>(r), static_cast<long>(s)));
            }
        }
    }
    return rows;
}

std::optional<NSIndexPath> UITableView::indexPathForRowAtPoint(CGPoint point) {
    ensureGeometry();
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const auto& g = geometry_[s];
        for (std::size_t r = 0; r < g.rowY.size(); ++r) {
            // A linear scan of the rows only. A point on a header or footer, or outside the
            // table's width, finds nothing.
            if (point.y >= g.rowY[r] && point.y < g.rowY[r] + g.rowHeight[r] && point.x >= 0 && point.x < bounds().size.width) {
                return NSIndexPath::indexPathForRowInSection(static_cast<long>(r), static_cast<long>(s));
            }
        }
    }
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Cells

void UITableView::registerCellFactoryForCellReuseIdentifier(CellFactory factory, const std::string& identifier) {
    // A null factory unregisters the identifier, and registering the identifier again replaces the
    // earlier factory.
    if (factory) {
        factories_[identifier] = std::move(factory);
    } else {
        factories_.erase(identifier);
    }
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifier(const std::string& identifier) {
    // operator[] creates an empty pool the first time an identifier is seen.
    auto& pool = reusePool_[identifier];
    // The most recently enqueued cell is handed out first, after prepareForReuse. Without a pooled
    // cell the factory makes one, and without a factory the result is null.
    if (!pool.empty()) {
        auto cell = pool.back();
        pool.pop_back();
        cell->prepareForReuse();
        return cell;
    }
    auto it = factories_.find(identifier);
    return it == factories_.end() ? nullptr : it->second(identifier);
}

std::shared_ptr<UITableViewCell> UITableView::dequeueReusableCellWithIdentifierForIndexPath(const std::string& identifier,
                                                                                           const NSIndexPath&) {
    // The index path is ignored. This method differs only in raising instead of returning null.
    auto cell = dequeueReusableCellWithIdentifier(identifier);
    if (!cell) {
        inconsistency("unable to dequeue a cell with identifier " + identifier +
                      " - must register a nib or a class for the identifier or connect a prototype cell in a storyboard");
    }
    return cell;
}

void UITableView::enqueueCell(const std::shared_ptr<UITableViewCell>& cell) {
    cell->removeFromSuperview();
    // Hides any delete button so a reused cell does not come back showing it.
    cell->setShowingDeleteConfirmation(false);
    // A cell with an empty reuse identifier is not pooled, so the table keeps no reference to it.
    if (!cell->reuseIdentifier().empty()) reusePool_[cell->reuseIdentifier()].push_back(cell);
}

void UITableView::configureCell(UITableViewCell& cell, const NSIndexPath& ip) {
    auto source = dataSource();
    auto d = delegate();
    // Runs when a cell is first placed and for every visible cell on an editing change. Without a
    // data source no row is editable. Without a delegate the style is Delete and indenting is on.
    const bool editable = source ? source->tableViewCanEditRowAtIndexPath(*this, ip) : false;
    cell.setEditingStyle(d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::Delete);
    cell.setShouldIndentWhileEditing(d ? d->tableViewShouldIndentWhileEditingRowAtIndexPath(*this, ip) : true);
    // The reorder control shows only in editing mode and only when the source allows the row to
    // move.
    cell.setShowsReorderControl(editing_ && source && source->tableViewCanMoveRowAtIndexPath(*this, ip));
    cell.setEditingAnimated(editing_ && editable, false);
    cell.setShowingDeleteConfirmation(swipedRow_ && *swipedRow_ == ip);
    const bool selected = std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
    // Called only on a real change, so an unchanged cell gets no needless selection call.
    if (cell.isSelected() != selected) cell.setSelectedAnimated(selected, false);
}

void UITableView::updateVisibleCells() {
    // Does nothing while a batch is open, because the counts and geometry are stale then. The flag
    // stops re-entry through the callbacks and subview changes made below.
    if (updatingCells_ || updateDepth_ > 0) return;
    auto source = dataSource();
    if (!source) return;
    updatingCells_ = true;
    // The guard clears the flag on every exit, including an exception raised by inconsistency.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{updatingCells_};

    ensureGeometry();
    // The bounds origin is the scroll offset, so these are the rows currently on screen.
    const auto wanted = indexPathsForRowsInRect(bounds());
    auto d = delegate();
    for (auto it = visibleCells_.begin(); it != visibleCells_.end();) {
        if (std::find(wanted.begin(), wanted.end(), it->first) == wanted.end()) {
            auto cell = it->second;
            const NSIndexPath ip = it->first;
            // The entry is erased before anything else, which keeps the iterator valid. The
            // delegate hears of the removal only after the cell is back in its pool.
            it = visibleCells_.erase(it);
            enqueueCell(cell);
            if (d) d->tableViewDidEndDisplayingCellForRowAtIndexPath(*this, *cell, ip);
        } else {
            ++it;
        }
    }
    // Cells already on screen are kept as they are. Only missing rows are asked of the data source
    // and configured, but every wanted cell gets its frame again because the geometry may have
    // moved.
    for (const auto& ip : wanted) {
        auto existing = visibleCells_.find(ip);
        std::shared_ptr<UITableViewCell> cell;
        if (existing != visibleCells_.end()) {
            cell = existing->second;
        } else {
            cell = source->tableViewCellForRowAtIndexPath(*this, ip);
            if (!cell) inconsistency("UITableView dataSource must return a cell from tableView:cellForRowAtIndexPath:");
            visibleCells_[ip] = cell;
            configureCell(*cell, ip);
        }
        const auto& g = geometry_[static_cast<std::size_t>(ip.section())];
        const auto r = static_cast<std::size_t>(ip.row());
        cell->setFrame(CGRectMake(0, g.rowY[r], bounds().size.width, g.rowHeight[r]));
        // willDisplay fires only when a cell is first added to the table, not on every layout
        // pass.
        if (cell->superview().get() != this) {
            addSubview(cell);
            if (d) d->tableViewWillDisplayCellForRowAtIndexPath(*this, *cell, ip);
        }
    }
    // Section headers: the delegate's views, else a label for a titled section.
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const auto& g = geometry_[s];
        // A header with zero height is never built.
        if (g.headerHeight <= 0) continue;
        const long section = static_cast<long>(s);
        // A header is built once and cached until invalidateGeometry. A section with no delegate
        // view and no title gets nothing and is asked again on the next pass.
        if (!headerViews_.count(section)) {
            UIViewPtr header = d ? d->tableViewViewForHeaderInSection(*this, section) : nullptr;
            if (!header) {
                const std::string title = source->tableViewTitleForHeaderInSection(*this, section);
                if (title.empty()) continue;
                auto label = std::make_shared<SectionHeaderLabel>(style_);
                label->setText(title);
                header = label;
            }
            headerViews_[section] = header;
            addSubview(header);
        }
        headerViews_[section]->setFrame(CGRectMake(0, g.headerY, bounds().size.width, g.headerHeight));
    }
    // Section footers: a label for a section with a footer text.
    for (std::size_t s = 0; s < geometry_.size(); ++s) {
        const auto& g = geometry_[s];
        const long section = static_cast<long>(s);
        // A section for which the delegate returns a footer view gets no label. The delegate is
        // asked on every pass, even after a label exists.
        if (g.footerHeight <= 0 || (d && d->tableViewViewForFooterInSection(*this, section))) continue;
        if (!footerViews_.count(section)) {
            const std::string title = source->tableViewTitleForFooterInSection(*this, section);
            if (title.empty()) continue;
            auto label = std::make_shared<SectionFooterLabel>();
            label->setText(title);
            footerViews_[section] = label;
            addSubview(label);
        }
        footerViews_[section]->setFrame(CGRectMake(0, g.footerY, bounds().size.width, g.footerHeight));
    }
    if (tableHeaderView_) {
        // The table header view stays at the top with its own height, stretched to the table's
        // width.
        tableHeaderView_->setFrame(CGRectMake(0, 0, bounds().size.width, tableHeaderView_->frame().size.height));
    }
    if (tableFooterView_) {
        tableFooterView_->setFrame(CGRectMake(0, footerViewY_, bounds().size.width, tableFooterView_->frame().size.height));
    }
    // The bounds move with scrolling, so the background stays in view.
    if (backgroundView_) backgroundView_->setFrame(bounds());
}

void UITableView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    // Keeps the content width in step with the table after a resize without rebuilding the
    // geometry.
    if (contentSize().width != bounds().size.width) setContentSize({bounds().size.width, contentSize().height});
    updateVisibleCells();
}

std::shared_ptr<UITableViewCell> UITableView::cellForRowAtIndexPath(const NSIndexPath& ip) {
    // Refreshes the cells first, so a null result means the row is off screen or invalid.
    updateVisibleCells();
    auto it = visibleCells_.find(ip);
    return it == visibleCells_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<UITableViewCell>> UITableView::visibleCells() {
    updateVisibleCells();
    std::vector<std::shared_ptr<UITableViewCell>> cells;
    // Returned in the map's index-path order, not in the order the cells were added.
    for (const auto& [ip, cell] : visibleCells_) cells.push_back(cell);
    return cells;
}

std::vector<NSIndexPath> UITableView::indexPathsForVisibleRows() {
    updateVisibleCells();
    std::vector<NSIndexPath> rows;
    for (const auto& [ip, cell] : visibleCells_) rows.push_back(ip);
    return rows;
}

// Does not refresh, so it answers from the cells as they were placed at the last update.
std::optional<NSIndexPath> UITableView::indexPathForCell(const std::shared_ptr<UITableViewCell>& cell) const {
    for (const auto& [ip, c] : visibleCells_) {
        if (c == cell) return ip;
    }
    return std::nullopt;
}

UIViewPtr UITableView::headerViewForSection(long section) {
    // Null for a section with no header view, including an untitled section without a delegate
    // view.
    updateVisibleCells();
    auto it = headerViews_.find(section);
    return it == headerViews_.end() ? nullptr : it->second;
}

void UITableView::scrollToRowAtIndexPathAtScrollPositionAnimated(const NSIndexPath& ip, UITableViewScrollPosition position,
                                                                 bool animated) {
    if (!isValid(ip)) {
        // Only paths within the cached counts can be scrolled to.
        NSException::raise(std::string(NSRangeException), "Attempt to scroll to invalid index path: " + ip.description());
    }
    const CGRect row = rectForRowAtIndexPath(ip);
    const CGRect b = bounds();
    CGPoint offset = b.origin;
    // Example: a row at y 440 with height 44 in a table 400 points tall scrolls to offset 440 for
    // Top, 262 for Middle and 84 for Bottom.
    switch (position) {
        case UITableViewScrollPosition::Top: offset.y = row.origin.y; break;
        case UITableViewScrollPosition::Middle: offset.y = CGRectGetMidY(row) - b.size.height / 2; break;
        case UITableViewScrollPosition::Bottom: offset.y = CGRectGetMaxY(row) - b.size.height; break;
        // None scrolls only as far as needed to show the row fully, and leaves the offset alone if
        // the row is already in view.
        case UITableViewScrollPosition::None:
            if (CGRectGetMinY(row) < CGRectGetMinY(b)) offset.y = row.origin.y;
            else if (CGRectGetMaxY(row) > CGRectGetMaxY(b)) offset.y = CGRectGetMaxY(row) - b.size.height;
            break;
    }
    const CGPoint min = minimumContentOffset(), max = maximumContentOffset();
    // The offset is clamped to the scrollable range, so a last row cannot be pulled to the top
    // past the end of the content.
    offset.y = std::clamp(offset.y, min.y, max.y);
    setContentOffsetAnimated(offset, animated);
}

// ---------------------------------------------------------------------------------------------
// Reloading and batch updates

void UITableView::reloadData() {
    // Throws away any open batch and its nesting, so a later endUpdates from an enclosing
    // beginUpdates returns at depth 0.
    pending_ = Batch{};
    updateDepth_ = 0;
    auto cells = visibleCells_;
    visibleCells_.clear();
    // Cells go back to their pools without any didEndDisplaying callback.
    for (auto& [ip, cell] : cells) enqueueCell(cell);
    selected_.clear();
    swipedRow_.reset();
    haveCounts_ = false;
    invalidateGeometry();
    // The new counts are cached at once, so later updates compare against the reloaded data.
    ensureCounts();
    record(UITableViewUpdate::Kind::ReloadData, {}, {}, UITableViewRowAnimation::None);
}

void UITableView::record(UITableViewUpdate::Kind kind, std::vector<NSIndexPath> rows, std::vector<long> sections,
                         UITableViewRowAnimation animation) {
    // Only appends an entry describing the call, and has no effect on layout.
    recordedUpdates_.push_back({kind, std::move(rows), std::move(sections), animation});
}

void UITableView::beginUpdates() {
    // Caches the counts before anything changes, so applyBatch can compare them with the source's
    // later numbers. If nothing was cached yet, the counts are read at this point.
    ensureCounts();
    ++updateDepth_;
}

void UITableView::endUpdates() {
    // An unmatched endUpdates is ignored, and inner levels only step the depth down.
    if (updateDepth_ == 0) return;
    if (--updateDepth_ > 0) return;
    Batch batch = std::move(pending_);
    // The pending batch is emptied before it is applied, so it stays empty even if the check
    // raises.
    pending_ = Batch{};
    // Even an empty batch is checked: the data must still match the table's counts.
    applyBatch(batch);
    // The visible cells are redone on the next layout, because updateVisibleCells skips while the
    // batch is open.
    setNeedsLayout();
}

void UITableView::insertRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation animation) {
    // On its own this is a one-change batch. Inside an outer beginUpdates it only adds to
    // pending_, and nothing is checked until the outermost endUpdates.
    beginUpdates();
    // The batch keeps a set, so inserting the same path twice counts once.
    pending_.insertedRows.insert(rows.begin(), rows.end());
    record(UITableViewUpdate::Kind::InsertRows, rows, {}, animation);
    endUpdates();
}

void UITableView::deleteRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation animation) {
    beginUpdates();
    pending_.deletedRows.insert(rows.begin(), rows.end());
    record(UITableViewUpdate::Kind::DeleteRows, rows, {}, animation);
    endUpdates();
}

void UITableView::reloadRowsAtIndexPathsWithRowAnimation(const std::vector<NSIndexPath>& rows, UITableViewRowAnimation animation) {
    beginUpdates();
    pending_.reloadedRows.insert(rows.begin(), rows.end());
    record(UITableViewUpdate::Kind::ReloadRows, rows, {}, animation);
    endUpdates();
}

void UITableView::moveRowAtIndexPathToIndexPath(const NSIndexPath& from, const NSIndexPath& to) {
    beginUpdates();
    // Moves are kept as a list, so every call counts, repeats included.
    pending_.movedRows.emplace_back(from, to);
    // Takes no animation parameter, so the call is logged as Automatic.
    record(UITableViewUpdate::Kind::MoveRow, {from, to}, {}, UITableViewRowAnimation::Automatic);
    endUpdates();
}

void UITableView::insertSectionsWithRowAnimation(const std::set<long>& sections, UITableViewRowAnimation animation) {
    beginUpdates();
    pending_.insertedSections.insert(sections.begin(), sections.end());
    record(UITableViewUpdate::Kind::InsertSections, {}, {sections.begin(), sections.end()}, animation);
    endUpdates();
}

void UITableView::deleteSectionsWithRowAnimation(const std::set<long>& sections, UITableViewRowAnimation animation) {
    beginUpdates();
    pending_.deletedSections.insert(sections.begin(), sections.end());
    record(UITableViewUpdate::Kind::DeleteSections, {}, {sections.begin(), sections.end()}, animation);
    endUpdates();
}

void UITableView::reloadSectionsWithRowAnimation(const std::set<long>& sections, UITableViewRowAnimation animation) {
    beginUpdates();
    pending_.reloadedSections.insert(sections.begin(), sections.end());
    record(UITableViewUpdate::Kind::ReloadSections, {}, {sections.begin(), sections.end()}, animation);
    endUpdates();
}

void UITableView::moveSectionToSection(long from, long to) {
    beginUpdates();
    pending_.movedSections.emplace_back(from, to);
    record(UITableViewUpdate::Kind::MoveSection, {}, {from, to}, UITableViewRowAnimation::Automatic);
    endUpdates();
}

void UITableView::applyBatch(const Batch& b) {
    auto source = dataSource();
    // Without a data source the batch is dropped and the counts stay as they were.
    if (!source) return;
    // old is the count cache from before the batch, which is what beginUpdates fixed.
    const std::vector<long> old = rowCounts_;
    const long oldSections = static_cast<long>(old.size());
    auto oldRows = [&](long s) { return old[static_cast<std::size_t>(s)]; };

    // What is deleted, reloaded or moved away must exist before the update.
    std::set<long> leavingSections = b.deletedSections;
    leavingSections.insert(b.reloadedSections.begin(), b.reloadedSections.end());
    for (const auto& [from, to] : b.movedSections) leavingSections.insert(from);
    for (long s : leavingSections) {
        if (s < 0 || s >= oldSections) {
            // The message says delete for reloaded and moved-away sections as well.
            inconsistency("Invalid update: attempt to delete section " + str(s) + ", but there are only " + str(oldSections) +
                          " sections before the update");
        }
    }
    std::set<NSIndexPath> leavingRows = b.deletedRows;
    leavingRows.insert(b.reloadedRows.begin(), b.reloadedRows.end());
    // Rows that are reloaded or moved away must also exist in the old counts.
    for (const auto& [from, to] : b.movedRows) leavingRows.insert(from);
    for (const auto& ip : leavingRows) {
        if (ip.section() < 0 || ip.section() >= oldSections) {
            inconsistency("Invalid update: attempt to delete row " + str(ip.row()) + " from section " + str(ip.section()) +
                          ", but there are only " + str(oldSections) + " sections before the update");
        }
        if (ip.row() < 0 || ip.row() >= oldRows(ip.section())) {
            inconsistency("Invalid update: attempt to delete row " + str(ip.row()) + " from section " + str(ip.section()) +
                          " which only contains " + str(oldRows(ip.section())) + " rows before the update");
        }
    }

    // The counts after the update, as the data source now gives them.
    const long newSections = std::max(0L, source->numberOfSectionsInTableView(*this));
    // Reloads and moves leave the count unchanged. With 5 old sections, deleting {1} and inserting
    // {0, 3} expects 6.
    const long expectedSections = oldSections - static_cast<long>(b.deletedSections.size()) +
                                  static_cast<long>(b.insertedSections.size());
    if (newSections != expectedSections) {
        inconsistency("Invalid update: invalid number of sections. The number of sections contained in the table view after "
                      "the update (" + str(newSections) + ") must be equal to the number of sections contained in the table "
                      "view before the update (" + str(oldSections) + "), plus or minus the number of sections inserted or "
                      "deleted (" + str(static_cast<long>(b.insertedSections.size())) + " inserted, " +
                      str(static_cast<long>(b.deletedSections.size())) + " deleted).");
    }
    std::vector<long> now;
    // Row counts are read only once the section count has passed the check.
    for (long s = 0; s < newSections; ++s) now.push_back(std::max(0L, source->tableViewNumberOfRowsInSection(*this, s)));

    // Which old section each new one continues.
    std::vector<long> newToOld(static_cast<std::size_t>(newSections), -1);
    // taken marks the new slots claimed by inserted or moved-in sections. A -1 left in newToOld
    // means the new section has no old section behind it.
    std::vector<bool> taken(static_cast<std::size_t>(newSections), false);
    for (long s : b.insertedSections) {
        if (s < 0 || s >= newSections) {
            inconsistency("Invalid update: attempt to insert section " + str(s) + " but there are only " + str(newSections) +
                          " sections after the update");
        }
        taken[static_cast<std::size_t>(s)] = true;
    }
    std::set<long> movedFrom;
    for (const auto& [from, to] : b.movedSections) {
        if (to < 0 || to >= newSections) {
            inconsistency("Invalid update: attempt to move section " + str(from) + " to section " + str(to) +
                          ", but there are only " + str(newSections) + " sections after the update");
        }
        newToOld[static_cast<std::size_t>(to)] = from;
        taken[static_cast<std::size_t>(to)] = true;
        movedFrom.insert(from);
    }
    // The remaining old sections fill the free slots in order. With 4 sections, deleting {1} and
    // inserting {0}, old 0 goes to 1, old 2 to 2 and old 3 to 3.
    long t = 0;
    for (long s = 0; s < oldSections; ++s) {
        if (b.deletedSections.count(s) || movedFrom.count(s)) continue;
        while (t < newSections && taken[static_cast<std::size_t>(t)]) ++t;
        if (t >= newSections) break;
        newToOld[static_cast<std::size_t>(t)] = s;
        taken[static_cast<std::size_t>(t)] = true;
        ++t;
    }

    // Each section that carries on must add up.
    for (long ns = 0; ns < newSections; ++ns) {
        const long os = newToOld[static_cast<std::size_t>(ns)];
        // Inserted sections, reloaded sections and sections with no old counterpart skip the
        // check, because all their rows count as new.
        if (os < 0 || b.insertedSections.count(ns) || b.reloadedSections.count(os)) continue;
        long deleted = 0, inserted = 0, movedIn = 0, movedOut = 0;
        // Deletions and moves out are counted against the old section number, and insertions and
        // moves in against the new one.
        for (const auto& ip : b.deletedRows) deleted += ip.section() == os;
        for (const auto& ip : b.insertedRows) inserted += ip.section() == ns;
        for (const auto& [from, to] : b.movedRows) {
            movedOut += from.section() == os;
            movedIn += to.section() == ns;
        }
        // Example: 5 old rows, 1 deleted, 2 inserted, 1 moved out and none moved in must leave 5
        // rows.
        const long expected = oldRows(os) - deleted + inserted - movedOut + movedIn;
        const long actual = now[static_cast<std::size_t>(ns)];
        if (actual != expected) {
            inconsistency("Invalid update: invalid number of rows in section " + str(ns) +
                          ". The number of rows contained in an existing section after the update (" + str(actual) +
                          ") must be equal to the number of rows contained in that section before the update (" +
                          str(oldRows(os)) + "), plus or minus the number of rows inserted or deleted from that section (" +
                          str(inserted) + " inserted, " + str(deleted) + " deleted) and plus or minus the number of rows "
                          "moved into or out of that section (" + str(movedIn) + " moved in, " + str(movedOut) + " moved out).");
        }
    }
    // Both inserted rows and move destinations must fit within the new counts.
    std::set<NSIndexPath> arrivingRows = b.insertedRows;
    for (const auto& [from, to] : b.movedRows) arrivingRows.insert(to);
    for (const auto& ip : arrivingRows) {
        if (ip.section() < 0 || ip.section() >= newSections || ip.row() < 0 || ip.row() >= now[static_cast<std::size_t>(ip.section())]) {
            inconsistency("Invalid update: attempt to insert row " + str(ip.row()) + " into section " + str(ip.section()) +
                          ", but there are only " +
                          str(ip.section() >= 0 && ip.section() < newSections ? now[static_cast<std::size_t>(ip.section())] : 0) +
                          " rows in section " + str(ip.section()) + " after the update");
        }
    }

    // Where each surviving row goes: inserted and moved rows take their places, the others fill
    // the remaining places in their old order.
    std::map<NSIndexPath, NSIndexPath> rowMap;
    std::set<NSIndexPath> movedRowsFrom;
    for (const auto& [from, to] : b.movedRows) {
        movedRowsFrom.insert(from);
        // A moved row whose old section is deleted gets no mapping, so its cell is recycled.
        if (!b.deletedSections.count(from.section())) rowMap[from] = to;
    }
    for (long ns = 0; ns < newSections; ++ns) {
        const long os = newToOld[static_cast<std::size_t>(ns)];
        // Inserted and reloaded sections map no rows, so all their old cells are recycled.
        if (os < 0 || b.insertedSections.count(ns) || b.reloadedSections.count(os)) continue;
        const long count = now[static_cast<std::size_t>(ns)];
        std::vector<bool> slotTaken(static_cast<std::size_t>(count), false);
        for (const auto& ip : arrivingRows) {
            if (ip.section() == ns) slotTaken[static_cast<std::size_t>(ip.row())] = true;
        }
        long slot = 0;
        // Example: old rows A, B, C and D, with B deleted and a row inserted at 0, in a section
        // that now has 4 rows. Slot 0 is taken, so A goes to 1, C to 2 and D to 3.
        for (long r = 0; r < oldRows(os); ++r) {
            const auto ip = NSIndexPath::indexPathForRowInSection(r, os);
            if (b.deletedRows.count(ip) || movedRowsFrom.count(ip)) continue;
            while (slot < count && slotTaken[static_cast<std::size_t>(slot)]) ++slot;
            if (slot >= count) break;
            // A reloaded row claims its slot but gets no mapping, so its cell is dropped and the
            // data source is asked for the row again.
            if (!b.reloadedRows.count(ip)) rowMap[ip] = NSIndexPath::indexPathForRowInSection(slot, ns);
            slotTaken[static_cast<std::size_t>(slot)] = true;
            ++slot;
        }
    }

    // The new counts become the cache directly, without asking the source again.
    rowCounts_ = now;
    haveCounts_ = true;
    // Paths missing from rowMap lose their cell, their selection and any delete confirmation.
    applyRowMapping([&](const NSIndexPath& ip) -> std::optional<NSIndexPath> {
        auto it = rowMap.find(ip);
        if (it == rowMap.end()) return std::nullopt;
        return it->second;
    });
    invalidateGeometry();
}

void UITableView::applyRowMapping(const std::function<std::optional<NSIndexPath>(const NSIndexPath&)>& map) {
    std::map<NSIndexPath, std::shared_ptr<UITableViewCell>> cells;
    auto d = delegate();
    for (auto& [ip, cell] : visibleCells_) {
        // Cells without a new path go back to their pools with didEndDisplaying. Selections
        // without a new path are dropped.
        if (auto moved = map(ip)) {
            cells[*moved] = cell;
        } else {
            enqueueCell(cell);
            if (d) d->tableViewDidEndDisplayingCellForRowAtIndexPath(*this, *cell, ip);
        }
    }
    visibleCells_ = std::move(cells);
    std::vector<NSIndexPath> selected;
    for (const auto& ip : selected_) {
        if (auto moved = map(ip)) selected.push_back(*moved);
    }
    selected_ = std::move(selected);
    // A swiped row without a new path is cleared without any didEndEditing call.
    if (swipedRow_) swipedRow_ = map(*swipedRow_);
}

// ---------------------------------------------------------------------------------------------
// Selection

std::optional<NSIndexPath> UITableView::indexPathForSelectedRow() const {
    // The first entry is the earliest selection still held, because remapping keeps the list's
    // order.
    if (selected_.empty()) return std::nullopt;
    return selected_.front();
}

void UITableView::setRowSelected(const NSIndexPath& ip, bool selected, bool animated) {
    auto it = std::find(selected_.begin(), selected_.end(), ip);
    // Keeps selected_ free of duplicates. Validity is not checked and the delegate is not told.
    if (selected && it == selected_.end()) selected_.push_back(ip);
    if (!selected && it != selected_.end()) selected_.erase(it);
    // Only a cell that is currently placed is updated. A row placed later gets its state from
    // configureCell.
    if (auto c = visibleCells_.find(ip); c != visibleCells_.end()) c->second->setSelectedAnimated(selected, animated);
}

void UITableView::selectRowAtIndexPathAnimatedScrollPosition(const std::optional<NSIndexPath>& ip, bool animated,
                                                             UITableViewScrollPosition position) {
    const bool multiple = editing_ ? allowsMultipleSelectionDuringEditing_ : allowsMultipleSelection_;
    // An empty path, or single-selection mode, clears the other rows first, so passing nullopt
    // deselects everything.
    if (!ip || !multiple) {
        auto previous = selected_;
        for (const auto& p : previous) {
            if (!ip || p != *ip) setRowSelected(p, false, animated);
        }
    }
    // An invalid path stops after the clearing.
    if (!ip || !isValid(*ip)) return;
    setRowSelected(*ip, true, animated);
    // Selecting from code makes no delegate calls, unlike a user tap.
    if (position != UITableViewScrollPosition::None) scrollToRowAtIndexPathAtScrollPositionAnimated(*ip, position, animated);
}

void UITableView::deselectRowAtIndexPathAnimated(const NSIndexPath& ip, bool animated) { setRowSelected(ip, false, animated); }

bool UITableView::userSelectRowAtIndexPath(const NSIndexPath& ip) {
    if (!isValid(ip)) return false;
    // Keeps the table alive if a delegate callback releases it. This requires the table to be
    // owned by a shared_ptr.
    auto keep = shared_from_this();
    if (swipedRow_) {
        // A tap while a delete button shows only hides it.
        userCancelDeletion();
        return false;
    }
    // Either flag of the current mode allows taps.
    const bool allowed = editing_ ? (allowsSelectionDuringEditing_ || allowsMultipleSelectionDuringEditing_)
                                  : (allowsSelection_ || allowsMultipleSelection_);
    if (!allowed) return false;
    const bool multiple = editing_ ? allowsMultipleSelectionDuringEditing_ : allowsMultipleSelection_;
    auto d = delegate();
    if (d && !d->tableViewShouldHighlightRowAtIndexPath(*this, ip)) return false;
    const bool isSelected = std::find(selected_.begin(), selected_.end(), ip) != selected_.end();
    // In multiple mode a tap on a selected row deselects it, or deselects whichever row
    // willDeselect redirects to.
    if (multiple && isSelected) {
        auto target = d ? d->tableViewWillDeselectRowAtIndexPath(*this, ip) : std::optional<NSIndexPath>(ip);
        if (!target) return false;
        setRowSelected(*target, false, false);
        if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *target);
        return true;
    }
    auto target = d ? d->tableViewWillSelectRowAtIndexPath(*this, ip) : std::optional<NSIndexPath>(ip);
    if (!target || !isValid(*target)) return false;
    // In single mode each other selected row goes through willDeselect, and a nullopt from it
    // leaves that row selected.
    if (!multiple) {
        auto previous = selected_;
        for (const auto& p : previous) {
            if (p == *target) continue;
            auto gone = d ? d->tableViewWillDeselectRowAtIndexPath(*this, p) : std::optional<NSIndexPath>(p);
            if (!gone) continue;
            setRowSelected(*gone, false, false);
            if (d) d->tableViewDidDeselectRowAtIndexPath(*this, *gone);
        }
    }
    // User taps always select without animation.
    setRowSelected(*target, true, false);
    if (d) d->tableViewDidSelectRowAtIndexPath(*this, *target);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Editing

void UITableView::setEditingAnimated(bool editing, bool animated) {
    // Any swipe confirmation ends first, so the delegate hears didEndEditing before the mode
    // changes.
    endSwipeDeletion();
    editing_ = editing;
    auto previous = selected_;
    // The selection is cleared on every call, even when the mode does not change.
    for (const auto& ip : previous) setRowSelected(ip, false, animated);
    for (auto& [ip, cell] : visibleCells_) {
        configureCell(*cell, ip);
        auto source = dataSource();
        // configureCell sets the editing state without animation. This call sets it again with the
        // caller's animation flag.
        cell->setEditingAnimated(editing && source && source->tableViewCanEditRowAtIndexPath(*this, ip), animated);
    }
    setNeedsLayout();
}

bool UITableView::userSwipeToDeleteRowAtIndexPath(const NSIndexPath& ip) {
    // Swipes are only allowed outside editing mode, on rows the source can edit and whose style is
    // Delete.
    if (editing_ || !isValid(ip)) return false;
    auto source = dataSource();
    auto d = delegate();
    if (!source || !source->tableViewCanEditRowAtIndexPath(*this, ip)) return false;
    const auto style = d ? d->tableViewEditingStyleForRowAtIndexPath(*this, ip) : UITableViewCellEditingStyle::Delete;
    if (style != UITableViewCellEditingStyle::Delete) return false;
    // A previous swiped row ends with didEndEditing before the new one begins.
    endSwipeDeletion();
    swipedRow_ = ip;
    if (d) d->tableViewWillBeginEditingRowAtIndexPath(*this, ip);
    // If the row is off screen, configureCell shows the button later, once the row is placed,
    // because swipedRow_ is already set.
    if (auto cell = cellForRowAtIndexPath(ip)) cell->setShowingDeleteConfirmation(true);
    return true;
}

bool UITableView::userConfirmDeletion() {
    if (!swipedRow_) return false;
    auto keep = shared_from_this();
    const NSIndexPath ip = *swipedRow_;
    auto source = dataSource();
    // The swipe state ends before the commit, so the source can change rows freely inside it. The
    // table removes nothing itself.
    endSwipeDeletion();
    if (source) source->tableViewCommitEditingStyleForRowAtIndexPath(*this, UITableViewCellEditingStyle::Delete, ip);
    return true;
}

void UITableView::userCancelDeletion() { endSwipeDeletion(); }

void UITableView::endSwipeDeletion() {
    if (!swipedRow_) return;
    const NSIndexPath ip = *swipedRow_;
    // Cleared before any callback, so re-entrant calls see no swipe in progress.
    swipedRow_.reset();
    if (auto c = visibleCells_.find(ip); c != visibleCells_.end()) c->second->setShowingDeleteConfirmation(false);
    if (auto d = delegate()) d->tableViewDidEndEditingRowAtIndexPath(*this, ip);
}

bool UITableView::userMoveRowAtIndexPathToIndexPath(const NSIndexPath& from, const NSIndexPath& proposed) {
    auto source = dataSource();
    if (!editing_ || !source || !isValid(from) || !source->tableViewCanMoveRowAtIndexPath(*this, from)) return false;
    auto keep = shared_from_this();
    auto d = delegate();
    const NSIndexPath to = d ? d->tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(*this, from, proposed)
                             : proposed;
    // The delegate's target is checked against the cached counts.
    if (to.section() < 0 || to.section() >= numberOfSections()) return false;
    // Within the same section the moving row is not counted, so 5 rows allow targets 0 to 4. A
    // section of 3 rows elsewhere allows 0 to 3, which includes appending.
    const long limit = numberOfRowsInSection(to.section()) - (to.section() == from.section() ? 1 : 0);
    if (to.row() < 0 || to.row() > limit) return false;
    // Moving a row onto itself changes nothing in the table, but the source is still told.
    if (to != from) {
        // The table moves the row itself; the data source then hears of it.
        rowCounts_[static_cast<std::size_t>(from.section())] -= 1;
        // The counts are adjusted in place, and the source is not asked again.
        rowCounts_[static_cast<std::size_t>(to.section())] += 1;
        // Example: moving section 0's row 1 to row 3 maps rows 2 and 3 to 1 and 2, and leaves row
        // 4 at 4.
        applyRowMapping([&](const NSIndexPath& ip) -> std::optional<NSIndexPath> {
            if (ip == from) return to;
            long row = ip.row();
            if (ip.section() == from.section() && row > from.row()) --row;
            if (ip.section() == to.section() && row >= to.row()) ++row;
            return NSIndexPath::indexPathForRowInSection(row, ip.section());
        });
        invalidateGeometry();
    }
    // The source hears of the move only after the table has already changed.
    source->tableViewMoveRowAtIndexPathToIndexPath(*this, from, to);
    return true;
}
