#pragma once
// An entry row for a number with a fixed count of fraction digits, typed on the decimal pad.
// Text that is not a number leaves the value as it was. A suffix (a unit, a currency) is shown
// after the number and is never part of the value.

#include "Forms/FormEntryElement.h"

class FormDecimalElement : public FormEntryElement {
public:
    FormDecimalElement();
    FormDecimalElement(std::string title, double value, int fractionDigits = 2);

    double numberValue() const { return numberValue_; }
    void setNumberValue(double value);
    int fractionDigits() const { return fractionDigits_; }
    void setFractionDigits(int digits);

    const std::string& suffix() const { return suffix_; }
    void setSuffix(std::string suffix) { suffix_ = std::move(suffix); }

    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override;
    void fetchValueIntoObject(Value::Dictionary& object) const override;

protected:
    void fieldTextDidChange(const std::string& text) override;

private:
    std::string formatted() const;
    double numberValue_ = 0;
    int fractionDigits_ = 2;
    std::string suffix_;
};
