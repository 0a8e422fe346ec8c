/*
 * Builds and drives the choice list of a radio row. Opening the row rebuilds a sub-form with one
 * section that holds one item row per item, and each item row keeps a weak link back to the radio
 * and its own index. Tapping an item calls choose, which stores the index, reloads the list so the
 * check mark moves, runs onSelected and leaves the list. fetchValueIntoObject writes either the
 * chosen item's value or, when no values are set, the bare index.
 */
#include "Forms/FormRadioElement.h"

#include "Forms/FormViewController.h"
#include "UIKit/UITableView.h"

namespace {

// One item of the choice list.
class FormRadioItemElement : public FormLabelElement {
public:
    // The link back is weak because the radio owns its sections and they own these items, so a
    // strong link would form a cycle.
    FormRadioItemElement(std::weak_ptr<FormRadioElement> radio, long index, std::string title)
        : radio_(std::move(radio)), index_(index) {
        setTitle(std::move(title));
    }
    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override {
        auto cell = FormLabelElement::cellForTableViewController(controller, table);
        auto radio = radio_.lock();
        // The check mark is decided each time the cell is made, so reloading the table after
        // choose moves it. When the radio is gone, no row is marked.
        cell->setAccessoryType(radio && radio->selected() == index_ ? UITableViewCellAccessoryType::Checkmark
                                                                    : UITableViewCellAccessoryType::None);
        cell->setSelectionStyle(UITableViewCellSelectionStyle::Default);
        return cell;
    }
    void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) override {
        table.deselectRowAtIndexPathAnimated(indexPath, true);
        // choose reloads and leaves the list. If the radio is already gone, the tap only deselects
        // the row.
        if (auto radio = radio_.lock()) radio->choose(index_, &controller);
    }

private:
    std::weak_ptr<FormRadioElement> radio_;
    long index_;
};

}  // namespace

FormRadioElement::FormRadioElement(std::vector<std::string> items, long selected, std::string title)
    : FormRootElement(std::move(title)), items_(std::move(items)), selected_(selected) {}

Value FormRadioElement::selectedValue() const {
    // values_ may be shorter than items_ or empty, and any index outside it gives a null Value.
    // For example, selected 2 with two values gives null.
    if (selected_ < 0 || selected_ >= static_cast<long>(values_.size())) return Value();
    return values_[static_cast<std::size_t>(selected_)];
}

std::string FormRadioElement::selectedItem() const {
    if (selected_ < 0 || selected_ >= static_cast<long>(items_.size())) return "";
    return items_[static_cast<std::size_t>(selected_)];
}

std::shared_ptr<UITableViewCell> FormRadioElement::cellForTableViewController(FormViewController& controller,
                                                                              UITableView& table) {
    auto cell = FormRootElement::cellForTableViewController(controller, table);
    cell->detailTextLabel()->setText(selectedItem());
    return cell;
}

void FormRadioElement::buildChoiceList() {
    while (!sections().empty()) removeSection(sections().front());
    auto section = std::make_shared<FormSection>();
    section->setFooter(footerForChoices_);
    addSection(section);
    // shared_from_this requires the radio to be held by a shared_ptr when the row is selected.
    auto self = std::static_pointer_cast<FormRadioElement>(shared_from_this());
    for (std::size_t i = 0; i < items_.size(); ++i)
        section->addElement(std::make_shared<FormRadioItemElement>(self, static_cast<long>(i), items_[i]));
}

void FormRadioElement::selectedInController(FormViewController& controller, UITableView& table,
                                            const NSIndexPath& indexPath) {
    // The action is for a choice, not for opening the list.
    table.deselectRowAtIndexPathAnimated(indexPath, true);
    // The list is built before the screen is made, so the screen's first load finds the items.
    // Unlike a plain root, onSelected is not run here; it runs on a choice.
    buildChoiceList();
    controller.displayViewControllerForRoot(std::static_pointer_cast<FormRootElement>(shared_from_this()));
}

void FormRadioElement::choose(long index, FormViewController* list) {
    // For an out-of-range index nothing changes, no action runs and the list stays open.
    if (index < 0 || index >= static_cast<long>(items_.size())) return;
    // Keeps the radio alive through the steps below in case the action or leaving the list drops
    // its last other owner.
    auto keep = shared_from_this();
    selected_ = index;
    // The reload is skipped when the list's view was never loaded, because tableView() would load
    // it.
    if (list && list->isViewLoaded()) list->tableView()->reloadData();
    if (onSelected()) onSelected()(*this);
    // With a null list, as from tests or the console, choose only stores the index and runs the
    // action.
    if (list) list->popToPreviousRootElement();
}

void FormRadioElement::fetchValueIntoObject(Value::Dictionary& object) const {
    if (key().empty()) return;
    // Without values, the key gets the index itself, which is -1 when nothing is chosen. With
    // values, it gets selectedValue, which is null when the index is out of range.
    object[key()] = values_.empty() ? Value(selected_) : selectedValue();
}
