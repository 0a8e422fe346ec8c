/*
 * A label row whose tap deselects itself, hands a new web screen for its address to the form's
 * controller to display, and then runs the row's selection action when one is set.
 */
#include "Forms/FormWebElement.h"

#include "Forms/FormViewController.h"
#include "Forms/FormWebViewController.h"
#include "UIKit/UITableView.h"

FormWebElement::FormWebElement(std::string title, NSURL url) : url_(std::move(url)) {
    setTitle(std::move(title));
    setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
}

std::shared_ptr<UITableViewCell> FormWebElement::cellForTableViewController(FormViewController& controller, UITableView& table) {
    return FormLabelElement::cellForTableViewController(controller, table);
}

void FormWebElement::selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) {
    table.deselectRowAtIndexPathAnimated(indexPath, true);
    // Each tap builds its own web screen, so every selection starts a fresh load of the address.
    // The action runs only after that screen has been handed over.
    controller.displayViewController(std::make_shared<FormWebViewController>(url_));
    if (onSelected()) onSelected()(*this);
}
