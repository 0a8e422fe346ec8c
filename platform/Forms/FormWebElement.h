#pragma once
// A row that opens a web page in the toolkit's web screen.

#include "Forms/FormLabelElement.h"
#include "Foundation/NSURL.h"

class FormWebElement : public FormLabelElement {
public:
    FormWebElement(std::string title, NSURL url);

    const NSURL& URL() const { return url_; }
    std::shared_ptr<UITableViewCell> cellForTableViewController(FormViewController& controller, UITableView& table) override;
    // Shows the page (pushed in a navigation controller, else presented), then runs the action.
    void selectedInController(FormViewController& controller, UITableView& table, const NSIndexPath& indexPath) override;

private:
    NSURL url_;
};
