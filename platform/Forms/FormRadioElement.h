#pragma once
// A single choice among items: the row shows its title and the chosen item; selecting it opens a
// list of the items (a sub-form) with a check mark on the chosen one. Choosing an item marks it,
// sets the selected index, runs the element's action (onSelected) and returns to the form.

#include <optional>
#include <string>
#include <vector>

#include "Forms/FormRootElement.h"

class FormRadioElement : public FormRootElement {
public:
    FormRadioElement() = default;
    FormRadioElement(std::vector<std::string> items, long selected, std::string title);

    const std::vector<std::string>& items() const { return items_; }
    void setItems(std::vector<std::string> items) { items_ = std::move(items); }
    // The value of each item, in item order (may be empty: then items have no values).
    const std::vector<Value>& values() const { return values_; }
    void setValues(std::vector<Value> values) { values_ = std::move(values); }
    // -1: nothing chosen.
    long selected() const { return selected_; }
    void setSelected(long index) { selected_ = index; }
    // The chosen item's value; null when nothing is chosen or it has no value.
    Value selectedValue() const;
    // The chosen item's text; empty when nothing is chosen.
    std::string selectedItem() const;
    // The text under the list of items (none by default).
    const std::string& footerForChoices() const { return footerForChoices_; }
    void setFooterForChoices(std::string footer) { footerForChoices_ = std::move(footer); }

    std::string displayValue() const override { return selectedItem(); }
    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override;
    void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) override;
    void fetchValueIntoObject(Value::Dictionary& object) const override;

    // What a choice in the list does (also for tests and the console).
    void choose(long index, FormViewController* list);

private:
    void buildChoiceList();
    std::vector<std::string> items_;
    std::vector<Value> values_;
    long selected_ = -1;
    std::string footerForChoices_;
};
