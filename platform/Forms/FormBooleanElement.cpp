/*
 * Shows a form row as a switch and keeps the element's boolean in step with it. The cell carries a
 * switch set from the stored value. The switch's value-changed action writes back into the element
 * and calls its change callback. fetchValueIntoObject copies the value into a dictionary under the
 * element's key.
 */
#include "Forms/FormBooleanElement.h"

#include "UIKit/UISwitch.h"
#include "UIKit/UITableView.h"

std::shared_ptr<UITableViewCell> FormBooleanElement::cellForTableViewController(FormViewController&, UITableView&) {
    auto cell = makeCell(UITableViewCellStyle::Default, "FormBooleanElement");
    // The switch takes the taps, so the row itself shows no highlight.
    cell->setSelectionStyle(UITableViewCellSelectionStyle::None);
    auto toggle = std::make_shared<UISwitch>();
    toggle->setOn(boolValue_);
    toggle->setEnabled(isEnabled());
    toggle->setAccessibilityLabel(title());
    // The action holds the element weakly, so a switch that outlives its element does nothing and
    // never keeps the element alive.
    std::weak_ptr<FormBooleanElement> weakSelf = std::static_pointer_cast<FormBooleanElement>(shared_from_this());
    toggle->addTargetActionForControlEvents(
        [weakSelf](UIControl& control) {
            auto self = weakSelf.lock();
            if (!self) return;
            self->boolValue_ = static_cast<UISwitch&>(control).isOn();
            if (self->onValueChanged_) self->onValueChanged_(*self);
        },
        UIControlEventValueChanged);
    cell->setAccessoryView(toggle);
    return cell;
}

void FormBooleanElement::selectedInController(FormViewController&, UITableView& table, const NSIndexPath& indexPath) {
    // The row only deselects itself; the value changes only through the switch.
    table.deselectRowAtIndexPathAnimated(indexPath, true);
}

void FormBooleanElement::fetchValueIntoObject(Value::Dictionary& object) const {
    // An element without a key adds nothing to the dictionary.
    if (!key().empty()) object[key()] = Value(boolValue_);
}
