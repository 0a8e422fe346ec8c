/*
 * Builds a document list as a table controller whose main and search-results tables each have a
 * document data source and row delegate, all answering back to this controller. loadView creates
 * the search parts: the search bar as table header, the search display controller with its own
 * data source pair, and the link from the bar's sort button to the sort intention. Every fetch
 * goes through newFetchedResultsControllerWithSearch, which combines the overridable
 * predicateWithSearchString with the sort intention's descriptors over the main context. A change
 * of sort or search text rebuilds the affected controllers and reloads their tables.
 */
#include "documents/DocumentListController.h"

#include <fmt/format.h>

#include "CoreData/NSFetchRequest.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "documents/DocumentListControllerCell.h"
#include "store/DocumentManager.h"
#include "ui/UIAlertView+Helpers.h"

namespace {

// Documents are fetched in batches of eight objects as the table reads them.
constexpr size_t kDocumentListFetchBatchSize = 8;
// Height of the backdrop placed above the first row, from y = -500 up to 0.
constexpr CGFloat kPullDownAreaHeight = 500;

}  // namespace

DocumentListController::DocumentListController()
    : updateSortIntention_(std::make_shared<DocumentListUpdateSortIntention>()) {
    // The list starts below the navigation bar, so that the search bar above its first row can be
    // reached; at the bottom it runs on under the toolbar, which the scan button moves above.
    setEdgesForExtendedLayout(edgesForExtendedLayout() & ~UIRectEdgeTop);
}

std::string DocumentListController::title() const { return NSLocalizedString("Documents"); }

std::string DocumentListController::emptyViewMessage() const { return NSLocalizedString("No documents."); }

// The main table uses the same kind of data source as the search results, so both allow swipe
// deletion unless a subclass turns it off.
std::shared_ptr<FVTableViewDataSource> DocumentListController::makeTableViewDataSource() { return makeSearchDataSource(); }

std::shared_ptr<DocumentListDataSource> DocumentListController::makeSearchDataSource() {
    auto dataSource = std::make_shared<DocumentListDataSource>();
    dataSource->setCellIdentifier(DocumentListControllerCell::kReuseIdentifier);
    // A row can be swiped away; the chooser turns this off.
    dataSource->setCanEditRows(true);
    return dataSource;
}

std::shared_ptr<FVTableViewDelegate> DocumentListController::makeTableViewDelegate() {
    return std::make_shared<DocumentListDelegate>();
}

void DocumentListController::registerCells(UITableView& tableView) {
    tableView.registerClassForCellReuseIdentifier<DocumentListControllerCell>(DocumentListControllerCell::kReuseIdentifier);
}

std::shared_ptr<DocumentListSearchBar> DocumentListController::searchBar() {
    // Calling view() runs loadView first if needed, so the bar exists before it is returned.
    view();
    return searchBar_;
}

void DocumentListController::loadView() {
    FVTableViewController::loadView();
    // What the list's layout file connects, built in code.
    auto self = std::dynamic_pointer_cast<DocumentListController>(shared_from_this());
    auto table = tableView();
    searchBar_ = std::make_shared<DocumentListSearchBar>(CGRectMake(0, 0, table->bounds().size.width, UISearchBar::kHeight));
    searchBar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    searchBar_->setDelegate(std::static_pointer_cast<UISearchBarDelegate>(self));
    table->setTableHeaderView(searchBar_);
    auto display = UISearchDisplayController::create(searchBar_, self);
    display->setDelegate(std::static_pointer_cast<UISearchDisplayDelegate>(self));

    searchDataSource_ = makeSearchDataSource();
    searchDelegate_ = std::make_shared<DocumentListDelegate>();
    searchDataSource_->setDelegate(std::static_pointer_cast<FVTableViewDataSourceDelegate>(self));
    searchDelegate_->setDelegate(std::static_pointer_cast<FVTableViewDelegateDelegate>(self));
    display->setSearchResultsDataSource(searchDataSource_);
    display->setSearchResultsDelegate(searchDelegate_);

    // Sort changes made in the bar reach updateSortIntentionDidChange through this intention.
    updateSortIntention_->setDelegate(std::static_pointer_cast<DocumentListUpdateSortIntentionDelegate>(self));
    searchBar_->setSortDelegate(updateSortIntention_);
}

void DocumentListController::viewDidLoad() {
    FVTableViewController::viewDidLoad();
    auto table = tableView();
    table->setAllowsMultipleSelectionDuringEditing(true);
    initSearchBar();
    // The list opens with the search bar scrolled out of sight.
    table->setContentOffset(CGPointMake(0, searchBar_->frame().size.height));
    // The selection is cleared on reappearing only on phone-class devices; elsewhere the selected
    // row stays selected.
    setClearsSelectionOnViewWillAppear(UIDeviceIsPhoneClass());
}

void DocumentListController::initSearchBar() {
    auto table = tableView();
    if (auto display = searchDisplayController()) {
        // The results table makes its cells with the same identifier as the main table, so it
        // needs the same cell class registered.
        display->searchResultsTableView()->registerClassForCellReuseIdentifier<DocumentListControllerCell>(
            DocumentListControllerCell::kReuseIdentifier);
    }
    // Fills the area above the first row when the table is pulled down.
    auto backdrop = std::make_shared<UIView>(CGRectMake(0, -kPullDownAreaHeight, table->bounds().size.width, kPullDownAreaHeight));
    backdrop->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    backdrop->setBackgroundColor(UIColor::colorWithWhiteAlpha(0.85, 1));
    table->addSubview(backdrop);
}

void DocumentListController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    // A list without toolbar items hides the navigation toolbar, without animation.
    if (auto navigation = navigationController(); navigation && toolbarItems().empty())
        navigation->setToolbarHiddenAnimated(true, false);
}

std::shared_ptr<NSFetchedResultsController> DocumentListController::fetchedResultsController() {
    // The main table fetches with no search text, so predicateWithSearchString decides whether any
    // filter applies; the chooser, for one, adds its exclusion here.
    return newFetchedResultsControllerWithSearch(std::nullopt);
}

std::optional<NSPredicate> DocumentListController::predicateWithSearchString(const std::optional<std::string>& text) const {
    return DocumentListSearch::searchPredicate(text);
}

std::shared_ptr<NSFetchedResultsController> DocumentListController::newFetchedResultsControllerWithSearch(
    const std::optional<std::string>& text) {
    NSFetchRequest request("Document");
    request.setFetchBatchSize(kDocumentListFetchBatchSize);
    // The predicate and the sort descriptors are set only when present; with no predicate, every
    // document is fetched.
    if (auto predicate = predicateWithSearchString(text)) request.setPredicate(predicate);
    if (auto descriptors = updateSortIntention_->sortDescriptors()) request.setSortDescriptors(*descriptors);
    auto context = DocumentManager::sharedManager().managedObjectContext();
    auto controller = NSFetchedResultsController::create(std::move(request), context, std::nullopt, std::nullopt);
    NSError error;
    if (!controller->performFetch(&error)) {
        // The list shows nothing rather than end the app; the store is left as it is.
        FVLogError("Unresolved error {}, {}", error.description(), Value(error.userInfo()).description());
        // A store that could not be opened has been told about at start-up already.
        if (!DocumentManager::sharedManager().persistentStoreError())
            UIAlertViewHelpers::alertWithBody(NSLocalizedString("The documents could not be read"), error.localizedDescription());
    }
    // Returned even after a failed fetch, so the table still has a controller and shows no rows.
    return controller;
}

void DocumentListController::setupSearchDataSourceForString(const std::optional<std::string>& text) {
    auto controller = newFetchedResultsControllerWithSearch(text);
    auto display = searchDisplayController();
    // Before the display controller exists there is no results table to fill.
    if (!display) return;
    auto results = display->searchResultsTableView();
    // The data source and the delegate get the same controller, so both refer to the same fetched
    // objects.
    searchDataSource_->setTableView(results);
    searchDataSource_->setFetchedResultsController(controller);
    searchDelegate_->setFetchedResultsController(controller);
    results->reloadData();
}

void DocumentListController::updateSortIntentionDidChange(DocumentListUpdateSortIntention&) {
    // The results table is rebuilt only while a search is showing, using the bar's current text.
    if (auto display = searchDisplayController(); display && display->isActive()) {
        setupSearchDataSourceForString(searchBar_->text());
        display->searchResultsTableView()->reloadData();
    }
    // The main table always refetches in the new order.
    setupFetchedResultsController();
    tableView()->reloadData();
}

bool DocumentListController::searchDisplayControllerShouldReloadTableForSearchString(UISearchDisplayController&,
                                                                                     const std::string& text) {
    // Each change of search text builds a new fetch; returning true makes the display controller
    // reload its results table.
    setupSearchDataSourceForString(text);
    return true;
}

long DocumentListController::fetchedCount() const {
    const auto& dataSource = tableViewDataSource();
    // Zero when there is no data source or no fetched results controller yet.
    const auto& controller = dataSource ? dataSource->fetchedResultsController() : nullptr;
    return controller ? static_cast<long>(controller->fetchedObjects().size()) : 0;
}

std::string DocumentListController::debugInformation() const { return fmt::format("{} documents", fetchedCount()); }

std::string DocumentListController::debugDescription() const {
    // Puts the class name, the address and debugInformation in angle brackets, such as "<Name,
    // 0x1234: 3 documents>".
    return fmt::format("<{}, {}: {}>", className(), static_cast<const void*>(this), debugInformation());
}
