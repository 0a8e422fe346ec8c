/*
 * Carries out what the user chooses on the My Uploads screen against Export records in the shared
 * document store. presentChoicesForExport builds a sheet whose buttons call startExport,
 * settingsExport or deleteExport, while cleanupUploads and deleteExports remove records in bulk.
 * The settings form gets this object as its delegate, so its Done and Cancel come back to
 * dismissSettings. Handlers hold the intention weakly and shared_from_this is used, so it must be
 * owned by a std::shared_ptr.
 */
#include "export/EditUploadIntention.h"

#include "CoreData/NSManagedObjectContext.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIWindow.h"
#include "export/Export.h"
#include "export/ExportOperation.h"
#include "store/DocumentManager.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+FV.h"

std::shared_ptr<UIActionSheet> EditUploadIntention::presentChoicesForExport(const std::shared_ptr<Export>& record,
                                                                            const UIViewPtr& view) {
    // No record, no sheet: nullptr is returned and nothing is shown.
    if (!record) return nullptr;
    auto sheet = std::make_shared<UIActionSheet>();
    if (auto message = record->errorMessage()) sheet->setTitle(*message);
    std::weak_ptr<EditUploadIntention> weak = weak_from_this();
    // Read once through Export::status, where an unknown stored value already reads as failed (4),
    // which gets Retry, maybe Settings, Remove and Cancel; succeeded (0) or created (5) gets
    // Remove and Cancel; waiting or uploading gets Cancel only.
    const int16_t status = record->status();
    if (status == ExportStatusFailed) {
        sheet->addButtonWithTitleHandler(NSLocalizedString("Retry"), [weak, record] {
            if (auto self = weak.lock()) self->startExport(record);
        });
        // A plug-in without a settings form (the photo album) has nothing to open.
        if (ExportSettingsViewController::pluginHasSettingsController(record->name())) {
            sheet->addButtonWithTitleHandler(NSLocalizedString("Settings"), [weak, record] {
                if (auto self = weak.lock()) self->settingsExport(record);
            });
        }
    }
    if (status != ExportStatusWaiting && status != ExportStatusUploading) {
        sheet->setDestructiveButtonWithTitleHandler(NSLocalizedString("Remove"), [weak, record] {
            if (auto self = weak.lock()) self->deleteExport(record);
        });
    }
    sheet->setCancelButtonWithTitleHandler(NSLocalizedString("Cancel"), nullptr);
    sheet->showInView(view);
    return sheet;
}

void EditUploadIntention::startExport(const std::shared_ptr<Export>& record) {
    if (!record) return;
    // Nothing about the record is changed here; starting the delivery is left to ExportOperation.
    ExportOperation::startExportOperationWithExportObjectID(record->objectID());
}

void EditUploadIntention::settingsExport(const std::shared_ptr<Export>& record) {
    if (!record) return;
    auto form = ExportSettingsViewController::exportSettingsViewControllerForPlugin(record->name());
    if (!form) return;
    // Weak, so the open form never keeps this intention alive.
    form->setExportSettingsDelegate(std::weak_ptr<ExportSettingsViewControllerDelegate>(shared_from_this()));
    auto window = UIViewControllerFV::applicationWindow();
    auto presenter = window ? window->rootViewController() : nullptr;
    // On a tablet the list is itself a sheet: the form goes on top of whatever is presented.
    while (presenter && presenter->presentedViewController()) presenter = presenter->presentedViewController();
    if (!presenter) {
        FVLogWarn("No screen to present the settings of {} from", record->name());
        return;
    }
    // Wrapped in a navigation controller, which dismissSettings looks for first when the form is
    // done.
    auto navigation = UINavigationController::initWithRootViewController(form);
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    presenter->presentViewControllerAnimatedCompletion(navigation, true);
}

void EditUploadIntention::dismissSettings(ExportSettingsViewController& controller) {
    // The screen to close is the navigation controller wrapping the form when there is one, else
    // the form itself.
    std::shared_ptr<UIViewController> presented = controller.navigationController();
    if (!presented) presented = std::dynamic_pointer_cast<UIViewController>(controller.shared_from_this());
    // Dismissal is asked of the screen that presented it; with none found, the form dismisses
    // itself.
    if (auto presenter = presented->presentingViewController()) presenter->dismissViewControllerAnimatedCompletion(true);
    else controller.dismissViewControllerAnimatedCompletion(true);
}

void EditUploadIntention::exportSettingsViewControllerDone(ExportSettingsViewController& controller) { dismissSettings(controller); }

void EditUploadIntention::exportSettingsViewControllerDidCancel(ExportSettingsViewController& controller) {
    dismissSettings(controller);
}

void EditUploadIntention::deleteExport(const std::shared_ptr<Export>& record) {
    if (!record) return;
    // Each removal uses the record's own context; a record no longer in one is skipped, so a
    // second call deletes nothing.
    const auto remove = [record] {
        auto context = record->managedObjectContext();
        if (!context) return;
        context->deleteObject(record);
        NSError error;
        if (!context->save(&error)) FVLogError("Error while deleting export: {}", error.description());
    };
    if (record->status() != ExportStatusFailed) {
        remove();
        return;
    }
    UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
        NSLocalizedString("Confirm"),
        NSLocalizedString("This document didn't upload succesfully. Are you sure you want to cancel the upload?"), "NO", {"YES"},
        [remove](long) { remove(); }, nullptr);
}

void EditUploadIntention::cleanupUploads() {
    auto context = DocumentManager::sharedManager().managedObjectContext();
    auto succeeded = Export::loadExportsWithPredicateInManagedObjectContext(
        NSPredicate::predicateWithFormat("status = %d", {int(ExportStatusSucceeded)}), context);
    // Succeeded records are cleared without asking and the failed ones are then left alone: one
    // tap clears one kind.
    if (succeeded && !succeeded->empty()) {
        deleteExports(*succeeded);
        return;
    }
    std::weak_ptr<EditUploadIntention> weak = weak_from_this();
    UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
        "", NSLocalizedString("Do you really want to cleanup your failed uploads? You won't be able to retry them."),
        NSLocalizedString("No"), {"Yes"},
        [weak](long) {
            auto self = weak.lock();
            if (!self) return;
            auto context = DocumentManager::sharedManager().managedObjectContext();
            // Fetched again on confirmation, so records that failed while the alert was up are
            // included.
            auto failed = Export::loadExportsWithPredicateInManagedObjectContext(Export::failedPredicate(), context);
            if (failed) self->deleteExports(*failed);
        },
        nullptr);
}

void EditUploadIntention::deleteExports(const std::vector<std::shared_ptr<Export>>& records) {
    auto context = DocumentManager::sharedManager().managedObjectContext();
    // An empty list or a missing context changes nothing and saves nothing.
    if (!context || records.empty()) return;
    // All deletions and one save run in a single block on the context; the list is copied into it.
    context->performBlock([context, records] {
        for (const auto& record : records) context->deleteObject(record);
        NSError error;
        if (!context->save(&error)) FVLogError("Error while saving exports: {}", error.description());
    });
}
