#pragma once
// A row for a longer text: it shows the text's first line; selecting it opens an editor screen
// with the whole text, which is stored as it is typed.

#include "Forms/FormEntryElement.h"

class FormMultilineElement : public FormEntryElement {
public:
    using FormEntryElement::FormEntryElement;

    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override;
    void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) override;
};
