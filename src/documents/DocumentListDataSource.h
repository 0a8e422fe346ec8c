#pragma once
// The lists' table data source: a row deleted by a swipe is handed to the list.

#include "ui/FVTableViewDataSource.h"

class DocumentListDataSource : public FVTableViewDataSource {
public:
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& tableView, UITableViewCellEditingStyle style,
                                                      const NSIndexPath& indexPath) override;
};
