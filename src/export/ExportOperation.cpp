/*
 * Carries one export record through delivery. A container becomes a stored Export record, which is
 * wrapped in an operation whose class is looked up as the plug-in name plus "ExportOperation" and
 * run on a shared serial queue. The record's status moves from Waiting (enqueue) to Uploading
 * (start) and then to Succeeded or Failed (the engine's reports), and each change is saved to the
 * record's context. The engine reports through engineDidExport, engineFailedToExportWithError and
 * engineUploadProgress; claimEnd lets only the first end report count. finish runs once, ending
 * the background task before the completion block.
 */
#include "export/ExportOperation.h"

#include <exception>
#include <limits>
#include <mutex>

#include "Analytics/UsageAnalytics.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/ClassRegistry.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Logging/Logging.h"
#include "UIKit/UIAccessibility.h"
#include "export/ExportContainer.h"
#include "export/ExportInfo.h"
#include "store/DocumentManager.h"
#include "store/StringFormat.h"
#include "ui/TQNotification.h"

namespace {

// For example, the name "Email" looks up "EmailExportOperation".
constexpr std::string_view kOperationClassSuffix = "ExportOperation";
constexpr double kNoticeHideDelay = 3.0;

// Guards the lazy creation and the reset of the shared queue slot.
std::mutex& exportQueueMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<NSOperationQueue>& exportQueueSlot() {
    static std::shared_ptr<NSOperationQueue> queue;
    return queue;
}

// Only the email subclass is registered; every other name falls back to the base class in
// exportOperationWithExport.
void registerExportOperationClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        ClassRegistry<ExportOperation>::shared().registerClass("EmailExportOperation",
                                                               [] { return std::make_shared<EmailExportOperation>(); });
    });
}

// The plug-ins without a connector that still make records: their system screen (the mail composer,
// the open-in menu, the document picker) has delivered the file before the record is made, so the
// record counts as delivered when it runs. A record of any other name without a connector (a
// plug-in this build does not know, an empty name) has nothing that could send it.
bool exportDeliveredBySystemScreen(const std::string& plugin) {
    // Exact, case-sensitive names.
    return plugin == "Email" || plugin == "OtherApps" || plugin == "CloudDrive";
}

void logExportEvent(std::string_view event, const std::string& plugin) {
    UsageAnalytics::sharedAnalytics().logEventWithParameters(event, {{"plugin", plugin}});
}

// Runs the block on the main thread, waiting for it when called from another thread.
void runOnMainThreadAndWait(const std::function<void()>& block) {
    // Calling dispatch_sync on the main queue from the main thread would deadlock, so the block
    // runs directly there.
    if (isMainThread()) {
        block();
        return;
    }
    dispatch_sync(dispatch_get_main_queue(), block);
}

}  // namespace

std::shared_ptr<ExportOperation> ExportOperation::startExport(const std::shared_ptr<ExportContainer>& container) {
    auto context = DocumentManager::sharedManager().managedObjectContext();
    std::shared_ptr<ExportOperation> operation;
    std::exception_ptr failure;
    // The record is created on the context's queue. Any exception is captured in the block rather
    // than escaping it.
    context->performBlockAndWait([&] {
        try {
            auto record = Export::exportWithExportContainerInManagedObjectContext(*container, context);
            operation = startExportOperationWithExportObjectID(record->objectID());
        } catch (...) {
            // Carried to the calling thread, which may not be the one the block ran on.
            failure = std::current_exception();
        }
    });
    if (failure) std::rethrow_exception(failure);
    return operation;
}

// Returns null when the record is gone or deleted, so callers must handle an empty result.
std::shared_ptr<ExportOperation> ExportOperation::startExportOperationWithExportObjectID(const NSManagedObjectID& objectID) {
    std::shared_ptr<ExportOperation> operation;
    runOnMainThreadAndWait([&] {
        auto context = DocumentManager::sharedManager().managedObjectContext();
        auto record = Export::instanceWithObjectIDInManagedObjectContext(objectID, context);
        if (!record || record->isDeleted()) {
            // A retry of a record deleted meanwhile (say, from another screen): nothing to send.
            FVLogError("No export record with ID {}: nothing is sent", objectID.URIRepresentation());
            return;
        }
        operation = exportOperationWithExport(record);
        operation->enqueue();
    });
    return operation;
}

std::shared_ptr<ExportOperation> ExportOperation::exportOperationWithExport(const std::shared_ptr<Export>& record) {
    registerExportOperationClasses();
    // create gives null for a name with no registered class.
    auto operation = ClassRegistry<ExportOperation>::shared().create(record->name() + std::string(kOperationClassSuffix));
    if (!operation) operation = std::make_shared<ExportOperation>();
    operation->initWithExport(record);
    return operation;
}

void ExportOperation::initWithExport(const std::shared_ptr<Export>& record) {
    export_ = record;
    engine_ = Engine::engineForPlugin(record->name());
    // shared_from_this requires the operation to be owned by a shared_ptr already, so
    // initWithExport runs only after creation.
    if (engine_) engine_->setExportDelegate(std::static_pointer_cast<ExportOperation>(shared_from_this()));
}

// A concurrency limit of 1 sends deliveries one at a time, in the order they were added.
std::shared_ptr<NSOperationQueue> ExportOperation::exportQueue() {
    std::lock_guard lock(exportQueueMutex());
    auto& queue = exportQueueSlot();
    if (!queue) {
        queue = NSOperationQueue::create();
        queue->setName("Export queue");
        queue->setMaxConcurrentOperationCount(1);
    }
    return queue;
}

// After the swap, the next exportQueue call creates a fresh queue. Queued operations are cancelled
// and detached from their engines so that late reports reach none. The base finish is called, not
// the override, so no completion block runs.
void ExportOperation::resetForTesting() {
    std::shared_ptr<NSOperationQueue> old;
    {
        std::lock_guard lock(exportQueueMutex());
        old = std::move(exportQueueSlot());
    }
    if (!old) return;
    for (const auto& held : old->operations()) {
        auto operation = std::dynamic_pointer_cast<ExportOperation>(held);
        if (!operation) continue;
        operation->cancel();
        if (operation->engine_) operation->engine_->setExportDelegate({});
        operation->NSOperation::finish();
    }
}

void ExportOperation::enqueue() {
    // A record that is already waiting is not queued a second time.
    if (export_->status() == ExportStatusWaiting) return;
    std::weak_ptr<ExportOperation> weakSelf = std::static_pointer_cast<ExportOperation>(shared_from_this());
    // The handler holds only a weak reference, so it does not keep a finished operation alive.
    bgTask_ = UIApplication::sharedApplication().beginBackgroundTaskWithExpirationHandler([weakSelf] {
        // The platform's time is up: the task goes back, the delivery and its record stay as they are.
        auto self = weakSelf.lock();
        if (!self) return;
        self->endBackgroundTask();
    });
    exportQueue()->addOperation(shared_from_this());
    export_->setStatus(ExportStatusWaiting);
    saveExport();
}

void ExportOperation::start() {
    if (!isMainThread()) {
        // Record and UI work happens on the main thread, so start reposts itself there. The check
        // below keeps a second delivery of the post from running the operation twice.
        dispatch_async(dispatch_get_main_queue(), [self = shared_from_this()] { self->start(); });
        return;
    }
    if (isExecuting() || isFinished()) return;
    logExportEvent("EXPORT_START", export_->name());
    if (isCancelled()) {
        finish();
        return;
    }
    if (export_->status() == ExportStatusUploading || export_->isDeleted()) {
        // Another delivery of this record is under way, or the record was deleted while it waited:
        // nothing is sent, and the operation ends at once so that the queue moves on.
        FVLogWarn("Export {} is not sent: {}", export_->title(),
                  export_->isDeleted() ? "its record was deleted" : "it is being sent already");
        // Setting ended_ makes claimEnd ignore any later engine report. The record's status is
        // left as it was.
        ended_ = true;
        finish();
        return;
    }
    setExecuting(true);
    if (!engine_) {
        // setExecuting has already run, so claimEnd accepts this immediate end.
        if (exportDeliveredBySystemScreen(export_->name())) {
            engineDidExport();
        } else {
            engineFailedToExportWithError(NSError::errorWithDescription(std::string(ExportErrorDomain), ExportErrorInvalidExport,
                                                                        NSLocalizedString("This plug-in cannot send files.")));
        }
        return;
    }
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(true);
    // A progress of -1 is stored until the engine reports its first value.
    export_->setProgress(-1);
    export_->setStatus(ExportStatusUploading);
    saveExport();
    auto container = export_->exportContainer();
    if (!container || !container->isValid()) {
        engineFailedToExportWithError(NSError(std::string(ExportErrorDomain), ExportErrorUnknown,
                                              {{std::string(NSLocalizedFailureReasonErrorKey), Value("Imcompatible export format")}}));
        return;
    }
    try {
        // The engine ends the operation later through one of its delegate reports; until then the
        // operation stays executing.
        engine_->send(container);
    } catch (const std::exception& e) {
        // A connector that throws has not sent anything and will report nothing.
        FVLogError("The {} connector failed to send: {}", export_->name(), std::string(e.what()));
        engineFailedToExportWithError(NSError::errorWithDescription(std::string(ExportErrorDomain), ExportErrorUnknown, e.what()));
    }
}

// which is used only in the log. Example: a success followed by a failure report keeps the
// Succeeded status, and the failure is logged and dropped. Before start sets executing, every
// report is refused.
bool ExportOperation::claimEnd(std::string_view which) {
    if (ended_ || !isExecuting()) {
        FVLogWarn("Export {}: a report of {} came after the delivery ended; ignored", export_->title(), std::string(which));
        return false;
    }
    ended_ = true;
    return true;
}

void ExportOperation::engineDidExport() {
    if (!claimEnd("success")) return;
    logExportEvent("EXPORT_SUCCESS", export_->name());
    FVLogInfo("Export controller finished exporting {} with success", export_->debugDescription());
    export_->setStatus(ExportStatusSucceeded);
    // Clears the message left by an earlier failed attempt.
    export_->setErrorMessage(std::nullopt);
    saveExport();
    notifyUserOfSuccess();
    finish();
}

void ExportOperation::engineFailedToExportWithError(const NSError& error) {
    if (!claimEnd("failure")) return;
    FVLogError("Export controller failed with error {}", error.description());
    FVLogError("  Error details {}", Value(error.userInfo()).description());
    const std::string name = export_->name();
    logExportEvent("EXPORT_FAILURE", name);
    UsageAnalytics::sharedAnalytics().logErrorMessage("EXPORT_" + name + "_ERROR", error.description());
    export_->setStatus(ExportStatusFailed);
    const NSError translated = engine_ ? engine_->translateToUserError(error) : error;
    export_->setErrorMessage(translated.localizedDescription());
    // A code the record cannot hold reads as an unknown error, not as whatever its low bits say.
    const long code = translated.code();
    // Example: a code of 70000 exceeds 32767 and is stored as ExportErrorUnknown; a code of -5 is
    // stored as it is.
    const bool fits = code >= std::numeric_limits<int16_t>::min() && code <= std::numeric_limits<int16_t>::max();
    export_->setErrorType(fits ? static_cast<int16_t>(code) : int16_t(ExportErrorUnknown));
    saveExport();
    notifyUserOfError();
    finish();
}

void ExportOperation::engineUploadProgress(double progress) {
    // After the end, progress no longer changes or saves the record.
    if (ended_ || !isExecuting()) return;
    export_->setProgress(progress);
    saveExport();
}

void ExportOperation::finish() {
    // finish can be reached from start and from each report; this guard makes the later calls do
    // nothing.
    if (finishing_) return;
    finishing_ = true;
    auto self = shared_from_this();  // the queue lets go of the operation as it finishes
    NSOperation::finish();
    endBackgroundTask();
    UIApplication::sharedApplication().setNetworkActivityIndicatorVisible(false);
    // The completion block runs last, after the background task has ended and the activity
    // indicator is hidden.
    if (onCompleteBlock_) onCompleteBlock_();
}

void ExportOperation::endBackgroundTask() {
    // The exchange turns the second of the expiry handler and finish into a no-op.
    const auto task = std::exchange(bgTask_, UIBackgroundTaskInvalid);
    if (task != UIBackgroundTaskInvalid) UIApplication::sharedApplication().endBackgroundTask(task);
}

std::string ExportOperation::pluginTitle() const {
    return ExportInfo::sharedExportInfo().localizedTitleForPlugin(export_->name());
}

std::string ExportOperation::successMessage() const {
    return StringFormat::fill(NSLocalizedString("Exported \"%@\" to %@."), {export_->title(), pluginTitle()});
}

// The email subclass swaps the generic text for a pointer to the Mail app.
std::string EmailExportOperation::successMessage() const {
    return NSLocalizedString("Your email will be sent by the Mail app. Remember to check there in case it's not received.");
}

namespace {

// The announcement speaks the same text for VoiceOver users.
void showExportNotice(long bannerType, const std::string& text) {
    auto banner = std::make_shared<TQNotification>();
    banner->setType(bannerType);
    banner->setText(text);
    banner->setHideAfterDelay(kNoticeHideDelay);
    banner->post();
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, text);
}

}  // namespace

void ExportOperation::notifyUserOfSuccess() {
    const std::string text = successMessage();
    auto& application = UIApplication::sharedApplication();
    // A banner appears while the app is active; otherwise a local notification is presented
    // instead.
    if (application.applicationState() == UIApplicationState::Active) {
        showExportNotice(TQNotificationTypeSuccess, text);
        return;
    }
    UILocalNotification notification;
    notification.alertBody = text;
    notification.hasAction = true;
    application.presentLocalNotificationNow(notification);
}

void ExportOperation::notifyUserOfError() {
    // A record with no stored message fills the last placeholder with an empty string.
    const std::string text = StringFormat::fill(NSLocalizedString("Failed to upload %@ to %@, error: %@"),
                                                {export_->title(), pluginTitle(), export_->errorMessage().value_or("")});
    auto& application = UIApplication::sharedApplication();
    if (application.applicationState() == UIApplicationState::Active) {
        showExportNotice(TQNotificationTypeError, text);
        return;
    }
    UILocalNotification notification;
    notification.alertBody = text;
    notification.hasAction = true;
    // Only failures set the badge and the "status" entry.
    notification.applicationIconBadgeNumber = 1;
    notification.userInfo = {{"status", Value("error")}};
    application.presentLocalNotificationNow(notification);
}

void ExportOperation::saveExport() {
    auto context = export_->managedObjectContext();
    // Nothing is saved for a record without a context.
    if (!context) return;
    // The save runs on the context's own queue and is done when saveExport returns. A failed save
    // is only logged.
    context->performBlockAndWait([&] {
        NSError error;
        if (!context->save(&error)) FVLogError("Error while saving export: {}", error.description());
    });
}
