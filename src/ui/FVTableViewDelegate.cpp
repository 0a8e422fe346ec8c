/*
 * Looks up the fetched object of a selected or deselected row and hands it to the delegate, first
 * clearing the selection when asked to.
 */
#include "ui/FVTableViewDelegate.h"

std::shared_ptr<NSManagedObject> FVTableViewDelegate::itemAtIndexPath(const NSIndexPath& indexPath) const {
    return fetchedResultsController_ ? fetchedResultsController_->objectAtIndexPath(indexPath) : nullptr;
}

void FVTableViewDelegate::tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) {
    // Deselection happens before the delegate is told, so the row is already unselected (animated)
    // when the message arrives.
    if (deselectOnSelect_) tableView.deselectRowAtIndexPathAnimated(indexPath, true);
    if (auto d = delegate()) d->tableViewDelegateDidSelectItem(*this, itemAtIndexPath(indexPath));
}

void FVTableViewDelegate::tableViewDidDeselectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    if (auto d = delegate()) d->tableViewDelegateDidDeselectItem(*this, itemAtIndexPath(indexPath));
}
