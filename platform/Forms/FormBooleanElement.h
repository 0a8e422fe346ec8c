#pragma once
// A row with an on/off switch. Flipping the switch stores the value and runs onValueChanged.

#include "Forms/FormElement.h"

class UISwitch;

class FormBooleanElement : public FormElement {
public:
    FormBooleanElement() = default;
    FormBooleanElement(std::string title, bool value) : FormElement(std::move(title)), boolValue_(value) {}

    bool boolValue() const { return boolValue_; }
    void setBoolValue(bool value) { boolValue_ = value; }
    const Action& onValueChanged() const { return onValueChanged_; }
    void setOnValueChanged(Action action) { onValueChanged_ = std::move(action); }

    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override;
    // A tap on the row itself changes nothing; the switch does.
    void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) override;
    void fetchValueIntoObject(Value::Dictionary& object) const override;

private:
    bool boolValue_ = false;
    Action onValueChanged_;
};
