/*
 * Shows the title and, in a Value1 cell, the displayValue text, the accessory and any image; the
 * collected value is the plain value, not displayValue.
 */
#include "Forms/FormLabelElement.h"

std::shared_ptr<UITableViewCell> FormLabelElement::cellForTableViewController(FormViewController&, UITableView&) {
    auto cell = makeCell(UITableViewCellStyle::Value1, "FormLabelElement");
    cell->detailTextLabel()->setText(displayValue());
    cell->setAccessoryType(accessoryType_);
    if (image_) cell->imageView()->setImage(image_);
    return cell;
}

void FormLabelElement::fetchValueIntoObject(Value::Dictionary& object) const {
    if (!key().empty()) object[key()] = Value(value_);
}
