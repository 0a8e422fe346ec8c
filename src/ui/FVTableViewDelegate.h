/*
 * Declares a table delegate that maps index paths to objects through its own fetched-results
 * controller, and the protocol that receives those objects. Both protocol methods default to doing
 * nothing, so an owner implements only the ones it needs.
 */
#pragma once
// Turns row selection and deselection into messages that carry the row's fetched object.

#include <memory>

#include "CoreData/NSFetchedResultsController.h"
#include "UIKit/UITableView.h"

class FVTableViewDelegate;

class FVTableViewDelegateDelegate {
public:
    virtual ~FVTableViewDelegateDelegate() = default;
    // The object is null when no controller is set.
    virtual void tableViewDelegateDidSelectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>&) {}
    virtual void tableViewDelegateDidDeselectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>&) {}
};

class FVTableViewDelegate : public UITableViewDelegate, public std::enable_shared_from_this<FVTableViewDelegate> {
public:
    const std::shared_ptr<NSFetchedResultsController>& fetchedResultsController() const { return fetchedResultsController_; }
    // The controller is not told about this object and is used only to look up rows, so it must
    // index rows the same way the table's data source does for the reported object to match the
    // row.
    void setFetchedResultsController(std::shared_ptr<NSFetchedResultsController> controller) {
        fetchedResultsController_ = std::move(controller);
    }
    bool deselectOnSelect() const { return deselectOnSelect_; }
    void setDeselectOnSelect(bool deselect) { deselectOnSelect_ = deselect; }
    // Held weakly; once it is released, selection still deselects but nothing is reported.
    std::shared_ptr<FVTableViewDelegateDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<FVTableViewDelegateDelegate> delegate) { delegate_ = std::move(delegate); }

    void tableViewDidSelectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;
    void tableViewDidDeselectRowAtIndexPath(UITableView& tableView, const NSIndexPath& indexPath) override;

private:
    std::shared_ptr<NSManagedObject> itemAtIndexPath(const NSIndexPath& indexPath) const;

    std::shared_ptr<NSFetchedResultsController> fetchedResultsController_;
    bool deselectOnSelect_ = false;
    std::weak_ptr<FVTableViewDelegateDelegate> delegate_;
};
