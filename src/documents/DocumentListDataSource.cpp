/*
 * Acts only on a delete commit: the swiped row's object goes to the delegate, and the data source
 * is kept alive during the call.
 */
#include "documents/DocumentListDataSource.h"

void DocumentListDataSource::tableViewCommitEditingStyleForRowAtIndexPath(UITableView&, UITableViewCellEditingStyle style,
                                                                          const NSIndexPath& indexPath) {
    if (style != UITableViewCellEditingStyle::Delete) return;
    auto keep = shared_from_this();
    if (auto d = delegate()) d->tableViewDataSourceDeleteObject(*this, itemAtIndexPath(indexPath));
}
