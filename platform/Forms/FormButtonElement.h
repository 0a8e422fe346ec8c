#pragma once
// A row that acts as a button: its title in the appearance's action colour and button alignment.

#include "Forms/FormElement.h"

class FormButtonElement : public FormElement {
public:
    using FormElement::FormElement;
    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override;
};
