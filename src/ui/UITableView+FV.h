#pragma once

#include "UIKit/NSIndexPath.h"
#include "UIKit/UITableView.h"

namespace UITableViewFV {

// Whether the index path names a row the table has now.
bool isValidIndexPath(UITableView& tableView, const NSIndexPath& indexPath);

}  // namespace UITableViewFV
