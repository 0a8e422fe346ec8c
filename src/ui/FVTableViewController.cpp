/*
 * Builds the screen's view in loadView: a white container holding the table, with the data source
 * and table delegate made through overridable factories and each given the controller as its own
 * delegate. viewDidLoad then asks the screen once for its fetched-results controller and hands it
 * to both helpers. On each content change and each appearance, the fetched object count decides
 * whether the centred empty-state label shows. The destructor cuts every link back to the
 * controller.
 */
#include "ui/FVTableViewController.h"

#include "Logging/Logging.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIView+ConstraintStrings.h"
#include "ui/FVTableViewCell.h"
#include "ui/UILabel+FV.h"
#include "ui/UIViewController+FV.h"

namespace {
// The width, in points, that the empty-state text wraps to and that sizes the label.
constexpr CGFloat kEmptyViewWidth = 200;
}

FVTableViewController::~FVTableViewController() {
    // The table and both helpers may outlive the controller, so each drops its link to it here and
    // stops calling back into a destroyed object.
    if (tableView_) {
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
    if (tableViewDataSource_) tableViewDataSource_->setDelegate({});
    if (tableViewDelegate_) tableViewDelegate_->setDelegate({});
}

// Sets the only default of the base: screens made through create() start as main screens. A
// subclass that overrides this without calling the base leaves the flag false.
void FVTableViewController::initialize() { isMainViewController_ = true; }

std::shared_ptr<UITableView> FVTableViewController::tableView() {
    view();
    return tableView_;
}

std::shared_ptr<FVTableViewDataSource> FVTableViewController::makeTableViewDataSource() {
    return std::make_shared<FVTableViewDataSource>();
}

std::shared_ptr<FVTableViewDelegate> FVTableViewController::makeTableViewDelegate() {
    return std::make_shared<FVTableViewDelegate>();
}

void FVTableViewController::registerCells(UITableView& tableView) {
    tableView.registerClassForCellReuseIdentifier<FVTableViewCell>(tableViewDataSource_->cellIdentifier());
}

void FVTableViewController::loadView() {
    // What the screens' layout files connect, built in code.
    auto container = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    container->setBackgroundColor(UIColor::whiteColor());
    // A table set before the view loads is kept and only resized to fill the container.
    if (!tableView_) tableView_ = std::make_shared<UITableView>(container->bounds(), tableViewStyle());
    tableView_->setFrame(container->bounds());
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    container->addSubview(tableView_);
    if (!tableViewDataSource_) tableViewDataSource_ = makeTableViewDataSource();
    if (!tableViewDelegate_) tableViewDelegate_ = makeTableViewDelegate();
    // An identifier that a custom data source already set is kept; only an empty one falls back to
    // "Cell".
    if (tableViewDataSource_->cellIdentifier().empty()) tableViewDataSource_->setCellIdentifier(kCellIdentifier);
    // Needs the controller to be owned by a shared_ptr before its view loads, as create() ensures,
    // because the helpers are handed shared pointers to it.
    auto self = std::dynamic_pointer_cast<FVTableViewController>(shared_from_this());
    tableViewDataSource_->setTableView(tableView_);
    tableViewDataSource_->setDelegate(std::static_pointer_cast<FVTableViewDataSourceDelegate>(self));
    tableViewDelegate_->setDelegate(std::static_pointer_cast<FVTableViewDelegateDelegate>(self));
    // Runs after the identifier is settled, because the base registers the cell class under the
    // data source's identifier.
    registerCells(*tableView_);
    tableView_->setDataSource(tableViewDataSource_);
    tableView_->setDelegate(tableViewDelegate_);
    setView(container);
}

void FVTableViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // An empty footer: no separator lines below the last row.
    tableView_->setTableFooterView(std::make_shared<UIView>(CGRectZero));
    // Runs after loadView has made both helpers, so the controller is handed to each of them.
    setupFetchedResultsController();
}

void FVTableViewController::setupFetchedResultsController() {
    auto controller = fetchedResultsController();
    if (tableViewDataSource_) tableViewDataSource_->setFetchedResultsController(controller);
    if (tableViewDelegate_) tableViewDelegate_->setFetchedResultsController(controller);
}

long FVTableViewController::fetchedObjectCount() const {
    // No data source or no controller counts as zero objects, which shows the empty-state label.
    const auto& controller = tableViewDataSource_ ? tableViewDataSource_->fetchedResultsController() : nullptr;
    return controller ? static_cast<long>(controller->fetchedObjects().size()) : 0;
}

void FVTableViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    UIViewControllerFV::setupRevealToggle(*this);
    if (clearsSelectionOnViewWillAppear_ && tableView_) {
        if (auto selected = tableView_->indexPathForSelectedRow()) tableView_->deselectRowAtIndexPathAnimated(*selected, animated);
    }
    if (tableViewDataSource_) updateEmptyView(fetchedObjectCount());
}

void FVTableViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    FVLogInfo("{} did appear", debugDescription());
}

void FVTableViewController::setEditingAnimated(bool editing, bool animated) {
    UIViewController::setEditingAnimated(editing, animated);
    if (tableView_) tableView_->setEditingAnimated(editing, animated);
}

void FVTableViewController::tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource&, UITableViewCell& cell,
                                                                       const std::shared_ptr<NSManagedObject>& object) {
    if (auto* modelCell = dynamic_cast<FVTableViewCell*>(&cell)) modelCell->setModel(object);
}

void FVTableViewController::tableViewDataSourceDidChangeContent(FVTableViewDataSource&) {
    updateEmptyView(fetchedObjectCount());
}

// A count of 0 shows the label; any other count hides it.
void FVTableViewController::updateEmptyView(long count) { showEmptyView(count == 0); }

std::shared_ptr<UILabel> FVTableViewController::emptyView() {
    if (emptyView_) return emptyView_;
    auto label = std::make_shared<UILabel>(CGRectZero);
    label->setFont(UIFont::systemFontOfSize(20));
    label->setTextColor(UIColor::lightGrayColor());
    label->setTextAlignment(NSTextAlignment::Center);
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setPreferredMaxLayoutWidth(kEmptyViewWidth);
    auto container = view();
    container->addSubview(label);
    UIViewConstraintStrings::addConstraintsWithStringsViews(
        container, {"emptyView.centerX = super.centerX", "emptyView.centerY = super.centerY"}, {{"emptyView", label}});
    emptyView_ = label;
    return emptyView_;
}

void FVTableViewController::showEmptyView(bool show) {
    if (!show) {
        if (emptyView_) emptyView_->setHidden(true);
        // Dropping the label means the next empty state builds a new one through emptyView().
        emptyView_.reset();
        return;
    }
    auto label = emptyView();
    // The message is read on every show, so a changed emptyViewMessage appears the next time the
    // list is empty.
    label->setText(emptyViewMessage());
    label->setBackgroundColor(UIColor::clearColor());
    label->setOpaque(false);
    UILabelFV::sizeToFitFixedWidth(*label, kEmptyViewWidth);
    // Added again: in front of the table.
    view()->addSubview(label);
    // Hides the table's separator lines behind the empty-state message.
    if (tableView_) tableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
}
