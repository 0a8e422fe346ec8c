// The document screen's commands: the swipe's delete mode and the deletion of one page, the
// selection commands of edit mode, the export of the document, and adding a page.

#include "Analytics/UsageAnalytics.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "documents/DocumentViewController.h"
#include "imaging/UIImage+FV.h"
#include "pages/NewPageViewController.h"
#include "pages/PageViewSaveIntentController.h"
#include "store/DocumentManager.h"
#include "store/StringFormat.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+FV.h"
#include "ui/UIViewController+HUD.h"

namespace {

void documentCommandsLogEvent(std::string_view name) { UsageAnalytics::sharedAnalytics().logEvent(name); }

// The document picker came with platform version 8.
bool documentCommandsOfferCloud() {
    const std::string version = UIDevice::currentDevice().systemVersion();
    try {
        // Only the leading integer of the version counts: "8.1" gives 8, so the picker is offered;
        // a string with no leading number throws and gives false.
        return std::stoi(version) >= 8;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Swipe-delete mode

void DocumentViewController::deleteGestureRecognizerSwiped(UIGestureRecognizer& recognizer) {
    // Only a recognised swipe counts, and none while the table is in edit mode, where the
    // selection marks own the rows.
    if (recognizer.state() != UIGestureRecognizerState::Recognized || tableView()->isEditing()) return;
    // A second swipe while a row shows its delete button ends delete mode rather than moving it to
    // another row.
    if (editingIndexPath_) {
        doneEditingDeleteMode();
        return;
    }
    auto table = tableView();
    // A swipe that lands between rows or below the last row finds no index path and does nothing.
    if (auto indexPath = table->indexPathForRowAtPoint(recognizer.locationInView(table))) startEditingDeleteModeForIndexPath(*indexPath);
}

void DocumentViewController::startEditingDeleteModeForIndexPath(const NSIndexPath& indexPath) {
    // The row is recorded even if its cell is not on screen, so that configuring the cell later
    // shows the button on it.
    editingIndexPath_ = indexPath;
    auto cell = std::dynamic_pointer_cast<DocumentViewCell>(tableView()->cellForRowAtIndexPath(indexPath));
    if (cell) {
        cell->setDelegate(std::static_pointer_cast<DocumentViewCellDelegate>(self()));
        cell->setShowsDeleteButton(true);
    }
    // The Done item replaces Edit for as long as delete mode lasts.
    navigationItem()->setRightBarButtonItem(rightButtonItem(true));
    // The tap recogniser that ends the mode is added only when a cell actually shows the button.
    if (!cell || !cell->showsDeleteButton()) return;
    std::weak_ptr<DocumentViewController> weakSelf = self();
    editingDeleteModeGestureRecognizer_ = std::make_shared<UITapGestureRecognizer>([weakSelf](UIGestureRecognizer& recognizer) {
        if (auto screen = weakSelf.lock()) screen->handleEditingDeleteModeGestureRecognizer(recognizer);
    });
    // The delete button still takes its own tap.
    editingDeleteModeGestureRecognizer_->setCancelsTouchesInView(false);
    tableView()->addGestureRecognizer(editingDeleteModeGestureRecognizer_);
}

void DocumentViewController::handleEditingDeleteModeGestureRecognizer(UIGestureRecognizer& recognizer) {
    // A finished tap anywhere on the table ends delete mode.
    if (recognizer.state() == UIGestureRecognizerState::Ended) doneEditingDeleteMode();
}

void DocumentViewController::doneEditingDeleteMode() {
    if (editingIndexPath_) {
        // A cell that is not on screen has no button to hide; clearing editingIndexPath_ below
        // keeps it from getting one when it is configured.
        if (auto cell = std::dynamic_pointer_cast<DocumentViewCell>(tableView()->cellForRowAtIndexPath(*editingIndexPath_)))
            cell->setShowsDeleteButton(false);
    }
    navigationItem()->setRightBarButtonItem(rightButtonItem(false));
    editingIndexPath_.reset();
    if (editingDeleteModeGestureRecognizer_) tableView()->removeGestureRecognizer(editingDeleteModeGestureRecognizer_);
    editingDeleteModeGestureRecognizer_.reset();
}

void DocumentViewController::userTappedDeleteForCell(DocumentViewCell& cell) {
    // The path is taken while the cell is still known to the table. Delete mode then ends before
    // the row goes, so the recorded path never outlives its row.
    auto indexPath = tableView()->indexPathForCell(std::static_pointer_cast<UITableViewCell>(cell.shared_from_this()));
    doneEditingDeleteMode();
    if (indexPath) deleteRowAtIndexPath(*indexPath);
}

void DocumentViewController::deleteRowAtIndexPath(const NSIndexPath& indexPath) {
    // Items that are not pages are ignored.
    auto page = std::dynamic_pointer_cast<DocumentPage>(tableViewDataSource()->itemAtIndexPath(indexPath));
    if (page) removePagesAndSave({page});
}

void DocumentViewController::removePagesAndSave(const std::vector<std::shared_ptr<DocumentPage>>& pages) {
    auto context = DocumentManager::sharedManager().managedObjectContext();
    // All removals go into the shared context and are saved together. A failed save rolls every
    // one of them back, and the table is reloaded to match the store again.
    for (const auto& page : pages) DocumentManager::sharedManager().removePage(page);
    NSError error;
    if (context->save(&error)) return;
    reportFailedSave(context, error, NSLocalizedString("The pages could not be deleted"));
    if (isViewLoaded()) tableView()->reloadData();
}

// ---------------------------------------------------------------------------------------------
// Selection commands

void DocumentViewController::editSelectAll() {
    FVLogInfo("Selecting all {} pages", selectedCount());
    auto table = tableView();
    // The command toggles: when every row is already selected it deselects them all, and otherwise
    // it selects each row, leaving already selected rows as they are.
    const bool everything = isEverythingSelected();
    const long rows = table->numberOfRowsInSection(0);
    for (long row = 0; row < rows; ++row) {
        const auto indexPath = NSIndexPath::indexPathForRowInSection(row, 0);
        if (everything) table->deselectRowAtIndexPathAnimated(indexPath, true);
        else table->selectRowAtIndexPathAnimatedScrollPosition(indexPath, true, UITableViewScrollPosition::None);
    }
    // Rebuilds the toolbar and the title for the new selection.
    updateButtonsToMatchTableState();
}

void DocumentViewController::editDeleteSelected() {
    documentCommandsLogEvent("MULTISELECT_DELETE_PAGES");
    const long count = selectedCount();
    if (count == 0) return;
    // One page gets its own question; otherwise the count fills the template, so 3 gives the
    // question for three pages.
    const std::string question = count == 1 ? NSLocalizedString("Delete this page?")
                                            : StringFormat::fill(NSLocalizedString("Delete %llu pages?"), {std::to_string(count)});
    std::weak_ptr<DocumentViewController> weakSelf = self();
    UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
        question, "", NSLocalizedString("No"), {NSLocalizedString("Yes")},
        [weakSelf](long) {
            auto screen = weakSelf.lock();
            if (!screen) return;
            // The selection is read when the alert is confirmed, not when it was shown.
            auto pages = screen->selectedPages();
            auto hud = UIViewControllerHUD::showHudWithText(*screen, NSLocalizedString("Deleting…"));
            documentCommandsLogEvent("MULTISELECT_DELETE_PAGES_CONFIRMED");
            FVLogInfo("Deleting {} pages", screen->selectedCount());
            // The deletion waits for a later turn of the main queue, which lets the HUD draw
            // first. The HUD is hidden even if the screen has gone by then.
            dispatch_async(dispatch_get_main_queue(), [weakSelf, pages, hud] {
                if (auto s = weakSelf.lock()) s->removePagesAndSave(pages);
                if (hud) hud->hideAnimated(true);
            });
        },
        [] {});
}

void DocumentViewController::editMoveSelected() {
    documentCommandsLogEvent("MULTISELECT_MOVE_PAGES");
    FVLogInfo("Moving {} pages", selectedCount());
    auto intent = PageViewSaveIntentController::initWithViewController(self());
    intent->setDocument(document_);
    intent->setPages(selectedPages());
    intent->setEditMode(false);
    // The Move button, first in the editing toolbar.
    if (!toolbarItems().empty()) intent->setShowFromBarButtonItem(toolbarItems().front());
    intent->setCompleteBlock([] {});
    intent->saveImage();
}

void DocumentViewController::exportPages() {
    std::vector<std::shared_ptr<Exportable>> exportables;
    // In edit mode each selected page is exported on its own; otherwise the whole document is.
    // With no selection, or with no document, nothing is presented.
    if (tableView()->isEditing()) {
        documentCommandsLogEvent("MULTISELECT_EXPORT_PAGES");
        FVLogInfo("Exporting {} pages", selectedCount());
        for (const auto& page : selectedPages()) exportables.push_back(DocumentPageExportable::initWithPage(page));
    } else if (document_) {
        exportables.push_back(DocumentExportable::initWithDocument(document_));
    }
    if (exportables.empty()) return;
    auto sheet = StartExportViewController::initWithExportContainer(ExportContainer::initWithExportables(std::move(exportables)));
    sheet->setDelegate(std::static_pointer_cast<StartExportViewControllerDelegate>(self()));
    auto navigation = UINavigationController::initWithRootViewController(sheet);
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    presentViewControllerAnimatedCompletion(navigation, true);
}

void DocumentViewController::startExportViewControllerDidSelectPluginNameExportContainer(
    StartExportViewController&, const std::string&, const std::shared_ptr<ExportContainer>& container) {
    std::weak_ptr<DocumentViewController> weakSelf = self();
    // The export workflow starts from the completion, after the sheet has gone, and only if the
    // screen still exists.
    UIViewControllerFV::dismissViewControllerAnimatedAlwaysCompletion(*this, true, [weakSelf, container] {
        auto screen = weakSelf.lock();
        if (!screen) return;
        UIViewControllerExport::startExportWorkflowWithExportContainerDelegate(
            screen, container, std::static_pointer_cast<ExportWorkflowDelegate>(screen));
    });
}

void DocumentViewController::startExportViewControllerDismissed(StartExportViewController& controller) {
    // The sheet is dismissed by the controller that presented it.
    if (auto presenting = controller.presentingViewController()) presenting->dismissViewControllerAnimatedCompletion(true);
}

// ---------------------------------------------------------------------------------------------
// Adding a page

std::shared_ptr<PickImageIntent> DocumentViewController::makePickImageIntent() {
    auto screen = self();
    // Each command makes a fresh intent owned by the screen; the picker callbacks below clear that
    // owner when they are done.
    auto intent = FVIntent::makeWithOwner<PickImageIntent>(screen);
    intent->setDelegate(std::static_pointer_cast<ImagePickerControllerDelegate>(screen));
    return intent;
}

void DocumentViewController::openImagePicker() {
    if (!document_) return;
    auto sheet = std::make_shared<UIActionSheet>();
    sheet->setTitle(NSLocalizedString("Add a page from"));
    std::weak_ptr<DocumentViewController> weakSelf = self();
    sheet->addButtonWithTitleHandler(NSLocalizedString("Camera"), [weakSelf] {
        if (auto screen = weakSelf.lock()) screen->openCamera();
    });
    sheet->addButtonWithTitleHandler(NSLocalizedString("Photos"), [weakSelf] {
        if (auto screen = weakSelf.lock()) screen->makePickImageIntent()->openLibrary();
    });
    // The "Other sources" button appears only when documentCommandsOfferCloud passes.
    if (documentCommandsOfferCloud()) {
        sheet->addButtonWithTitleHandler(NSLocalizedString("Other sources"), [weakSelf] {
            if (auto screen = weakSelf.lock()) screen->makePickImageIntent()->openCloud();
        });
    }
    sheet->setCancelButtonWithTitleHandler(NSLocalizedString("Cancel"), [] {});
    // The sheet hangs from the first toolbar item, which is the add button outside edit mode; with
    // no items it is shown in the view.
    if (!toolbarItems().empty()) sheet->showFromBarButtonItemAnimated(toolbarItems().front(), true);
    else sheet->showInView(view());
}

void DocumentViewController::openCamera() {
    if (!document_) return;
    makePickImageIntent()->openCamera();
}

void DocumentViewController::openCameraLongPressGestureRecognizerPressed(UIGestureRecognizer& recognizer) {
    // Only the start of the long press opens the camera, so one press opens it once.
    if (recognizer.state() == UIGestureRecognizerState::Began) openCamera();
}

std::shared_ptr<UIViewController> DocumentViewController::imagePickerIntentViewControllerForPresenting(PickImageIntent&) {
    return self();
}

std::shared_ptr<UIBarButtonItem> DocumentViewController::imagePickerIntentBarButtonItemForPopover() {
    // The popover hangs from the first toolbar item; with no items there is no anchor.
    return toolbarItems().empty() ? nullptr : toolbarItems().front();
}

void DocumentViewController::imagePickerIntentDidPickImagePostProcessingType(PickImageIntent& intent, const UIImagePtr& image,
                                                                             int32_t postProcessingType) {
    // The document picker's copy of the file goes once the page is saved or dropped.
    auto fileCopy = intent.pickedFileCopy();
    // The copy's path is already held in fileCopy, so the intent's tie to the screen can end here.
    intent.setOwner(nullptr);
    FVLogInfo("Picked page: {} with post-processing type: {}", UIImageFV::imageDescription(image), postProcessingType);
    auto screen = NewPageViewController::loadImagePostProcessingType(image, postProcessingType);
    // When no new-page screen is made, the copy is discarded at once, since there is no finish
    // block to do it.
    if (!screen) {
        if (fileCopy) UIApplication::discardInboxCopy(*fileCopy);
        return;
    }
    // The copy is discarded whatever the new-page screen's outcome, whether the page is saved or
    // dropped.
    screen->setFinishBlock([fileCopy](bool) {
        if (fileCopy) UIApplication::discardInboxCopy(*fileCopy);
    });
    screen->setDismissToViewController(self());
    screen->setCurrentDocument(document_);
}

void DocumentViewController::imagePickerIntentDidCancel(PickImageIntent& intent) {
    // A cancel discards any copy and drops the owner, as a finished pick does.
    if (const auto& fileCopy = intent.pickedFileCopy()) UIApplication::discardInboxCopy(*fileCopy);
    intent.setOwner(nullptr);
}
