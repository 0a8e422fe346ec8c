/*
 * Keeps a multi-wheel choice: components, each a list of row titles, and one selected row per
 * component. Selecting the row pushes a picker screen that is the wheel's delegate and data
 * source, reads titles from the element and sends each pick back through pickRowInComponent, which
 * checks ranges, stores the row and runs onValueChanged. The value shown and collected is the
 * selected titles joined by spaces.
 */
#include "Forms/FormPickerElement.h"

#include "Forms/FormViewController.h"
#include "UIKit/UITableView.h"

FormPickerElement::FormPickerElement(std::string title, std::vector<std::vector<std::string>> components)
    : components_(std::move(components)), selectedRows_(components_.size(), 0) {
    setTitle(std::move(title));
    setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
}

void FormPickerElement::setSelectedRows(std::vector<long> rows) {
    // Pads with 0 or cuts to one entry per component, then resets out-of-range rows to 0: with
    // components of 3 and 2 rows, {5} becomes {0, 0} and {1, 1, 4} becomes {1, 1}.
    rows.resize(components_.size(), 0);
    for (std::size_t c = 0; c < rows.size(); ++c) {
        const long count = static_cast<long>(components_[c].size());
        if (rows[c] < 0 || rows[c] >= count) rows[c] = 0;
    }
    selectedRows_ = std::move(rows);
}

std::string FormPickerElement::displayValue() const {
    std::string text;
    for (std::size_t c = 0; c < components_.size(); ++c) {
        const long row = selectedRows_[c];
        // Skips a component whose selected row has no title, such as an empty one, so no stray
        // space is added.
        if (row < 0 || row >= static_cast<long>(components_[c].size())) continue;
        if (!text.empty()) text += ' ';
        // With components {1, 2} and {kg, lb} and rows {1, 0}, the text is 2 kg.
        text += components_[c][static_cast<std::size_t>(row)];
    }
    return text;
}

void FormPickerElement::pickRowInComponent(long row, long component) {
    if (component < 0 || component >= static_cast<long>(components_.size())) return;
    if (row < 0 || row >= static_cast<long>(components_[static_cast<std::size_t>(component)].size())) return;
    // Keeps the element alive while the action runs.
    auto keep = shared_from_this();
    selectedRows_[static_cast<std::size_t>(component)] = row;
    if (onValueChanged_) onValueChanged_(*this);
}

void FormPickerElement::selectedInController(FormViewController& controller, UITableView& table,
                                             const NSIndexPath& indexPath) {
    table.deselectRowAtIndexPathAnimated(indexPath, true);
    auto picker = std::make_shared<FormPickerViewController>(
        std::static_pointer_cast<FormPickerElement>(shared_from_this()));
    picker->setTitle(title());
    controller.displayViewController(picker);
    if (onSelected()) onSelected()(*this);
}

void FormPickerElement::fetchValueIntoObject(Value::Dictionary& object) const {
    // Collects the joined titles, not the row indices.
    if (!key().empty()) object[key()] = Value(displayValue());
}

FormPickerViewController::FormPickerViewController(std::shared_ptr<FormPickerElement> element)
    : element_(std::move(element)) {}

void FormPickerViewController::loadView() {
    UIViewController::loadView();
    view()->setBackgroundColor(UIColor::whiteColor());
    picker_ = std::make_shared<UIPickerView>();
    const CGRect b = view()->bounds();
    picker_->setFrame(CGRectMake(0, b.size.height - UIPickerView::kSize.height, b.size.width, UIPickerView::kSize.height));
    picker_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    // The screen is its own delegate and data source, so it must be owned by a shared_ptr, as
    // selectedInController makes it.
    auto self = std::dynamic_pointer_cast<FormPickerViewController>(shared_from_this());
    picker_->setDelegate(std::static_pointer_cast<UIPickerViewDelegate>(self));
    picker_->setDataSource(std::static_pointer_cast<UIPickerViewDataSource>(self));
    const auto& rows = element_->selectedRows();
    // Shows the element's current rows without animation before the wheels appear.
    for (std::size_t c = 0; c < rows.size(); ++c) picker_->selectRowInComponentAnimated(rows[c], static_cast<long>(c), false);
    view()->addSubview(picker_);
}

long FormPickerViewController::numberOfComponentsInPickerView(UIPickerView&) {
    return static_cast<long>(element_->components().size());
}

long FormPickerViewController::pickerViewNumberOfRowsInComponent(UIPickerView&, long component) {
    const auto& components = element_->components();
    if (component < 0 || component >= static_cast<long>(components.size())) return 0;
    return static_cast<long>(components[static_cast<std::size_t>(component)].size());
}

std::string FormPickerViewController::pickerViewTitleForRowForComponent(UIPickerView&, long row, long component) {
    // A bad component yields 0 rows, so this check rejects it too and returns an empty title.
    if (row < 0 || row >= pickerViewNumberOfRowsInComponent(*picker_, component)) return "";
    return element_->components()[static_cast<std::size_t>(component)][static_cast<std::size_t>(row)];
}

void FormPickerViewController::pickerViewDidSelectRowInComponent(UIPickerView&, long row, long component) {
    // The element validates the row and component itself.
    element_->pickRowInComponent(row, component);
}
