/*
 * Checks an index path against the table's current sections and rows.
 */
#include "ui/UITableView+FV.h"

namespace UITableViewFV {

bool isValidIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    const long section = indexPath.section(), row = indexPath.row();
    // The section is tested first, so the row count is asked only for a section that exists.
    if (section < 0 || section >= tableView.numberOfSections()) return false;
    return row >= 0 && row < tableView.numberOfRowsInSection(section);
}

}  // namespace UITableViewFV
