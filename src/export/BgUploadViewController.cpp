/*
 * Builds the My Uploads table: a fetched-results list of every Export record, one BgUploadViewCell
 * per row, with a Clear button in the navigation bar. The base table controller calls the make and
 * register hooks to build its data source and delegate, and asks fetchedResultsController for the
 * rows. Content changes come back through tableViewDataSourceDidChangeContent, which enables or
 * disables Clear. Row taps and Clear both go to the one EditUploadIntention made at construction
 * and kept for the controller's life.
 */
#include "export/BgUploadViewController.h"

#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSBundle.h"
#include "Foundation/Value.h"
#include "Logging/Logging.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationItem.h"
#include "export/BgUploadViewCell.h"
#include "export/Export.h"
#include "store/DocumentManager.h"
#include "ui/UIAlertView+Helpers.h"

BgUploadViewController::BgUploadViewController() : editUploadIntention_(std::make_shared<EditUploadIntention>()) {}

void BgUploadViewController::initialize() {
    FVTableViewController::initialize();
    setEmptyViewMessage(NSLocalizedString("Follow your documents' upload progress here."));
}

std::shared_ptr<FVTableViewDataSource> BgUploadViewController::makeTableViewDataSource() {
    auto dataSource = std::make_shared<FVTableViewDataSource>();
    dataSource->setCellIdentifier(BgUploadViewCell::kReuseIdentifier);
    return dataSource;
}

std::shared_ptr<FVTableViewDelegate> BgUploadViewController::makeTableViewDelegate() {
    auto delegate = std::make_shared<FVTableViewDelegate>();
    // The row only opens its sheet; it keeps no selection behind it.
    delegate->setDeselectOnSelect(true);
    return delegate;
}

void BgUploadViewController::registerCells(UITableView& tableView) {
    tableView.registerClassForCellReuseIdentifier<BgUploadViewCell>(BgUploadViewCell::kReuseIdentifier);
}

std::shared_ptr<NSFetchedResultsController> BgUploadViewController::fetchedResultsController() {
    NSFetchRequest request{std::string(Export::entityName())};
    request.setFetchBatchSize(kFetchBatchSize);
    // False sorts descending, so the record with the largest date, the newest, is row 0.
    request.setSortDescriptors({NSSortDescriptor("date", false)});
    auto context = DocumentManager::sharedManager().managedObjectContext();
    auto controller = NSFetchedResultsController::create(std::move(request), context, std::nullopt, std::nullopt);
    NSError error;
    if (!controller->performFetch(&error)) {
        // An empty list rather than the end of the app; the store is left as it is.
        FVLogError("Unresolved error {}, {}", error.description(), Value(error.userInfo()).description());
        // A store that could not be opened has been told about at start-up already.
        if (!DocumentManager::sharedManager().persistentStoreError())
            UIAlertViewHelpers::alertWithBody(NSLocalizedString("The uploads could not be read"), error.localizedDescription());
    }
    // The controller is returned even after a failed fetch, so the table is still built and simply
    // has no rows.
    return controller;
}

void BgUploadViewController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    tableView()->setRowHeight(BgUploadViewCell::kRowHeight);
    setTitle(NSLocalizedString("My Uploads"));
    // Held weakly, so the button's action never keeps the intention alive; once it is gone a tap
    // does nothing.
    std::weak_ptr<EditUploadIntention> intention = editUploadIntention_;
    clearButton_ = UIBarButtonItem::initWithTitleStyleTargetAction(NSLocalizedString("Clear"), UIBarButtonItemStyle::Done,
                                                                   [intention](UIBarButtonItem&) {
                                                                       if (auto target = intention.lock()) target->cleanupUploads();
                                                                   });
    navigationItem()->setRightBarButtonItem(clearButton_);
    // Sets the first enabled state from whatever the fetch already found, before any content
    // change arrives.
    updateClearButton();
}

void BgUploadViewController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    // The failure notices put a 1 on the icon: the user is looking at them now.
    UIApplication::sharedApplication().setApplicationIconBadgeNumber(0);
    updateEmptyView(recordCount());
}

long BgUploadViewController::recordCount() const {
    const auto& dataSource = tableViewDataSource();
    // Either link can be missing, for instance before the data source is made; the count is then
    // 0.
    const auto& controller = dataSource ? dataSource->fetchedResultsController() : nullptr;
    return controller ? static_cast<long>(controller->fetchedObjects().size()) : 0;
}

void BgUploadViewController::updateClearButton() {
    // Disabled on an empty list; before viewDidLoad there is no button and this does nothing.
    if (clearButton_) clearButton_->setEnabled(recordCount() > 0);
}

void BgUploadViewController::tableViewDataSourceDidChangeContent(FVTableViewDataSource& dataSource) {
    FVTableViewController::tableViewDataSourceDidChangeContent(dataSource);
    // Runs after the base has applied the change, so the count includes it: removing the last
    // record gives 0 and disables Clear.
    updateClearButton();
}

void BgUploadViewController::tableViewDelegateDidSelectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>& item) {
    auto record = std::dynamic_pointer_cast<Export>(item);
    // An item that is not an Export opens no sheet.
    if (record) editUploadIntention_->presentChoicesForExport(record, view());
}
