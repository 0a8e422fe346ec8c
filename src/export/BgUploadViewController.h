#pragma once
// My Uploads: every export record, newest first, with its state; a row's sheet retries, opens the
// plug-in's settings or removes it, and Clear empties the list of finished deliveries.

#include <memory>

#include "UIKit/UIBarButtonItem.h"
#include "export/EditUploadIntention.h"
#include "ui/FVTableViewController.h"

class BgUploadViewController : public FVTableViewController {
public:
    static constexpr size_t kFetchBatchSize = 8;

    BgUploadViewController();
    // The plain initializer: FVTableViewController::create<BgUploadViewController>() or init().
    static std::shared_ptr<BgUploadViewController> init() { return create<BgUploadViewController>(); }

    void initialize() override;
    const std::shared_ptr<EditUploadIntention>& editUploadIntention() const { return editUploadIntention_; }
    const std::shared_ptr<UIBarButtonItem>& clearButton() const { return clearButton_; }

    // Every record by date, newest first, fetched at once on the main context. A fetch that fails
    // is logged and alerted, and the list shows empty: the app goes on.
    std::shared_ptr<NSFetchedResultsController> fetchedResultsController() override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void updateClearButton();

    void tableViewDataSourceDidChangeContent(FVTableViewDataSource& dataSource) override;
    void tableViewDelegateDidSelectItem(FVTableViewDelegate& delegate, const std::shared_ptr<NSManagedObject>& item) override;

protected:
    std::shared_ptr<FVTableViewDataSource> makeTableViewDataSource() override;
    std::shared_ptr<FVTableViewDelegate> makeTableViewDelegate() override;
    void registerCells(UITableView& tableView) override;

private:
    long recordCount() const;

    std::shared_ptr<EditUploadIntention> editUploadIntention_;
    std::shared_ptr<UIBarButtonItem> clearButton_;
};
