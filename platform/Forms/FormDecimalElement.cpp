/*
 * Keeps a number and its fraction-digit count in step with the entry text: setters reformat the
 * text, typing parses it back, and the suffix goes on the field as a right-side label.
 * fetchValueIntoObject collects the number, not the text.
 */
#include "Forms/FormDecimalElement.h"

#include <charconv>
#include <cmath>

#include <algorithm>
#include <cstdio>

#include "UIKit/UILabel.h"
#include "UIKit/UITextField.h"

FormDecimalElement::FormDecimalElement() { setKeyboardType(UIKeyboardType::DecimalPad); }

// Each setter reformats, so the text ends as the value at the clamped digit count: 3.14159 with 2
// digits shows 3.14.
FormDecimalElement::FormDecimalElement(std::string title, double value, int fractionDigits)
    : FormEntryElement(std::move(title), "", "") {
    setKeyboardType(UIKeyboardType::DecimalPad);
    setFractionDigits(fractionDigits);
    setNumberValue(value);
}

void FormDecimalElement::setNumberValue(double value) {
    // NaN and infinities become 0.
    numberValue_ = std::isfinite(value) ? value : 0;
    setTextValue(formatted());
}

void FormDecimalElement::setFractionDigits(int digits) {
    // 12 gives 10, -1 gives 0.
    fractionDigits_ = std::clamp(digits, 0, 10);
    setTextValue(formatted());
}

std::string FormDecimalElement::formatted() const {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", fractionDigits_, numberValue_);
    return text;
}

void FormDecimalElement::fieldTextDidChange(const std::string& text) {
    double parsed = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, parsed);
    // Empty text counts as 0; text that is not wholly a finite number, such as 1a or inf, returns
    // early, leaving the number, stored text and onValueChanged untouched.
    if (text.empty()) parsed = 0;
    else if (ec != std::errc() || ptr != end || !std::isfinite(parsed)) return;
    numberValue_ = parsed;
    FormEntryElement::fieldTextDidChange(text);
}

std::shared_ptr<UITableViewCell> FormDecimalElement::cellForTableViewController(FormViewController& controller, UITableView& table) {
    auto cell = FormEntryElement::cellForTableViewController(controller, table);
    // The suffix label copies the field's font and colour.
    if (auto field = textField(); field && !suffix_.empty()) {
        auto label = std::make_shared<UILabel>();
        label->setText(suffix_);
        label->setFont(field->font());
        label->setTextColor(field->textColor());
        label->sizeToFit();
        field->setRightView(label);
        field->setRightViewMode(UITextFieldViewMode::Always);
    }
    return cell;
}

void FormDecimalElement::fetchValueIntoObject(Value::Dictionary& object) const {
    if (!key().empty()) object[key()] = Value(numberValue_);
}
