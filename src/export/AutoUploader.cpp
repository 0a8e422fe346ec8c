/*
 * Uploads one stored document, named by its object URI, as a PDF export to each plug-in that has
 * auto upload enabled. The URI is checked against the store on the calling thread; the document is
 * then read and each export set up on the private context's queue, and per-plug-in outcomes reach
 * the caller on the main queue. onComplete gets one true or false per plug-in, or a single false
 * when nothing is attempted. onSettled runs once, after every export has been started or given up.
 */
#include "export/AutoUploader.h"

#include <atomic>

#include "Analytics/UsageAnalytics.h"
#include "CoreData/NSEntityDescription.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Logging/Logging.h"
#include "UIKit/UIAccessibility.h"
#include "UIKit/UIApplication.h"
#include "export/ExportContainer.h"
#include "export/ExportFileBuilder.h"
#include "export/ExportInfo.h"
#include "export/ExportOperation.h"
#include "export/ExportUserDefaults.h"
#include "export/Exportable.h"
#include "store/Document.h"
#include "store/DocumentManager.h"
#include "store/StringFormat.h"
#include "ui/TQNotification.h"

namespace {

// Seconds the failure banner stays on screen.
constexpr double kAutoUploadNoticeHideDelay = 3.0;

// The failure notice of a delivery that never got a record: as an export's own, a banner while the
// app is active, a local notification (and the icon's badge) otherwise. Main thread.
void notifyAutoUploadFailure(const std::string& title, const std::string& plugin, const std::string& reason) {
    const std::string text = StringFormat::fill(NSLocalizedString("Failed to upload %@ to %@, error: %@"),
                                                {title, ExportInfo::sharedExportInfo().localizedTitleForPlugin(plugin), reason});
    auto& application = UIApplication::sharedApplication();
    if (application.applicationState() == UIApplicationState::Active) {
        auto banner = std::make_shared<TQNotification>();
        banner->setType(TQNotificationTypeError);
        banner->setText(text);
        banner->setHideAfterDelay(kAutoUploadNoticeHideDelay);
        banner->post();
        UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification, text);
        return;
    }
    // When the app is not active, the local notification's userInfo marks the status as error.
    UILocalNotification notification;
    notification.alertBody = text;
    notification.hasAction = true;
    notification.applicationIconBadgeNumber = 1;
    notification.userInfo = {{"status", Value("error")}};
    application.presentLocalNotificationNow(notification);
}

}  // namespace

DocumentManager& AutoUploader::documentManager() const { return DocumentManager::sharedManager(); }

void AutoUploader::uploadDocument(const std::string& uri, std::function<void(bool)> onComplete, std::function<void()> onSettled) {
    // The callbacks are wrapped in shared pointers with empty defaults, so every queued block can
    // call them unchecked and all blocks share one copy.
    auto complete = std::make_shared<std::function<void(bool)>>(onComplete ? std::move(onComplete) : [](bool) {});
    auto settled = std::make_shared<std::function<void()>>(onSettled ? std::move(onSettled) : [] {});
    // Used wherever no export is attempted: settled is reported before the single false.
    const auto drop = [complete, settled] {
        (*settled)();
        (*complete)(false);
    };

    const auto plugins = ExportUserDefaults::exportPluginsWithAutoUploadEnabled();
    if (plugins.empty()) {
        drop();
        return;
    }
    auto coordinator = documentManager().persistentStoreCoordinator();
    // A missing coordinator and a URI that names no object both leave objectID empty.
    auto objectID = coordinator ? coordinator->managedObjectIDForURIRepresentation(uri) : std::nullopt;
    // A URI from the file is outside input: only a stored document is uploaded.
    if (!objectID || !objectID->entity() || objectID->entity()->name() != Document::entityName()) {
        FVLogWarn("Dropped a pending auto upload that names no stored document: {}", uri);
        drop();
        return;
    }
    auto context = documentManager().privateManagedObjectContext();
    if (!context) {
        drop();
        return;
    }
    // Only the object ID crosses to the context's queue; the document is fetched there, in the
    // context that owns it.
    const NSManagedObjectID id = *objectID;
    context->performBlock([context, id, plugins, complete, settled, drop] {
        auto document = Document::instanceWithObjectIDInManagedObjectContext(id, context);
        // A document deleted or left without pages since the upload was queued is dropped, not
        // exported.
        if (!document || document->isDeleted() || document->pages().empty()) {
            drop();
            return;
        }
        const std::string name = document->name();
        // Plug-ins are handled one after another; a failure with one does not stop the rest.
        for (const auto& plugin : plugins) {
            const std::string& pluginName = plugin->pluginName();
            FVLogError("Uploading document with title '{}' to {}", name, pluginName);
            UsageAnalytics::sharedAnalytics().logEventWithParameters("AUTO_UPLOAD", {{"plugin", pluginName}});

            // Each plug-in gets its own container of the one document: a PDF at actual size, sent
            // to the plug-in's auto-upload folder when that folder's engine object is a string,
            // else with no destination.
            auto container = ExportContainer::initWithExportables({DocumentExportable::initWithDocument(document)});
            container->setResolution("PDFSizeActual");
            container->setFormat(ExportFormatPDF);
            container->setPlugin(pluginName);
            std::optional<std::string> destination;
            if (auto folder = plugin->directoryForType(ExportUserDefaults::AutoUploadDirectory); folder && folder->engineObject().isString())
                destination = folder->engineObject().asString();
            container->setDestinationID(destination);

            // If the PDF cannot be built, this plug-in is reported failed on the main queue and
            // the loop moves on.
            if (!ExportFileBuilder().resizeExportContainer(*container)) {
                // A record could only fail; the user hears of it all the same.
                FVLogError("Auto upload of '{}' to {}: the PDF file could not be created", name, pluginName);
                dispatch_async(dispatch_get_main_queue(), [name, pluginName, complete] {
                    notifyAutoUploadFailure(name, pluginName, NSLocalizedString("The PDF file could not be created."));
                    (*complete)(false);
                });
                continue;
            }
            std::shared_ptr<ExportOperation> operation;
            // startExport may throw NSException; catching it here keeps the remaining plug-ins
            // running, and the missing operation then counts as a false outcome.
            try {
                operation = ExportOperation::startExport(container);
            } catch (const NSException& exception) {
                FVLogError("Auto upload of '{}' to {} could not be stored: {}", name, pluginName, exception.what());
            }
            if (!operation) {
                dispatch_async(dispatch_get_main_queue(), [complete] { (*complete)(false); });
                continue;
            }
            // On the main thread, where the operation ends: it may have ended already (a plug-in
            // without a connector is delivered as soon as it runs).
            dispatch_async(dispatch_get_main_queue(), [operation, complete] {
                // Either branch ends in exactly one complete(true) for this operation; a finished
                // operation is reported at once instead of through a completion block.
                if (operation->isFinished()) (*complete)(true);
                else operation->setOnCompleteBlock([complete] { (*complete)(true); });
            });
        }
        // Every record of the document exists now.
        (*settled)();
    });
}
