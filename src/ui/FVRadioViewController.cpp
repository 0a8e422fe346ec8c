/*
 * A plain table built in loadView is this controller's view, and a private RadioTableSource serves
 * it as both data source and delegate. The source reads the controller's titles, subtitles and
 * values by row index and passes a tapped row's value to the weakly held delegate. The constructor
 * checks the list lengths before any row is shown, so every row lookup stays in range. The
 * destructor detaches the source from the table.
 */
#include "ui/FVRadioViewController.h"

#include "Foundation/NSException.h"
#include "UIKit/UIScreen.h"

class FVRadioViewController::RadioTableSource : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit RadioTableSource(FVRadioViewController& owner) : owner_(owner) {}

    long tableViewNumberOfRowsInSection(UITableView&, long) override { return static_cast<long>(owner_.titles_.size()); }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override {
        // A new cell is made in Value1 style, so the subtitle shows as the detail text on the
        // right.
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "Cell");
        const auto row = static_cast<std::size_t>(indexPath.row());
        cell->textLabel()->setText(owner_.titles_.at(row));
        cell->detailTextLabel()->setText(owner_.subtitles_.empty() ? std::string() : owner_.subtitles_.at(row));
        cell->setAccessoryType(UITableViewCellAccessoryType::None);
        return cell;
    }
    bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) override { return false; }
    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
        // Keeps the controller alive while the delegate runs, in case the delegate releases it.
        // The controller must already be owned by a shared_ptr, or shared_from_this throws.
        auto keep = owner_.shared_from_this();
        if (auto delegate = owner_.delegate())
            delegate->radioViewControllerDidSelectValue(owner_, owner_.values_.at(static_cast<std::size_t>(indexPath.row())));
    }

private:
    // The controller owns this object and outlives it.
    FVRadioViewController& owner_;
};

FVRadioViewController::FVRadioViewController(std::vector<std::string> titles, std::vector<std::string> subtitles,
                                             std::vector<Value> values)
    : titles_(std::move(titles)), subtitles_(std::move(subtitles)), values_(std::move(values)),
      source_(std::make_shared<RadioTableSource>(*this)) {
    if (titles_.size() != values_.size())
        NSException::raise(std::string(NSInternalInconsistencyException), "Same number of values and titles required.");
    if (!subtitles_.empty() && subtitles_.size() != titles_.size())
        NSException::raise(std::string(NSInternalInconsistencyException),
                           "No subtitles must be provided or as many as titles");
}

FVRadioViewController::~FVRadioViewController() {
    if (tableView_) {
        // Clears the table's links to the source, so a table that outlives the controller stops
        // calling a source whose owner_ refers to a destroyed controller.
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
}

std::shared_ptr<FVRadioViewController> FVRadioViewController::initWithTitlesSubtitlesValues(
    std::vector<std::string> titles, std::vector<std::string> subtitles, std::vector<Value> values) {
    return std::make_shared<FVRadioViewController>(std::move(titles), std::move(subtitles), std::move(values));
}

std::shared_ptr<UITableView> FVRadioViewController::tableView() {
    // Touching view() loads the view when needed, so loadView has set tableView_ before it is
    // returned.
    view();
    return tableView_;
}

void FVRadioViewController::loadView() {
    tableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), UITableViewStyle::Plain);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(source_);
    tableView_->setDelegate(source_);
    setView(tableView_);
}
