/*
 * Declares the data source and the protocol its owner implements to fill cells. The data source
 * owns its fetched-results controller and table strongly and its delegate weakly. It must itself
 * be held by a shared_ptr: it registers with the controller through weak_from_this and pins itself
 * with shared_from_this while a change batch ends. setFetchedResultsController therefore needs
 * that shared ownership to be in place already.
 */
#pragma once
// Turns one fetched-results controller's sections and objects into table sections and rows, and
// keeps the table in step with the store: each batch of changes becomes one batch of row and
// section updates (a batch with a move ends with a full reload). While userDrivenDataModelChange
// is set, change notifications are ignored: the table already shows what the user did.

#include <memory>
#include <string>

#include "CoreData/NSFetchedResultsController.h"
#include "UIKit/UITableView.h"

class FVTableViewDataSource;

// Implemented by the data source's owner; every method receives the data source, so one delegate
// can serve several tables.
class FVTableViewDataSourceDelegate {
public:
    virtual ~FVTableViewDataSourceDelegate() = default;
    // Called for a freshly dequeued cell and again for an on-screen cell whose object changed; the
    // object is null when no controller is set.
    virtual void tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource& dataSource, UITableViewCell& cell,
                                                            const std::shared_ptr<NSManagedObject>& object) = 0;
    // Sent by data sources that commit deletions; the base never sends it.
    virtual void tableViewDataSourceDeleteObject(FVTableViewDataSource&, const std::shared_ptr<NSManagedObject>&) {}
    // Called after each store-driven batch has been applied, including after any full reload.
    virtual void tableViewDataSourceDidChangeContent(FVTableViewDataSource&) {}
};

class FVTableViewDataSource : public NSFetchedResultsControllerDelegate,
                              public UITableViewDataSource,
                              public std::enable_shared_from_this<FVTableViewDataSource> {
public:
    FVTableViewDataSource() = default;
    FVTableViewDataSource(const FVTableViewDataSource&) = delete;
    FVTableViewDataSource& operator=(const FVTableViewDataSource&) = delete;
    ~FVTableViewDataSource() override;

    const std::shared_ptr<NSFetchedResultsController>& fetchedResultsController() const { return fetchedResultsController_; }
    // Keeps the controller and becomes its delegate.
    void setFetchedResultsController(std::shared_ptr<NSFetchedResultsController> controller);
    // The table that change batches are applied to; while it is null, store changes only reach the
    // delegate.
    const std::shared_ptr<UITableView>& tableView() const { return tableView_; }
    void setTableView(std::shared_ptr<UITableView> tableView) { tableView_ = std::move(tableView); }
    std::shared_ptr<FVTableViewDataSourceDelegate> delegate() const { return delegate_.lock(); }
    // Held weakly: once the delegate is released, cells stay unconfigured and change messages
    // stop.
    void setDelegate(std::weak_ptr<FVTableViewDataSourceDelegate> delegate) { delegate_ = std::move(delegate); }
    const std::string& cellIdentifier() const { return cellIdentifier_; }
    // The reuse identifier asked of the table for every cell.
    void setCellIdentifier(std::string identifier) { cellIdentifier_ = std::move(identifier); }
    bool canEditRows() const { return canEditRows_; }
    void setCanEditRows(bool can) { canEditRows_ = can; }
    bool canMoveRows() const { return canMoveRows_; }
    void setCanMoveRows(bool can) { canMoveRows_ = can; }
    bool userDrivenDataModelChange() const { return userDrivenDataModelChange_; }
    // While true, every controller callback returns at once, so no table update or delegate
    // message results; both the start and the end of a batch read it.
    void setUserDrivenDataModelChange(bool userDriven) { userDrivenDataModelChange_ = userDriven; }
    // True when the current or last batch contained a move; reset when the next batch begins.
    bool forceReloadAfterUpdates() const { return forceReloadAfterUpdates_; }

    std::shared_ptr<NSManagedObject> itemAtIndexPath(const NSIndexPath& indexPath) const;

    // UITableViewDataSource
    long numberOfSectionsInTableView(UITableView& tableView) override;
    long tableViewNumberOfRowsInSection(UITableView& tableView, long section) override;
    std::string tableViewTitleForHeaderInSection(UITableView& tableView, long section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& tableView,
                                                                    const NSIndexPath& indexPath) override;
    // Every row gets the same answer; there is no per-row choice.
    bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) override { return canEditRows_; }
    bool tableViewCanMoveRowAtIndexPath(UITableView&, const NSIndexPath&) override { return canMoveRows_; }

    // NSFetchedResultsControllerDelegate
    void controllerWillChangeContent(NSFetchedResultsController& controller) override;
    void controllerDidChangeSectionAtIndexForChangeType(NSFetchedResultsController& controller,
                                                        const NSFetchedResultsSectionInfo& section, size_t index,
                                                        NSFetchedResultsChangeType type) override;
    void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(NSFetchedResultsController& controller,
                                                                      const std::shared_ptr<NSManagedObject>& object,
                                                                      std::optional<NSIndexPath> indexPath,
                                                                      NSFetchedResultsChangeType type,
                                                                      std::optional<NSIndexPath> newIndexPath) override;
    void controllerDidChangeContent(NSFetchedResultsController& controller) override;

private:
    // Set only through setFetchedResultsController, which also makes this object its delegate.
    std::shared_ptr<NSFetchedResultsController> fetchedResultsController_;
    std::shared_ptr<UITableView> tableView_;
    std::weak_ptr<FVTableViewDataSourceDelegate> delegate_;
    std::string cellIdentifier_;
    bool canEditRows_ = false;
    bool canMoveRows_ = false;
    bool userDrivenDataModelChange_ = false;
    // Read by controllerDidChangeContent to decide on a full reload.
    bool forceReloadAfterUpdates_ = false;
};
