/*
 * Answers the table's questions about sections, rows, headers and cells from the fetched-results
 * controller. As that controller's delegate, it replays each batch of store changes onto the table
 * between beginUpdates and endUpdates. Cell content is never set here: both new cells and updated
 * visible rows go to the delegate's configure method. Two flags decide how a batch ends:
 * userDrivenDataModelChange skips the whole batch, including the content-changed message, and a
 * move marks the batch for a full reload after endUpdates.
 */
#include "ui/FVTableViewDataSource.h"

FVTableViewDataSource::~FVTableViewDataSource() {
    // Only a delegate that is gone (this one) is cleared; another one set since stays.
    if (fetchedResultsController_ && !fetchedResultsController_->delegate()) fetchedResultsController_->setDelegate({});
}

void FVTableViewDataSource::setFetchedResultsController(std::shared_ptr<NSFetchedResultsController> controller) {
    fetchedResultsController_ = std::move(controller);
    // Registered through a weak pointer, so the data source must already be owned by a shared_ptr;
    // the controller does not keep it alive.
    if (fetchedResultsController_) fetchedResultsController_->setDelegate(weak_from_this());
}

std::shared_ptr<NSManagedObject> FVTableViewDataSource::itemAtIndexPath(const NSIndexPath& indexPath) const {
    // Null when no controller is set, so delegates must accept a null object.
    return fetchedResultsController_ ? fetchedResultsController_->objectAtIndexPath(indexPath) : nullptr;
}

long FVTableViewDataSource::numberOfSectionsInTableView(UITableView&) {
    return fetchedResultsController_ ? static_cast<long>(fetchedResultsController_->sections().size()) : 0;
}

long FVTableViewDataSource::tableViewNumberOfRowsInSection(UITableView&, long section) {
    if (!fetchedResultsController_) return 0;
    const auto& sections = fetchedResultsController_->sections();
    // A section outside the controller's current sections answers 0 rows instead of indexing past
    // the end.
    if (section < 0 || section >= static_cast<long>(sections.size())) return 0;
    return static_cast<long>(sections[static_cast<std::size_t>(section)].numberOfObjects());
}

std::string FVTableViewDataSource::tableViewTitleForHeaderInSection(UITableView&, long section) {
    if (!fetchedResultsController_) return "";
    const auto& sections = fetchedResultsController_->sections();
    if (section < 0 || section >= static_cast<long>(sections.size())) return "";
    return sections[static_cast<std::size_t>(section)].name;
}

std::shared_ptr<UITableViewCell> FVTableViewDataSource::tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                                       const NSIndexPath& indexPath) {
    // The cell comes from the table's reuse queue under cellIdentifier_; without a delegate it is
    // returned as dequeued, with no content set.
    auto cell = tableView.dequeueReusableCellWithIdentifierForIndexPath(cellIdentifier_, indexPath);
    if (auto d = delegate()) d->tableViewDataSourceConfigureCellWithObject(*this, *cell, itemAtIndexPath(indexPath));
    return cell;
}

void FVTableViewDataSource::controllerWillChangeContent(NSFetchedResultsController&) {
    if (userDrivenDataModelChange_) return;
    // Each batch starts unmarked; only a move within this batch sets the flag again.
    forceReloadAfterUpdates_ = false;
    if (tableView_) tableView_->beginUpdates();
}

void FVTableViewDataSource::controllerDidChangeSectionAtIndexForChangeType(NSFetchedResultsController&,
                                                                           const NSFetchedResultsSectionInfo&, size_t index,
                                                                           NSFetchedResultsChangeType type) {
    if (userDrivenDataModelChange_ || !tableView_) return;
    const long section = static_cast<long>(index);
    switch (type) {
        case NSFetchedResultsChangeInsert:
            tableView_->insertSectionsWithRowAnimation({section}, UITableViewRowAnimation::Fade);
            break;
        case NSFetchedResultsChangeDelete:
            tableView_->deleteSectionsWithRowAnimation({section}, UITableViewRowAnimation::Fade);
            break;
        // Other section change types are ignored.
        default: break;
    }
}

void FVTableViewDataSource::controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(
    NSFetchedResultsController&, const std::shared_ptr<NSManagedObject>& object, std::optional<NSIndexPath> indexPath,
    NSFetchedResultsChangeType type, std::optional<NSIndexPath> newIndexPath) {
    if (userDrivenDataModelChange_ || !tableView_) return;
    switch (type) {
        case NSFetchedResultsChangeInsert:
            if (newIndexPath) tableView_->insertRowsAtIndexPathsWithRowAnimation({*newIndexPath}, UITableViewRowAnimation::Fade);
            break;
        case NSFetchedResultsChangeDelete:
            if (indexPath) tableView_->deleteRowsAtIndexPathsWithRowAnimation({*indexPath}, UITableViewRowAnimation::Fade);
            break;
        case NSFetchedResultsChangeMove:
            // A move is shown as a delete at the old path and an insert at the new one, and the
            // flag makes controllerDidChangeContent reload the whole table once the batch ends.
            forceReloadAfterUpdates_ = true;
            if (indexPath) tableView_->deleteRowsAtIndexPathsWithRowAnimation({*indexPath}, UITableViewRowAnimation::Fade);
            if (newIndexPath) tableView_->insertRowsAtIndexPathsWithRowAnimation({*newIndexPath}, UITableViewRowAnimation::Fade);
            break;
        case NSFetchedResultsChangeUpdate:
            // Only a row on screen has a cell to show the change; the row is not reloaded.
            if (!indexPath) break;
            if (auto cell = tableView_->cellForRowAtIndexPath(*indexPath)) {
                if (auto d = delegate()) d->tableViewDataSourceConfigureCellWithObject(*this, *cell, object);
            }
            break;
    }
}

void FVTableViewDataSource::controllerDidChangeContent(NSFetchedResultsController&) {
    if (userDrivenDataModelChange_) return;
    // Holds a strong reference to itself until the method returns, so the table calls and the
    // delegate message below run on a live object even if one of them drops the last other owner.
    auto keep = shared_from_this();
    if (tableView_) {
        tableView_->endUpdates();
        // The reload comes after endUpdates, so the animated row changes are applied first.
        if (forceReloadAfterUpdates_) tableView_->reloadData();
    }
    // Sent once per batch, after the table has caught up; user-driven batches return above and
    // never send it.
    if (auto d = delegate()) d->tableViewDataSourceDidChangeContent(*this);
}
