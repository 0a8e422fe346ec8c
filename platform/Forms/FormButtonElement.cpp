/*
 * Builds the button row's cell from the base one, aligns the title as the appearance says, colours
 * it as an action unless disabled, and always lets it highlight on tap.
 */
#include "Forms/FormButtonElement.h"

#include "Forms/FormAppearance.h"

std::shared_ptr<UITableViewCell> FormButtonElement::cellForTableViewController(FormViewController&, UITableView&) {
    auto cell = makeCell(UITableViewCellStyle::Default, "FormButtonElement");
    const auto look = appearance();
    cell->textLabel()->setTextAlignment(look->buttonAlignment);
    cell->textLabel()->setTextColor(isEnabled() ? look->actionColorEnabled : look->labelColorDisabled);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Default);
    return cell;
}
