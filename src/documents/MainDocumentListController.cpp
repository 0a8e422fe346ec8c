/*
 * The app's main document list. It adds a floating scan button and a multi-select editing mode
 * with select-all, merge, delete and export, and it opens a tapped document in whichever front
 * container holds the list. Delete and merge run in the document manager on a background queue
 * under a progress overlay, and any failure is reported back on the main queue. Image picking
 * (camera, library, cloud, or a file handed to the app) goes through a PickImageIntent that the
 * list owns and acts as delegate for, and it leads to the new-page screen. Auto-upload is enabled
 * only while the list is on screen.
 */
#include "documents/MainDocumentListController.h"

#include "Analytics/UsageAnalytics.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UISplitViewController.h"
#include "Reveal/RevealViewController.h"
#include "export/AutoUploaderController.h"
#include "documents/DocumentViewController.h"
#include "documents/FVFrontViewController.h"
#include "documents/FVSplitViewController.h"
#include "imaging/UIImage+FV.h"
#include "UIKit/UIApplication.h"
#include "pages/NewPageViewController.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/StringFormat.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+FV.h"
#include "ui/UIViewController+HUD.h"

namespace {

void mainListLogEvent(std::string_view name) { UsageAnalytics::sharedAnalytics().logEvent(name); }

// Looks up the localized format for key and passes value, already converted to a string, as its
// one argument.
std::string mainListFormat(const char* key, const std::string& value) {
    return StringFormat::fill(NSLocalizedString(key), {value});
}

}  // namespace

MainDocumentListController::MainDocumentListController() = default;

MainDocumentListController::~MainDocumentListController() = default;

// Needs the controller to be owned by a shared_ptr; the result is shared by the closures and
// delegates set up below.
std::shared_ptr<MainDocumentListController> MainDocumentListController::self() {
    return std::dynamic_pointer_cast<MainDocumentListController>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Life cycle

void MainDocumentListController::viewDidLoad() {
    DocumentListController::viewDidLoad();
    // Starts 112×56 at the origin; updateCameraButtonPosition then moves it to the bottom-left.
    // The flexible right and top margins keep it pinned there when the view resizes.
    scanButton_ = ScanButton::initWithFrame(CGRectMake(0, 0, 112, 56));
    scanButton_->setDelegate(std::static_pointer_cast<ScanButtonDelegate>(self()));
    scanButton_->setAutoresizingMask(UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin);
    view()->addSubview(scanButton_);
    updateCameraButtonPosition();
    // On a tablet, fills the detail side with an empty document screen from the start.
    loadDefaultViewController();
    AutoUploaderController::sharedAutoUploader().start();
    // The selection survives reappearing; viewWillAppear decides which rows to clear.
    setClearsSelectionOnViewWillAppear(false);
}

void MainDocumentListController::viewWillAppear(bool animated) {
    DocumentListController::viewWillAppear(animated);
    navigationItem()->setRightBarButtonItem(editButtonItem());
    // Back from a document on a phone: its row is cleared. Beside its open document on a tablet
    // the row stays selected, and so does a selection being edited.
    const auto& selected = tableView()->indexPathsForSelectedRows();
    // Only a single selection outside editing is cleared, so a multi-row selection survives.
    if (selected.size() == 1 && !isEditing()) tableView()->deselectRowAtIndexPathAnimated(selected.front(), true);
    updateButtonsToMatchTableState();
}

void MainDocumentListController::viewDidAppear(bool animated) {
    DocumentListController::viewDidAppear(animated);

    // Auto-upload is on only between appearing and disappearing.
    AutoUploaderController::sharedAutoUploader().setIsAutoUploadEnabled(true);
}

void MainDocumentListController::viewDidDisappear(bool animated) {
    DocumentListController::viewDidDisappear(animated);
    AutoUploaderController::sharedAutoUploader().setIsAutoUploadEnabled(false);
}

void MainDocumentListController::setupTitle() { navigationItem()->setTitle(NSLocalizedString("Documents")); }

// ---------------------------------------------------------------------------------------------
// Selection and editing

long MainDocumentListController::selectedCount() { return static_cast<long>(tableView()->indexPathsForSelectedRows().size()); }

// Follows the order of indexPathsForSelectedRows and skips any row whose item is not a Document.
std::vector<std::shared_ptr<Document>> MainDocumentListController::selectedDocuments() {
    std::vector<std::shared_ptr<Document>> documents;
    const auto& dataSource = tableViewDataSource();
    for (const auto& indexPath : tableView()->indexPathsForSelectedRows())
        if (auto document = std::dynamic_pointer_cast<Document>(dataSource->itemAtIndexPath(indexPath))) documents.push_back(document);
    return documents;
}

std::vector<NSManagedObjectID> MainDocumentListController::selectedDocumentsIDs() {
    std::vector<NSManagedObjectID> ids;
    for (const auto& document : selectedDocuments()) ids.push_back(document->objectID());
    return ids;
}

// An empty list has nothing to deselect: its disabled button offers to select all.
bool MainDocumentListController::isEverythingSelected() {
    const long rows = tableView()->numberOfRowsInSection(0);
    // For example, 5 rows with 5 selected gives true, and 0 rows gives false even though 0 equals
    // 0.
    return rows > 0 && selectedCount() == rows;
}

void MainDocumentListController::setEditingAnimated(bool editing, bool animated) {
    DocumentListController::setEditingAnimated(editing, animated);
    // The toolbar, which holds merge, delete and export, is shown only while editing.
    if (auto navigation = navigationController()) navigation->setToolbarHiddenAnimated(!editing, true);
    updateButtonsToMatchTableState();
    std::weak_ptr<MainDocumentListController> weakSelf = self();
    // isEditing has already changed, so inside the animation the button rises by kToolbarHeight to
    // clear the toolbar and fades to 0 while editing; the closure holds only a weak pointer.
    UIView::animateWithDurationAnimations(kEditingAnimationDuration, [weakSelf, editing] {
        auto list = weakSelf.lock();
        if (!list || !list->scanButton_) return;
        list->updateCameraButtonPosition();
        list->scanButton_->setAlpha(editing ? 0 : 1);
    });
    updateCameraButtonPosition();
}

void MainDocumentListController::updateButtonsToMatchTableState() {
    auto item = navigationItem();
    // Leaving edit mode restores the plain bar: no toolbar items, the reveal toggle on the left
    // and the normal title.
    if (!isEditing()) {
        setToolbarItems({});
        item->setLeftBarButtonItem(nullptr);
        UIViewControllerFV::setupRevealToggle(*this);
        setupTitle();
        return;
    }
    std::weak_ptr<MainDocumentListController> weakSelf = self();
    // Wraps a member function in a bar-button action that holds the list weakly, so the buttons do
    // not keep it alive.
    auto act = [weakSelf](void (MainDocumentListController::*action)()) {
        return [weakSelf, action](UIBarButtonItem&) {
            if (auto list = weakSelf.lock()) ((*list).*action)();
        };
    };
    const bool everything = isEverythingSelected();
    // When everything is selected, the button shows and performs deselect-all instead.
    auto selectAll = UIBarButtonItem::initWithImageStyleTargetAction(
        UIImage::imageNamed(everything ? "deselect-all" : "select-all"), UIBarButtonItemStyle::Plain,
        act(&MainDocumentListController::editSelectAll));
    selectAll->setAccessibilityLabel(everything ? "Deselect All" : "Select All");
    selectAll->setEnabled(tableView()->numberOfRowsInSection(0) > 0);
    item->setLeftBarButtonItem(selectAll);

    const long count = selectedCount();
    auto merge = UIBarButtonItem::initWithTitleStyleTargetAction(NSLocalizedString("Merge"), UIBarButtonItemStyle::Bordered,
                                                                 act(&MainDocumentListController::editMergeSelected));
    // Merging needs at least two documents; delete and export need at least one.
    merge->setEnabled(count >= 2);
    auto trash = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Trash,
                                                                          act(&MainDocumentListController::editDeleteSelected));
    trash->setEnabled(count >= 1);
    auto action = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Action,
                                                                           act(&MainDocumentListController::editExport));
    action->setEnabled(count >= 1);
    auto space = [] { return UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::FlexibleSpace, {}); };
    setToolbarItems({merge, space(), trash, space(), action});
    // The buttons are rebuilt on each call, so the stored action button is refreshed here as well.
    presentExportWorkflowFromBarButtonItem_ = action;

    // For example, 3 selected rows give the localized "3 Selected"; with none selected the plain
    // title returns.
    if (count > 0) item->setTitle(mainListFormat("%ld Selected", std::to_string(count)));
    else setupTitle();
}

void MainDocumentListController::editSelectAll() {
    FVLogInfo("Selecting all {} documents", selectedCount());
    auto table = tableView();
    // This must be read before the deselection below, which would always make it false.
    const bool everything = isEverythingSelected();
    // Selecting all starts afresh, so that the selection's order is the rows' order.
    for (const auto& indexPath : std::vector<NSIndexPath>(table->indexPathsForSelectedRows()))
        table->deselectRowAtIndexPathAnimated(indexPath, true);
    if (!everything) {
        const long rows = table->numberOfRowsInSection(0);
        // Only section 0 is selected, matching the row count isEverythingSelected uses.
        for (long row = 0; row < rows; ++row)
            table->selectRowAtIndexPathAnimatedScrollPosition(NSIndexPath::indexPathForRowInSection(row, 0), true,
                                                              UITableViewScrollPosition::None);
    }
    updateButtonsToMatchTableState();
}

// ---------------------------------------------------------------------------------------------
// Delete, merge, export

void MainDocumentListController::editDeleteSelected() {
    mainListLogEvent("MULTISELECT_DELETE_DOCUMENTS");
    const long count = selectedCount();
    // With nothing selected, no question is asked.
    if (count == 0) return;
    const std::string question = count == 1 ? mainListFormat("Delete '%@'?", selectedDocuments().front()->name())
                                            : mainListFormat("Delete %llu documents?", std::to_string(count));
    std::weak_ptr<MainDocumentListController> weakSelf = self();
    // The confirm callback ignores the button index, and the cancel callback does nothing.
    UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
        question, "", NSLocalizedString("No"), {NSLocalizedString("Yes")},
        [weakSelf](long) {
            if (auto list = weakSelf.lock()) list->confirmDeleteSelected();
        },
        [] {});
}

void MainDocumentListController::confirmDeleteSelected() {
    mainListLogEvent("MULTISELECT_DELETE_DOCUMENTS_CONFIRMED");
    FVLogInfo("Deleting {} documents", selectedCount());
    // Only managed object IDs, not the objects themselves, go to the background queue.
    auto ids = selectedDocumentsIDs();
    runUnderOverlay(NSLocalizedString("Deleting…"), NSLocalizedString("The documents could not be deleted"),
                    [ids] { return DocumentManager::sharedManager().deleteDocumentsWithIDs(ids); });
}

void MainDocumentListController::editMergeSelected() {
    mainListLogEvent("MULTISELECT_MERGE_DOCUMENTS");
    // The IDs follow the selection order, and editSelectAll resets that order to row order.
    auto ids = selectedDocumentsIDs();
    FVLogInfo("Merging {} documents", selectedCount());
    // The first selected document is the one the others are appended to.
    runUnderOverlay(NSLocalizedString("Merging…"), NSLocalizedString("The documents could not be merged"),
                    [ids] { return DocumentManager::sharedManager().mergeDocumentsWithIDs(ids); });
}

void MainDocumentListController::runUnderOverlay(const std::string& label, const std::string& failureTitle,
                                                 std::function<std::optional<NSError>()> work) {
    // The overlay goes up first; on a tablet, loadDefaultViewController then swaps the detail side
    // for an empty screen so it does not show a document that is being changed.
    auto hud = UIViewControllerHUD::showHudWithText(*this, label);
    loadDefaultViewController();
    // The work runs on the high-priority global queue; hiding the overlay and showing any alert go
    // back to the main queue.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH), [work = std::move(work), hud, failureTitle] {
        // An empty optional means success.
        auto failure = work();
        dispatch_async(dispatch_get_main_queue(), [hud, failure, failureTitle] {
            if (hud) hud->hideAnimated(true);
            // The store undid the whole change; the user hears why nothing happened.
            if (failure) UIAlertViewHelpers::alertWithBody(failureTitle, failure->localizedDescription());
        });
    });
}

void MainDocumentListController::editExport() {
    mainListLogEvent("MULTISELECT_EXPORT_DOCUMENTS");
    FVLogInfo("Exporting {} documents", selectedCount());
    std::vector<std::shared_ptr<Exportable>> exportables;
    // One exportable per selected document, in selection order.
    for (const auto& document : selectedDocuments()) exportables.push_back(DocumentExportable::initWithDocument(document));
    auto sheet = StartExportViewController::initWithExportContainer(ExportContainer::initWithExportables(std::move(exportables)));
    sheet->setDelegate(std::static_pointer_cast<StartExportViewControllerDelegate>(self()));
    auto navigation = UINavigationController::initWithRootViewController(sheet);
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    presentViewControllerAnimatedCompletion(navigation, true);
}

void MainDocumentListController::startExportViewControllerDidSelectPluginNameExportContainer(
    StartExportViewController&, const std::string&, const std::shared_ptr<ExportContainer>& container) {
    std::weak_ptr<MainDocumentListController> weakSelf = self();
    // The export workflow starts only in the dismissal's completion, and it does not start at all
    // if the list is gone by then.
    UIViewControllerFV::dismissViewControllerAnimatedAlwaysCompletion(*this, true, [weakSelf, container] {
        auto list = weakSelf.lock();
        if (!list) return;
        UIViewControllerExport::startExportWorkflowWithExportContainerDelegate(
            list, container, std::static_pointer_cast<ExportWorkflowDelegate>(list));
    });
}

void MainDocumentListController::startExportViewControllerDismissed(StartExportViewController& controller) {
    // The sheet is dismissed by whichever controller presented it.
    if (auto presenting = controller.presentingViewController()) presenting->dismissViewControllerAnimatedCompletion(true);
}

// ---------------------------------------------------------------------------------------------
// Rows

void MainDocumentListController::tableViewDataSourceDidChangeContent(FVTableViewDataSource& dataSource) {
    DocumentListController::tableViewDataSourceDidChangeContent(dataSource);
    // A content change can alter the row count, and with it the select-all state and which buttons
    // are enabled.
    updateButtonsToMatchTableState();
}

void MainDocumentListController::tableViewDataSourceDeleteObject(FVTableViewDataSource&,
                                                                 const std::shared_ptr<NSManagedObject>& object) {
    auto document = std::dynamic_pointer_cast<Document>(object);
    if (!document) return;
    // On a tablet, if the document being deleted is the one shown, the detail side is reset before
    // the delete.
    if (auto split = std::dynamic_pointer_cast<FVSplitViewController>(splitViewController())) {
        auto shown = split->documentViewController();
        if (shown && shown->document() == document) loadDefaultViewController();
    }
    auto context = document->managedObjectContext();
    context->deleteObject(document);
    NSError error;
    if (context->save(&error)) return;
    // The document stays: the deletion is undone and the user told, and the app goes on.
    FVLogError("Unresolved error {}, {}", error.description(), Value(error.userInfo()).description());
    // Rollback puts the deleted document back into the context.
    context->rollback();
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("The document could not be deleted"), error.localizedDescription());
}

void MainDocumentListController::tableViewDelegateDidSelectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>& item) {
    // In edit mode a tap only changes the selection; the counts and title are refreshed and no
    // document opens.
    if (tableView()->isEditing()) {
        updateButtonsToMatchTableState();
        return;
    }
    if (auto document = std::dynamic_pointer_cast<Document>(item)) showDocument(document);
}

void MainDocumentListController::tableViewDelegateDidDeselectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>&) {
    if (tableView()->isEditing()) updateButtonsToMatchTableState();
}

void MainDocumentListController::showDocument(const std::shared_ptr<Document>& document) {
    auto screen = DocumentViewController::initWithDocument(document);
    // The container is looked up in order: the reveal container's front, then the split, then the
    // navigation controller, and the plain show call is used only when none of them is one.
    auto reveal = std::dynamic_pointer_cast<RevealViewController>(UIViewControllerFV::revealController());
    auto front = std::dynamic_pointer_cast<FVFrontViewController>(reveal ? reveal->frontViewController() : nullptr);
    // Without the app's container (a list shown on its own), the container that holds the list.
    if (!front) front = std::dynamic_pointer_cast<FVFrontViewController>(splitViewController());
    if (!front) front = std::dynamic_pointer_cast<FVFrontViewController>(navigationController());
    if (front) front->showDetailViewControllerSender(screen, shared_from_this());
    else showViewControllerSender(screen, shared_from_this());
}

void MainDocumentListController::loadDefaultViewController() {
    // A phone has no detail side to fill.
    if (UIDeviceIsPhoneClass()) return;
    auto empty = DocumentViewController::initWithDocument(nullptr);
    // With size classes, the list's own showDetailViewController lets the enclosing split handle
    // it; without them, the split is asked directly and nothing happens outside one.
    if (FVPlatformOffersSizeClasses()) {
        showDetailViewControllerSender(empty, shared_from_this());
        return;
    }
    if (auto split = splitViewController()) split->showDetailViewControllerSender(empty, shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Scanning

CGPoint MainDocumentListController::scanButtonDefaultOrigin() {
    // For example, in a view 600 tall that is not editing, with the 56-tall button, y = 600 -
    // kScanButtonMargin - 56; while editing, kToolbarHeight is subtracted as well.
    CGFloat margin = kScanButtonMargin + (isEditing() ? kToolbarHeight : 0);
    const CGFloat height = scanButton_ ? scanButton_->frame().size.height : 0;
    return CGPointMake(kScanButtonMargin, view()->bounds().size.height - margin - height);
}

void MainDocumentListController::updateCameraButtonPosition() {
    if (!scanButton_) return;
    CGRect frame = scanButton_->frame();
    frame.origin = scanButtonDefaultOrigin();
    scanButton_->setFrame(frame);
}

std::shared_ptr<PickImageIntent> MainDocumentListController::makeIntent() {
    auto list = self();
    // Each action gets a new intent, with this list as both owner and delegate.
    auto intent = FVIntent::makeWithOwner<PickImageIntent>(list);
    intent->setDelegate(list);
    return intent;
}

void MainDocumentListController::openCamera() { makeIntent()->openCamera(); }
void MainDocumentListController::openLibrary() { makeIntent()->openLibrary(); }
void MainDocumentListController::openCloud() { makeIntent()->openCloud(); }

// The accessibility magic tap opens the camera and reports the gesture as handled.
bool MainDocumentListController::accessibilityPerformMagicTap() {
    openCamera();
    return true;
}

void MainDocumentListController::openImageURL(const NSURL& url) {
    FVLogInfo("Image to scan: {}", url.absoluteString());
    // Each URL is kept in openedImageURLs_ in arrival order before the pick starts.
    openedImageURLs_.push_back(url);
    makeIntent()->openImageURL(url);
}

std::shared_ptr<UIViewController> MainDocumentListController::imagePickerIntentViewControllerForPresenting(PickImageIntent&) {
    return self();
}

CGRect MainDocumentListController::imagePickerIntentRectForPopover() { return scanButton_ ? scanButton_->bounds() : CGRectZero; }

// A picked page opens on the new-page screen, which closes back onto this list. The app's copy of
// a file the pick came from (handed over, or imported by the document picker) goes once its page
// is saved or dropped, or at once when the pick ends without a page.
void MainDocumentListController::imagePickerIntentDidPickImagePostProcessingType(PickImageIntent& intent, const UIImagePtr& image,
                                                                                 int32_t postProcessingType) {
    // The file copy is taken before the owner is cleared, so it stays reachable in the closures
    // below.
    auto fileCopy = intent.pickedFileCopy();
    intent.setOwner(nullptr);
    FVLogInfo("Picked page: {} with post-processing type: {}", UIImageFV::imageDescription(image), postProcessingType);
    auto screen = NewPageViewController::loadImagePostProcessingType(image, postProcessingType);
    // When no new-page screen could be made, the copy is discarded at once.
    if (!screen) {
        if (fileCopy) UIApplication::discardInboxCopy(*fileCopy);
        return;
    }
    // The copy is discarded when the new-page screen finishes, whether the page was saved or
    // dropped.
    screen->setFinishBlock([fileCopy](bool) {
        if (fileCopy) UIApplication::discardInboxCopy(*fileCopy);
    });
    configureNewPageViewController(*screen);
}

void MainDocumentListController::imagePickerIntentDidCancel(PickImageIntent& intent) {
    if (const auto& fileCopy = intent.pickedFileCopy()) UIApplication::discardInboxCopy(*fileCopy);
    intent.setOwner(nullptr);
}

void MainDocumentListController::configureNewPageViewController(NewPageViewController& controller) {
    // The new-page screen closes back onto this list.
    controller.setDismissToViewController(self());
}

