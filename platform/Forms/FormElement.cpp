/*
 * Supplies what every row kind shares: finding its form root through the weakly held section,
 * choosing the appearance, and building a styled base cell. Subclasses call makeCell and add to
 * the cell; the base selection just deselects and runs onSelected, and the base collects no value.
 */
#include "Forms/FormElement.h"

#include "Forms/FormAppearance.h"
#include "Forms/FormRootElement.h"
#include "Forms/FormSection.h"
#include "Forms/FormViewController.h"

std::shared_ptr<FormRootElement> FormElement::rootElement() const {
    auto section = parentSection();
    // A row not in a section, or whose section is gone, has no root.
    return section ? section->rootElement() : nullptr;
}

std::shared_ptr<FormAppearance> FormElement::appearance() const {
    if (auto root = rootElement()) {
        // A root without its own appearance falls back to the default.
        if (auto appearance = root->ownAppearance()) return appearance;
    }
    return FormAppearance::defaultAppearance();
}

std::shared_ptr<UITableViewCell> FormElement::makeCell(UITableViewCellStyle style, const std::string& identifier) const {
    auto cell = std::make_shared<UITableViewCell>(style, identifier);
    const auto look = appearance();
    cell->textLabel()->setText(title_);
    cell->textLabel()->setFont(look->labelFont);
    cell->textLabel()->setTextColor(enabled_ ? look->labelColorEnabled : look->labelColorDisabled);
    cell->textLabel()->setTextAlignment(look->labelAlignment);
    // Value styling is applied only when the cell style has a detail label.
    if (auto detail = cell->detailTextLabel()) {
        detail->setFont(look->valueFont);
        detail->setTextColor(enabled_ ? look->valueColorEnabled : look->valueColorDisabled);
        detail->setTextAlignment(look->valueAlignment);
    }
    cell->setBackgroundColor(enabled_ ? look->cellBackgroundColorEnabled : look->cellBackgroundColorDisabled);
    cell->setUserInteractionEnabled(enabled_);
    // Rows without an onSelected action do not highlight when tapped.
    cell->setSelectionStyle(onSelected_ ? UITableViewCellSelectionStyle::Default : UITableViewCellSelectionStyle::None);
    return cell;
}

std::shared_ptr<UITableViewCell> FormElement::cellForTableViewController(FormViewController&, UITableView&) {
    return makeCell(UITableViewCellStyle::Default, "FormElement");
}

void FormElement::selectedInController(FormViewController&, UITableView& table, const NSIndexPath& indexPath) {
    table.deselectRowAtIndexPathAnimated(indexPath, true);
    if (onSelected_) onSelected_(*this);
}

void FormElement::fetchValueIntoObject(Value::Dictionary&) const {}
