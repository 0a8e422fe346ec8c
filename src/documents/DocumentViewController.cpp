/*
 * Runs the document screen: a table of one document's pages in page order, with a header for its
 * name and tags and a toolbar that switches between the add and export items and the selection
 * commands of edit mode. initialize builds the interface and subscribes to the shared context's
 * change notifications. viewDidLoad fetches the pages, stores the aspect ratios of images that
 * have none, and gives the fetch to both the data source and the delegate. Store changes come back
 * through handleDataModelChange, which drops a deleted document, refreshes the title and header,
 * and reloads rows whose pictures changed.
 */
#include "documents/DocumentViewController.h"

#include <chrono>

#include "CoreData/NSFetchRequest.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "Reveal/RevealViewController.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIFont.h"
#include "UIKit/UILongPressGestureRecognizer.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UISwipeGestureRecognizer.h"
#include "documents/DocumentChooser.h"
#include "documents/Document+DocumentView.h"
#include "documents/FVFrontViewController.h"
#include "pages/PageViewControllerDismissIntent.h"
#include "store/DocumentManager.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVEnvironment.h"
#include "store/StringFormat.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UITableView+FV.h"
#include "ui/UIViewController+FV.h"

namespace {

// The page screens reach the document screen and the document chooser through their own
// interfaces; this library provides both.
const bool documentViewLoaderInstalled = [] {
    // Runs once, when the statics are initialised: the loader returns the screen from
    // loadDocumentAndScrollToPage, or null when that screen cannot be shown.
    DocumentPagesScreen::setLoader([](const std::shared_ptr<DocumentPage>& page) -> std::shared_ptr<UIViewController> {
        return DocumentViewController::loadDocumentAndScrollToPage(page);
    });
    DocumentChooser::installForPageSaving();
    return true;
}();

double documentViewSecondsSince(std::chrono::steady_clock::time_point start) {
    // Measured on a steady clock, so changes to the wall clock do not skew the logged timings.
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Data source and delegate

void DocumentViewDataSource::tableViewMoveRowAtIndexPathToIndexPath(UITableView&, const NSIndexPath& from, const NSIndexPath& to) {
    // Dropping a row on its own place changes nothing and saves nothing.
    if (from == to) return;
    auto page = std::dynamic_pointer_cast<DocumentPage>(itemAtIndexPath(from));
    auto document = page ? page->document() : nullptr;
    if (!document) return;
    auto context = document->managedObjectContext();
    // performBlockAndWait returns only once the move has run on the context, so the save below
    // includes it.
    context->performBlockAndWait([&] { document->movePageAtIndexToIndex(from.row(), to.row()); });
    // The table moved the row already: the store's change must not be played on it again.
    setUserDrivenDataModelChange(true);
    NSError error;
    const bool saved = context->save(&error);
    // Cleared right after the save, so later store changes are played on the table again.
    setUserDrivenDataModelChange(false);
    if (saved) {
        // After a successful save, the visible cells are configured again so that each label names
        // its new row.
        refreshVisibleCells();
        return;
    }
    DocumentViewController::reportFailedSave(context, error, NSLocalizedString("The pages could not be reordered"));
    // The rollback in reportFailedSave restores the old order, and the reload puts the rows back
    // to match it.
    if (tableView()) tableView()->reloadData();
}

// The table moved the cells, but each one's label still names the place its page had: the rows
// are described afresh from the pages' new order.
void DocumentViewDataSource::refreshVisibleCells() {
    auto table = tableView();
    auto owner = delegate();
    if (!table || !owner) return;
    for (const auto& cell : table->visibleCells()) {
        const auto indexPath = table->indexPathForCell(cell);
        // A cell the table no longer places has no index path and is skipped.
        if (!indexPath) continue;
        if (auto object = itemAtIndexPath(*indexPath)) owner->tableViewDataSourceConfigureCellWithObject(*this, *cell, object);
    }
}

CGFloat DocumentViewDelegate::rowHeightForAspectRatio(double ratio) {
    const double side = Document::thumbnailSize();
    // A landscape image's row is shorter by its ratio. Example: with a side of 200, a ratio of 2
    // gives 100 plus kRowPadding, while ratios of 1 or below, including the 0 used when there is
    // no image, give the full 200 plus the padding.
    return static_cast<CGFloat>((ratio > 1 ? side / ratio : side) + kRowPadding);
}

CGFloat DocumentViewDelegate::tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    const auto& controller = fetchedResultsController();
    auto page = controller ? std::dynamic_pointer_cast<DocumentPage>(controller->objectAtIndexPath(indexPath)) : nullptr;
    auto image = page ? page->image() : nullptr;
    // A row without a page or an image gets ratio 0, and so a row of full height.
    return rowHeightForAspectRatio(image ? image->aspectRatio() : 0);
}

bool DocumentViewDelegate::tableViewShouldIndentWhileEditingRowAtIndexPath(UITableView&, const NSIndexPath&) {
    // Rows indent in edit mode only where the environment reports that 8.0 is not met.
    return !FVEnvironment::sharedFVEnvironment().isRequiredIOSVersion("8.0");
}

void DocumentViewDelegate::tableViewWillDisplayCellForRowAtIndexPath(UITableView&, UITableViewCell& cell, const NSIndexPath&) {
    // The only test is a width of exactly 1 point: each such subview of the cell gets a clear
    // background.
    for (const auto& subview : cell.subviews())
        if (subview->frame().size.width == 1) subview->setBackgroundColor(UIColor::clearColor());
}

// ---------------------------------------------------------------------------------------------
// Making and showing

std::shared_ptr<DocumentViewController> DocumentViewController::loadDocumentAndScrollToPage(const std::shared_ptr<DocumentPage>& page) {
    auto document = page ? page->document() : nullptr;
    auto reveal = std::dynamic_pointer_cast<RevealViewController>(UIViewControllerFV::revealController());
    auto front = std::dynamic_pointer_cast<FVFrontViewController>(reveal ? reveal->frontViewController() : nullptr);
    // Both a page that has a document and a front view controller of the FVFrontViewController
    // type are needed; otherwise nothing is shown and null is returned.
    if (!document || !front) return nullptr;
    auto screen = initWithDocument(document);
    front->showDetailViewControllerWithoutAnimationSender(screen, nullptr);
    return screen;
}

std::shared_ptr<DocumentViewController> DocumentViewController::initWithDocument(std::shared_ptr<Document> document) {
    auto screen = FVTableViewController::create<DocumentViewController>();
    // setDocument can run before the header and the intention exist; viewDidLoad hands them the
    // document again.
    screen->setDocument(std::move(document));
    return screen;
}

DocumentViewController::DocumentViewController() = default;

DocumentViewController::~DocumentViewController() {
    // The observer is removed only if initialize added it.
    if (observingStore_) NSNotificationCenter::defaultCenter().removeObserver(this);
}

std::shared_ptr<DocumentViewController> DocumentViewController::self() {
    return std::dynamic_pointer_cast<DocumentViewController>(shared_from_this());
}

void DocumentViewController::initialize() {
    indexPathOfCellToScrollTo_.reset();
    // -1 means that no offset is saved; restoreScrollPositionBeforeOpeningPageView tests for
    // exactly that value.
    scrollPositionBeforeOpeningPageView_ = -1;
    setEmptyViewMessage(NSLocalizedString("This document doesn't have any page."));
    setIsMainViewController(false);
    makeInterface();
    auto context = DocumentManager::sharedManager().managedObjectContext();
    std::weak_ptr<DocumentViewController> weakSelf = self();
    // Only the shared context's object changes are observed. The block holds the screen weakly, so
    // a notification that arrives after the screen has gone does nothing.
    NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
        self(),
        [weakSelf](const NSNotification& notification) {
            if (auto screen = weakSelf.lock()) screen->handleDataModelChange(notification);
        },
        std::string(NSManagedObjectContextObjectsDidChangeNotification), context.get());
    observingStore_ = true;
}

// What the screen's layout file made and connected.
void DocumentViewController::makeInterface() {
    // 320 is only a starting width; viewDidLoad sets the header to the table's width.
    headerView_ = DocumentViewHeaderView::initWithFrame(CGRectMake(0, 0, 320, kHeaderHeight));
    editDocumentIntention_ = std::make_shared<EditDocumentIntention>();
    editDocumentIntention_->setViewControllerForPresenting(self());
    // The screen owns the intention, and the buttons hold it weakly.
    std::weak_ptr<EditDocumentIntention> weakIntention = editDocumentIntention_;
    headerView_->titleButton()->addTargetActionForControlEvents(
        [weakIntention](UIControl& sender) {
            if (auto intention = weakIntention.lock()) intention->showDocumentProperties(&sender);
        },
        UIControlEventTouchUpInside);
    headerView_->tagsButton()->addTargetActionForControlEvents(
        [weakIntention](UIControl& sender) {
            if (auto intention = weakIntention.lock()) intention->showDocumentTags(&sender);
        },
        UIControlEventTouchUpInside);
    std::weak_ptr<DocumentViewController> weakSelf = self();
    auto swipe = std::make_shared<UISwipeGestureRecognizer>([weakSelf](UIGestureRecognizer& recognizer) {
        if (auto screen = weakSelf.lock()) screen->deleteGestureRecognizerSwiped(recognizer);
    });
    // Left over a row, as a finger pushes the page aside to reveal its delete button.
    swipe->setDirection(UISwipeGestureRecognizerDirectionLeft);
    // Only stored here; viewDidLoad adds it to the table.
    deleteGestureRecognizer_ = swipe;
    // Not attached here; viewDidAppear puts it on the add button's view.
    openCameraLongPressGestureRecognizer_ = std::make_shared<UILongPressGestureRecognizer>([weakSelf](UIGestureRecognizer& recognizer) {
        if (auto screen = weakSelf.lock()) screen->openCameraLongPressGestureRecognizerPressed(recognizer);
    });
}

void DocumentViewController::setDocument(std::shared_ptr<Document> document) {
    // Setting the same document again changes nothing, so the recorded title and tags are not
    // reset.
    if (document == document_) return;
    document_ = std::move(document);
    // The title and tags shown are recorded so that followDocumentChanges can tell a change to the
    // document from any other store change.
    shownTitle_ = document_ ? DocumentDocumentView::titleStr(*document_) : std::string();
    shownTags_ = document_ ? DocumentDocumentView::tagsStr(*document_) : std::string();
    // The header and the intention follow, so that no button opens a screen on a document that is gone.
    if (headerView_) headerView_->setDocument(document_);
    if (editDocumentIntention_) editDocumentIntention_->setDocument(document_);
}

std::shared_ptr<NSFetchedResultsController> DocumentViewController::fetchedResultsController() {
    // No document gives no controller, and viewDidLoad then skips the aspect-ratio pass.
    if (!document_) return nullptr;
    NSFetchRequest request("DocumentPage");
    // Only this document's pages, in page order, read in batches of twenty.
    request.setPredicate(NSPredicate::predicateWithFormat("document == %@", {document_}));
    request.setSortDescriptors({DocumentPage::orderSortDescriptor()});
    request.setFetchBatchSize(20);
    auto context = DocumentManager::sharedManager().managedObjectContext();
    auto controller = NSFetchedResultsController::create(std::move(request), context, std::nullopt, std::nullopt);
    NSError error;
    if (!controller->performFetch(&error)) {
        // The screen shows no pages rather than end the app; the store is left as it is.
        FVLogError("Unresolved error {}, {}", error.description(), Value(error.userInfo()).description());
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("The pages could not be read"), error.localizedDescription());
    }
    // The controller is returned even after a failed fetch, so the table shows no rows.
    return controller;
}

std::shared_ptr<UITableViewCell> DocumentViewController::cellForPage(const std::shared_ptr<DocumentPage>& page) {
    const auto& controller = tableViewDataSource() ? tableViewDataSource()->fetchedResultsController() : nullptr;
    // No path when there is no fetch, no page, or a page that is not among the fetched ones.
    auto indexPath = controller && page ? controller->indexPathForObject(page) : std::nullopt;
    if (!indexPath) return nullptr;
    return tableView()->cellForRowAtIndexPath(*indexPath);
}

void DocumentViewController::scrollToCellForPage(const std::shared_ptr<DocumentPage>& page) {
    const auto& controller = tableViewDataSource() ? tableViewDataSource()->fetchedResultsController() : nullptr;
    auto indexPath = controller && page ? controller->indexPathForObject(page) : std::nullopt;
    auto table = tableView();
    // The path is checked against the table's current rows, so an out-of-date path does not scroll
    // out of range.
    if (!indexPath || !UITableViewFV::isValidIndexPath(*table, *indexPath)) return;
    table->scrollToRowAtIndexPathAtScrollPositionAnimated(*indexPath, UITableViewScrollPosition::None, false);
}

void DocumentViewController::restoreScrollPositionBeforeOpeningPageView() {
    // Used once, on the way back from the viewer: later appearances leave the list where it is.
    const double offset = std::exchange(scrollPositionBeforeOpeningPageView_, -1);
    // The offset is cleared even when the view is not loaded. Example: an offset of 340 saved on
    // opening a page is applied on the next appearance, and the field is then back at -1.
    if (offset == -1 || !isViewLoaded()) return;
    tableView()->setContentOffset(CGPointMake(0, offset));
}

std::string DocumentViewController::debugDescription() const {
    const std::string name = document_ ? document_->storedName() : std::string();
    const size_t pages = document_ ? document_->pages().size() : 0;
    return "<DocumentViewController: document: " + name + ", number of pages: " + std::to_string(pages) + ">";
}

// ---------------------------------------------------------------------------------------------
// Life cycle

std::shared_ptr<FVTableViewDataSource> DocumentViewController::makeTableViewDataSource() {
    auto dataSource = std::make_shared<DocumentViewDataSource>();
    dataSource->setCellIdentifier(kCellIdentifier);
    dataSource->setCanMoveRows(true);
    // Editable so that edit mode reaches the rows (selection marks and delete buttons); the
    // editing style "none" keeps the platform's delete controls away.
    dataSource->setCanEditRows(true);
    return dataSource;
}

std::shared_ptr<FVTableViewDelegate> DocumentViewController::makeTableViewDelegate() {
    return std::make_shared<DocumentViewDelegate>();
}

void DocumentViewController::registerCells(UITableView& tableView) {
    tableView.registerClassForCellReuseIdentifier<DocumentViewCell>(kCellIdentifier);
}

void DocumentViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // An empty footer stops the table from drawing separators below the last page.
    tableView()->setTableFooterView(std::make_shared<UIView>(CGRectZero));
    auto controller = fetchedResultsController();
    // Images with no stored aspect ratio get one before the table first asks for row heights.
    if (controller) updatePagesAspectRatios(*controller);
    tableViewDataSource()->setFetchedResultsController(controller);
    // The data source and the delegate share one fetched results controller, so rows and row
    // heights read the same pages.
    tableViewDelegate()->setFetchedResultsController(controller);
    auto edit = rightButtonItem(false);
    // Edit is disabled when there is no document.
    edit->setEnabled(document_ != nullptr);
    navigationItem()->setRightBarButtonItem(edit);
    tableView()->setAllowsMultipleSelectionDuringEditing(true);
    tableView()->setAllowsSelectionDuringEditing(true);
    tableView()->addGestureRecognizer(deleteGestureRecognizer_);
    loadToolbar();
    // The header is shown only with a document, sized to the table's width.
    if (document_) {
        headerView_->setFrame(CGRectMake(0, 0, tableView()->bounds().size.width, kHeaderHeight));
        tableView()->setTableHeaderView(headerView_);
    }
    // Set again here, so both follow the document whether or not they existed when setDocument
    // ran.
    headerView_->setDocument(document_);
    editDocumentIntention_->setDocument(document_);
}

void DocumentViewController::setSideMenuPanEnabled(bool enabled) {
    auto reveal = std::dynamic_pointer_cast<RevealViewController>(UIViewControllerFV::revealController());
    if (reveal) reveal->panGestureRecognizer()->setEnabled(enabled);
}

void DocumentViewController::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    // A horizontal drag over the pages is theirs (swipe to delete), not the side menu's.
    setSideMenuPanEnabled(false);
    // The toolbar appears animated except on the pad idiom.
    if (auto navigation = navigationController())
        navigation->setToolbarHiddenAnimated(false, UI_USER_INTERFACE_IDIOM() != UIUserInterfaceIdiom::Pad);
    restoreScrollPositionBeforeOpeningPageView();
    // The pending path is taken and cleared before it is checked, so it is used at most once, even
    // when it is not valid.
    if (auto indexPath = std::exchange(indexPathOfCellToScrollTo_, std::nullopt);
        indexPath && UITableViewFV::isValidIndexPath(*tableView(), *indexPath)) {
        tableView()->scrollToRowAtIndexPathAtScrollPositionAnimated(*indexPath, UITableViewScrollPosition::None, false);
    }
    // With no document, the empty view says so in place of the no-pages message.
    if (!document_) {
        setEmptyViewMessage(NSLocalizedString("No Document Selected"));
        showEmptyView(true);
    }
}

void DocumentViewController::viewDidAppear(bool animated) {
    FVTableViewController::viewDidAppear(animated);
    if (!addPageBarButtonItem_) return;
    auto addView = addPageBarButtonItem_->view();
    // The add item's view is attached to once and not again while the recogniser is already on
    // that view. An add item rebuilt by updateButtonsToMatchTableState gets the recogniser on the
    // next appearance.
    if (addView && openCameraLongPressGestureRecognizer_->view() != addView) addView->addGestureRecognizer(openCameraLongPressGestureRecognizer_);
}

void DocumentViewController::viewWillDisappear(bool animated) {
    FVTableViewController::viewWillDisappear(animated);
    // The side menu's pan is given back for the screens that follow.
    setSideMenuPanEnabled(true);
}

// ---------------------------------------------------------------------------------------------
// Title and buttons

void DocumentViewController::updateTitle() {
    auto button = UIButton::buttonWithType(UIButtonType::Custom);
    button->setTitleForState(document_ ? DocumentDocumentView::titleStr(*document_) : std::string(), UIControlStateNormal);
    button->setTitleColorForState(UIColor::blackColor(), UIControlStateNormal);
    button->setTitleColorForState(UIColor::grayColor(), UIControlStateHighlighted);
    button->titleLabel()->setFont(UIFont::boldSystemFontOfSize(UIFont::buttonFontSize()));
    button->titleLabel()->setLineBreakMode(NSLineBreakMode::ByTruncatingTail);
    // Sized to the whole name: the bar narrows it (the name ends in an ellipsis) only when its
    // buttons leave less room.
    button->sizeToFit();
    // Without a document the title is empty and tapping it does nothing.
    if (document_) {
        std::weak_ptr<EditDocumentIntention> weakIntention = editDocumentIntention_;
        button->addTargetActionForControlEvents(
            [weakIntention](UIControl& sender) {
                if (auto intention = weakIntention.lock()) intention->showDocumentProperties(&sender);
            },
            UIControlEventTouchUpInside);
    }
    navigationItem()->setTitleView(button);
}

std::shared_ptr<UIBarButtonItem> DocumentViewController::rightButtonItem(bool deleteMode) {
    // Outside delete mode the right item is the standard edit toggle.
    if (!deleteMode) return editButtonItem();
    std::weak_ptr<DocumentViewController> weakSelf = self();
    return UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Done, [weakSelf](UIBarButtonItem&) {
        if (auto screen = weakSelf.lock()) screen->doneEditingDeleteMode();
    });
}

void DocumentViewController::setEditingAnimated(bool editing, bool animated) {
    // Entering edit mode ends a swipe's delete mode: the selection marks take over.
    if (editing && editingIndexPath_) doneEditingDeleteMode();
    FVTableViewController::setEditingAnimated(editing, animated);
    // The buttons are rebuilt after the table has switched mode, because they read isEditing.
    updateButtonsToMatchTableState();
}

void DocumentViewController::updateButtonsToMatchTableState() {
    std::weak_ptr<DocumentViewController> weakSelf = self();
    // Turns a member function into a bar-item action that holds the screen weakly.
    auto act = [weakSelf](void (DocumentViewController::*action)()) {
        return [weakSelf, action](UIBarButtonItem&) {
            if (auto screen = weakSelf.lock()) ((*screen).*action)();
        };
    };
    auto space = [] { return UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::FlexibleSpace, {}); };
    auto item = navigationItem();
    auto exportItem = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Action,
                                                                              act(&DocumentViewController::exportPages));
    // Kept as the item from which the export workflow is presented.
    presentExportWorkflowFromBarButtonItem_ = exportItem;
    // Outside edit mode: no left item, a toolbar of add, space and export, and the document's
    // title.
    if (!tableView()->isEditing()) {
        item->setLeftBarButtonItem(nullptr);
        addPageBarButtonItem_ = UIBarButtonItem::initWithImageStyleTargetAction(UIImage::imageNamed("add"), UIBarButtonItemStyle::Plain,
                                                                               act(&DocumentViewController::openImagePicker));
        addPageBarButtonItem_->setAccessibilityLabel("Add page");
        addPageBarButtonItem_->setEnabled(document_ != nullptr);
        exportItem->setAccessibilityLabel("Export");
        exportItem->setEnabled(document_ != nullptr);
        setToolbarItems({addPageBarButtonItem_, space(), exportItem});
        updateTitle();
        return;
    }
    // In edit mode the left item toggles select-all and is enabled from one row up; Move, Trash
    // and Export need at least one selected row.
    const long rows = tableView()->numberOfRowsInSection(0);
    const bool everything = isEverythingSelected();
    auto selectAll = UIBarButtonItem::initWithImageStyleTargetAction(UIImage::imageNamed(everything ? "deselect-all" : "select-all"),
                                                                     UIBarButtonItemStyle::Plain, act(&DocumentViewController::editSelectAll));
    selectAll->setAccessibilityLabel(everything ? "Deselect All" : "Select All");
    selectAll->setEnabled(rows >= 1);
    item->setLeftBarButtonItem(selectAll);
    const long count = selectedCount();
    auto move = UIBarButtonItem::initWithTitleStyleTargetAction(NSLocalizedString("Move"), UIBarButtonItemStyle::Bordered,
                                                                act(&DocumentViewController::editMoveSelected));
    move->setEnabled(count >= 1);
    auto trash = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Trash,
                                                                          act(&DocumentViewController::editDeleteSelected));
    trash->setEnabled(count >= 1);
    exportItem->setEnabled(count >= 1);
    setToolbarItems({move, space(), trash, space(), exportItem});
    // With nothing selected the document's title stays; otherwise the title gives the count, as in
    // "3 Selected".
    if (count == 0) {
        updateTitle();
        return;
    }
    item->setTitleView(nullptr);
    item->setTitle(StringFormat::fill(NSLocalizedString("%ld Selected"), {std::to_string(count)}));
}

long DocumentViewController::selectedCount() { return static_cast<long>(tableView()->indexPathsForSelectedRows().size()); }

std::vector<std::shared_ptr<DocumentPage>> DocumentViewController::selectedPages() {
    std::vector<std::shared_ptr<DocumentPage>> pages;
    for (const auto& indexPath : tableView()->indexPathsForSelectedRows())
        if (auto page = std::dynamic_pointer_cast<DocumentPage>(tableViewDataSource()->itemAtIndexPath(indexPath))) pages.push_back(page);
    return pages;
}

// An empty document has nothing to deselect: its disabled button offers to select all, as the lists' does.
bool DocumentViewController::isEverythingSelected() {
    const long rows = tableView()->numberOfRowsInSection(0);
    // Example: 3 rows with 3 selected is everything; a table with 0 rows never is.
    return rows > 0 && selectedCount() == rows;
}

// ---------------------------------------------------------------------------------------------
// Aspect ratios

void DocumentViewController::updatePagesAspectRatios(NSFetchedResultsController& controller) {
    FVLogInfo("Checking if aspect ratios need changes");
    const auto t0 = std::chrono::steady_clock::now();
    // The ratios are written through the silent context; each image is fetched there again by its
    // object ID.
    auto silent = DocumentManager::sharedManager().silentChangeManagedObjectContext();
    for (const auto& object : controller.fetchedObjects()) {
        auto page = std::dynamic_pointer_cast<DocumentPage>(object);
        auto image = page ? page->image() : nullptr;
        // Only images whose stored ratio is 0 are touched, and the ratio is computed on this
        // context's image before the switch to the silent one.
        if (!image || image->storedAspectRatio() != 0) continue;
        const double ratio = image->aspectRatio();
        const auto imageID = image->objectID();
        // Each write blocks until done, so the ratio and the ID captured by reference are still
        // alive when it runs.
        silent->performBlockAndWait([&] {
            if (auto copy = DocumentPageImage::instanceWithObjectIDInManagedObjectContext(imageID, silent)) copy->setAspectRatio(ratio);
        });
    }
    const double checkTime = documentViewSecondsSince(t0);
    FVLogInfo("Now saving changes to aspect ratios");
    const auto t1 = std::chrono::steady_clock::now();
    bool changed = false;
    silent->performBlockAndWait([&] {
        // The save runs only when a ratio was set, and a failure is only logged.
        changed = silent->hasChanges();
        NSError error;
        if (changed && !silent->save(&error)) FVLogError("Error while updating aspect ratios: {}", error.description());
    });
    // A refetch lets the screen's controller see the saved ratios; with no change, the first fetch
    // stands.
    if (changed) {
        NSError error;
        if (!controller.performFetch(&error))
            FVLogError("Error while reloading fetchedResultsController after refreshing aspect ratios: {}, {}", error.description(),
                       Value(error.userInfo()).description());
    }
    FVLogInfo("updating page aspect ratios: check time = {:f}, save time = {:f}", checkTime, documentViewSecondsSince(t1));
}

// ---------------------------------------------------------------------------------------------
// Rows

void DocumentViewController::tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource&, UITableViewCell& cell,
                                                                        const std::shared_ptr<NSManagedObject>& object) {
    auto* pageCell = dynamic_cast<DocumentViewCell*>(&cell);
    auto page = std::dynamic_pointer_cast<DocumentPage>(object);
    // Cells of another type, or objects that are not pages, are left as they are.
    if (!pageCell || !page) return;
    pageCell->setThumbnail(page->thumbnail());
    auto indexPath = tableViewDataSource()->fetchedResultsController()->indexPathForObject(page);
    // The delete button shows on every row in edit mode, and outside edit mode only on the row of
    // a swipe's delete mode.
    pageCell->setShowsDeleteButton(tableView()->isEditing() || (indexPath && indexPath == editingIndexPath_));
    pageCell->setDelegate(std::static_pointer_cast<DocumentViewCellDelegate>(self()));
    // The row's place, not the page's stored order: orders are data and may have gaps.
    const long place = indexPath ? indexPath->row() + 1 : 0;
    // Row 0 is labelled "page 1"; a page with no path gets an empty label.
    pageCell->setAccessibilityLabel(place > 0 ? StringFormat::fill("page %ld", {std::to_string(place)}) : std::string());
    auto image = page->image();
    // An empty path when the page has no image, which the subview's description treats as no file.
    pageCell->setPageImageFile(image ? image->filename() : std::filesystem::path());
}

void DocumentViewController::tableViewDataSourceDidChangeContent(FVTableViewDataSource& dataSource) {
    FVTableViewController::tableViewDataSourceDidChangeContent(dataSource);
    // Row counts and the selection may have changed, so the toolbar is rebuilt.
    updateButtonsToMatchTableState();
}

void DocumentViewController::tableViewDelegateDidSelectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>& item) {
    // In edit mode a tap only selects: the toolbar follows the new count and no page opens.
    if (tableView()->isEditing()) {
        updateButtonsToMatchTableState();
        return;
    }
    auto page = std::dynamic_pointer_cast<DocumentPage>(item);
    auto indexPath = page ? tableViewDataSource()->fetchedResultsController()->indexPathForObject(page) : std::nullopt;
    if (!indexPath) return;
    // The offset is kept so that the list returns to it when the viewer closes.
    scrollPositionBeforeOpeningPageView_ = tableView()->contentOffset().y;
    openPageViewControllerWithIndex(indexPath->row());
}

void DocumentViewController::tableViewDelegateDidDeselectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>&) {
    if (tableView()->isEditing()) updateButtonsToMatchTableState();
}

void DocumentViewController::openPageViewControllerWithIndex(long index) {
    auto intent = PageViewControllerDismissIntent::initWithPageViewControllerInFavorOfPageWithID(nullptr, std::nullopt);
    intent->showPageWithIndexFromDocumentViewController(index, self());
    // The row stays unselected behind the viewer.
    if (auto selected = tableView()->indexPathForSelectedRow()) tableView()->deselectRowAtIndexPathAnimated(*selected, false);
}

// ---------------------------------------------------------------------------------------------
// Following the document

void DocumentViewController::handleDataModelChange(const NSNotification& notification) {
    // Without a document there is nothing to follow.
    if (!document_) return;
    auto deleted = notification.userInfoValue<NSManagedObjectSet>(std::string(NSDeletedObjectsKey));
    // When the document itself is deleted, setDocument(nullptr) also clears the header and the
    // intention.
    if (deleted && std::find(deleted->begin(), deleted->end(), document_) != deleted->end()) {
        setDocument(nullptr);
        return;
    }
    followDocumentChanges();
    reloadRowsOfChangedPictures(notification);
}

// A page's picture changes without the page itself (a turn): its row gets the new thumbnail and
// height once the store's change has reached the table.
void DocumentViewController::reloadRowsOfChangedPictures(const NSNotification& notification) {
    std::vector<std::weak_ptr<DocumentPage>> pages;
    // Both updated and refreshed objects are checked; only page images whose page belongs to this
    // document count.
    for (const char* key : {NSUpdatedObjectsKey.data(), NSRefreshedObjectsKey.data()}) {
        auto objects = notification.userInfoValue<NSManagedObjectSet>(key);
        // A key absent from the notification reads as an empty set.
        for (const auto& object : objects ? *objects : NSManagedObjectSet{}) {
            auto image = std::dynamic_pointer_cast<DocumentPageImage>(object);
            auto page = image ? image->page() : nullptr;
            // The pages are held weakly across the deferred reload.
            if (page && page->document() == document_) pages.push_back(page);
        }
    }
    if (pages.empty() || !isViewLoaded()) return;
    std::weak_ptr<DocumentViewController> weakSelf = self();
    // Deferred to a later turn of the main queue, after the table has taken the same change; pages
    // that are no longer fetched have no path and are skipped.
    dispatch_async(dispatch_get_main_queue(), [weakSelf, pages] {
        auto screen = weakSelf.lock();
        const auto& controller = screen ? screen->tableViewDataSource()->fetchedResultsController() : nullptr;
        if (!controller) return;
        std::vector<NSIndexPath> rows;
        for (const auto& weakPage : pages)
            if (auto indexPath = controller->indexPathForObject(weakPage.lock())) rows.push_back(*indexPath);
        if (!rows.empty()) screen->tableView()->reloadRowsAtIndexPathsWithRowAnimation(rows, UITableViewRowAnimation::None);
    });
}

// A new name, or tags added, removed or renamed: the title and the header show them at once.
void DocumentViewController::followDocumentChanges() {
    const std::string title = DocumentDocumentView::titleStr(*document_);
    const std::string tags = DocumentDocumentView::tagsStr(*document_);
    // Most store changes leave both strings as they were and stop here.
    if (title == shownTitle_ && tags == shownTags_) return;
    shownTitle_ = title;
    shownTags_ = tags;
    if (!isViewLoaded()) return;
    // In edit mode with a selection, the title shows the count and is left alone.
    if (!tableView()->isEditing() || selectedCount() == 0) updateTitle();
    headerView_->setDocument(document_);
}

void DocumentViewController::reportFailedSave(const std::shared_ptr<NSManagedObjectContext>& context, const NSError& error,
                                              const std::string& message) {
    // The change is undone rather than left unsaved in memory, where a later save would store it.
    FVLogError("Unresolved error {}, {}", error.description(), Value(error.userInfo()).description());
    // Rolled back before the alert, so the context no longer holds the failed change while the
    // message shows.
    if (context) context->rollback();
    UIAlertViewHelpers::alertWithBody(message, error.localizedDescription());
}
