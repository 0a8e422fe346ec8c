#pragma once
// An entry row for a number with a fixed count of fraction digits, typed on the decimal pad.
// Text that is not a number leaves the value as it was.

#include "Forms/FormEntryElement.h"

class FormDecimalElement : public FormEntryElement {
public:
    FormDecimalElement();
    FormDecimalElement(std::string title, double value, int fractionDigits = 2);

    double numberValue() const { return numberValue_; }
    void setNumberValue(double value);
    int fractionDigits() const { return fractionDigits_; }
    void setFractionDigits(int digits);

    void fetchValueIntoObject(Value::Dictionary& object) const override;

protected:
    void fieldTextDidChange(const std::string& text) override;

private:
    std::string formatted() const;
    double numberValue_ = 0;
    int fractionDigits_ = 2;
};
