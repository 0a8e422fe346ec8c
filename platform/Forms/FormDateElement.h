#pragma once
// A row with a date: selecting it opens a screen with a date picker; each turn of the wheels
// stores the date and runs onValueChanged.

#include <memory>

#include "Forms/FormLabelElement.h"
#include "Foundation/NSDate.h"
#include "UIKit/UIDatePicker.h"
#include "UIKit/UIViewController.h"

class FormDateElement : public FormLabelElement {
public:
    FormDateElement(std::string title, NSDate date, UIDatePickerMode mode = UIDatePickerMode::Date);

    NSDate dateValue() const { return date_; }
    void setDateValue(NSDate date) { date_ = date; }
    UIDatePickerMode mode() const { return mode_; }
    void setMode(UIDatePickerMode mode) { mode_ = mode; }
    const Action& onValueChanged() const { return onValueChanged_; }
    void setOnValueChanged(Action action) { onValueChanged_ = std::move(action); }

    // The date in the locale's medium style (and the time in the short one, as the mode asks).
    std::string displayValue() const override;
    void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) override;
    void fetchValueIntoObject(Value::Dictionary& object) const override;

private:
    NSDate date_;
    UIDatePickerMode mode_;
    Action onValueChanged_;
};

// The screen a date row opens.
class FormDatePickerViewController : public UIViewController {
public:
    explicit FormDatePickerViewController(std::shared_ptr<FormDateElement> element);
    std::shared_ptr<UIDatePicker> datePicker() const { return picker_; }
    void loadView() override;

private:
    std::shared_ptr<FormDateElement> element_;
    std::shared_ptr<UIDatePicker> picker_;
};
