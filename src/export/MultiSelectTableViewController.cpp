/*
 * Shows a table of text choices whose check marks mirror a set of chosen texts that the caller
 * shares with this list. A private ListTableSource serves as the table's data source and delegate:
 * it reads the controller's choices, titles and set, and it sends taps back to didSelectRow.
 * loadView builds the grouped table and installs that one source object in both roles.
 * didSelectRow edits the shared set in place, reloads every row and then calls
 * selectedChoicesUpdated. done and cancel report to the weak delegate, and the destructor unhooks
 * the source from the table.
 */
#include "export/MultiSelectTableViewController.h"

#include "UIKit/UIScreen.h"
#include "store/ChoiceCodec.h"

class MultiSelectTableViewController::ListTableSource : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit ListTableSource(MultiSelectTableViewController& owner) : owner_(owner) {}

    // The row count is the number of choice texts, so titles never add or remove rows.
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return static_cast<long>(owner_.possibleChoices_.size()); }

    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
        cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
        const auto row = static_cast<std::size_t>(indexPath.row());
        // A row past the end of the choices gets a blank cell instead of an out-of-range read.
        // This can happen when setPossibleChoices shortens the list, because it does not reload
        // the table.
        if (row >= owner_.possibleChoices_.size()) return cell;
        const std::string& choice = owner_.possibleChoices_[row];
        // Titles are optional and may be shorter than the choices. For example, with 3 choices and
        // 2 titles, row 2 shows its choice text.
        const bool titled = owner_.titles_ && row < owner_.titles_->size();
        cell->textLabel()->setText(titled ? (*owner_.titles_)[row] : choice);
        // The mark depends on whether the exact choice text is in the set, never on the title
        // shown.
        cell->setAccessoryType(owner_.selectedChoices_->count(choice) ? UITableViewCellAccessoryType::Checkmark
                                                                     : UITableViewCellAccessoryType::None);
        return cell;
    }

    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override { owner_.didSelectRow(indexPath.row()); }

private:
    // The list owns this object and outlives it.
    MultiSelectTableViewController& owner_;
};

MultiSelectTableViewController::MultiSelectTableViewController()
    : MultiSelectTableViewController({}, std::nullopt, nullptr) {}

MultiSelectTableViewController::MultiSelectTableViewController(std::vector<std::string> possibleChoices,
                                                               std::optional<std::vector<std::string>> titles,
                                                               std::shared_ptr<ChoiceSet> selected)
    : possibleChoices_(std::move(possibleChoices)),
      titles_(std::move(titles)),
      selectedChoices_(selected ? std::move(selected) : std::make_shared<ChoiceSet>()),
      source_(std::make_shared<ListTableSource>(*this)) {}

MultiSelectTableViewController::~MultiSelectTableViewController() {
    // The table may be held elsewhere. Clearing both roles stops it from calling a source whose
    // owner is being destroyed.
    if (tableView_) {
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
}

std::shared_ptr<MultiSelectTableViewController> MultiSelectTableViewController::initWithPossibleChoicesAndSelected(
    std::vector<std::string> possibleChoices, std::shared_ptr<ChoiceSet> selected) {
    return std::make_shared<MultiSelectTableViewController>(std::move(possibleChoices), std::nullopt, std::move(selected));
}

std::shared_ptr<MultiSelectTableViewController> MultiSelectTableViewController::initWithPossibleChoicesAndTitlesAndSelected(
    std::vector<std::string> possibleChoices, std::vector<std::string> titles, std::shared_ptr<ChoiceSet> selected) {
    return std::make_shared<MultiSelectTableViewController>(std::move(possibleChoices), std::move(titles), std::move(selected));
}

std::string MultiSelectTableViewController::stringFromChoices(const std::optional<std::set<std::string>>& choices) {
    return ChoiceCodec::stringFromChoices(choices);
}

std::set<std::string> MultiSelectTableViewController::choicesFromString(const std::optional<std::string>& text) {
    return ChoiceCodec::choicesFromString(text);
}

void MultiSelectTableViewController::setSelectedChoices(std::shared_ptr<ChoiceSet> selected) {
    selectedChoices_ = selected ? std::move(selected) : std::make_shared<ChoiceSet>();
    // Reloading updates every row's mark to match the new set. If the view was never loaded, this
    // step is skipped.
    if (tableView_) tableView_->reloadData();
}

std::shared_ptr<UITableView> MultiSelectTableViewController::tableView() {
    // Calling view() runs loadView when the view isn't loaded yet, so tableView_ is set before it
    // is returned.
    view();
    return tableView_;
}

void MultiSelectTableViewController::loadView() {
    // The table starts at the main screen's bounds and then follows its superview through the
    // flexible width and height.
    tableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), UITableViewStyle::Grouped);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(source_);
    tableView_->setDelegate(source_);
    setView(tableView_);
}

void MultiSelectTableViewController::didSelectRow(long row) {
    // Rows outside the choice list are ignored, including negative ones.
    if (row < 0 || row >= static_cast<long>(possibleChoices_.size())) return;
    // This keeps the controller alive while the hook and the reload run. shared_from_this needs
    // the controller to be owned by a shared_ptr, as the init factories arrange.
    auto keep = shared_from_this();
    const std::string choice = possibleChoices_[static_cast<std::size_t>(row)];
    const bool chosen = selectedChoices_->count(choice) > 0;
    // In single-choice mode the one choice cannot be taken back by tapping it.
    if (exclusiveSelection_ && chosen) return;
    // Example in exclusive mode: {A} is chosen and B is tapped. chosen is false, the clear leaves
    // {}, and the insert gives {B}. Tapping A again returns early, as noted above.
    if (exclusiveSelection_) selectedChoices_->clear();
    // In several-choice mode a tap toggles the choice: with {A,B} chosen, tapping A leaves {B}.
    if (chosen) {
        selectedChoices_->erase(choice);
    } else {
        selectedChoices_->insert(choice);
    }
    // Every row's mark follows the set (single choice takes the mark off the others).
    if (tableView_) tableView_->reloadData();
    selectedChoicesUpdated();
}

void MultiSelectTableViewController::done() {
    auto keep = shared_from_this();
    // The delegate is held weakly; if it is gone, nothing happens. It receives the shared set
    // itself, which already holds every tap.
    if (auto d = delegate()) d->multiSelectTableViewControllerDidFinishSelectChoices(*this, *selectedChoices_);
}

void MultiSelectTableViewController::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate()) d->multiSelectTableViewControllerDidCancel(*this);
}
