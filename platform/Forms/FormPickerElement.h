#pragma once
// A row with one choice on each of several wheels: selecting it opens a screen with a picker of
// those wheels; each turn stores the chosen rows and runs onValueChanged. The row shows the chosen
// titles joined by blanks.

#include <memory>
#include <string>
#include <vector>

#include "Forms/FormLabelElement.h"
#include "UIKit/UIPickerView.h"
#include "UIKit/UIViewController.h"

class FormPickerElement : public FormLabelElement {
public:
    FormPickerElement(std::string title, std::vector<std::vector<std::string>> components);

    const std::vector<std::vector<std::string>>& components() const { return components_; }
    // One row for each wheel.
    const std::vector<long>& selectedRows() const { return selectedRows_; }
    void setSelectedRows(std::vector<long> rows);
    const Action& onValueChanged() const { return onValueChanged_; }
    void setOnValueChanged(Action action) { onValueChanged_ = std::move(action); }

    std::string displayValue() const override;
    void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) override;
    void fetchValueIntoObject(Value::Dictionary& object) const override;
    // A turn of one wheel.
    void pickRowInComponent(long row, long component);

private:
    std::vector<std::vector<std::string>> components_;
    std::vector<long> selectedRows_;
    Action onValueChanged_;
};

// The screen a picker row opens.
class FormPickerViewController : public UIViewController, public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    explicit FormPickerViewController(std::shared_ptr<FormPickerElement> element);
    std::shared_ptr<UIPickerView> pickerView() const { return picker_; }
    void loadView() override;

    long numberOfComponentsInPickerView(UIPickerView&) override;
    long pickerViewNumberOfRowsInComponent(UIPickerView&, long component) override;
    std::string pickerViewTitleForRowForComponent(UIPickerView&, long row, long component) override;
    void pickerViewDidSelectRowInComponent(UIPickerView&, long row, long component) override;

private:
    std::shared_ptr<FormPickerElement> element_;
    std::shared_ptr<UIPickerView> picker_;
};
