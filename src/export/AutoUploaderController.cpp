/*
 * Runs the auto-upload pipeline behind the controller's interface. start() wires four triggers
 * (network changes, document saves, a repeating timer, entering the background), and each of them
 * goes through evaluate() to uploadDocuments(). A run claims a background task on the main thread
 * and then moves to the serial queue. There takeOne() marks one pending URI as in flight and hands
 * it to the uploader. Completions come back to the main thread to end the task, while settle()
 * returns to the queue to drop the document and rewrite the file. available_ mirrors the
 * queue-only state so triggers can check for work without touching the queue.
 */
#include "export/AutoUploaderController.h"

#include "CoreData/NSEntityDescription.h"
#include "CoreData/NSManagedObjectID.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Logging/Logging.h"
#include "Reachability/Reachability.h"
#include "UIKit/UIApplication.h"
#include "store/Document.h"
#include "store/DocumentManager.h"

namespace {

// Builds "{(\n    a,\n    b\n)}" for the set {a, b}: the first URI has no leading comma, and an
// empty set gives "{()}".
std::string describePendingSet(const std::set<std::string>& uris) {
    std::string text = "{(";
    bool first = true;
    for (const auto& uri : uris) {
        text += first ? "\n    " : ",\n    ";
        text += uri;
        first = false;
    }
    return text + (uris.empty() ? ")}" : "\n)}");
}

// Whether a URI from the file names a document of this store (its existence is checked later).
bool uriNamesStoredDocument(const std::string& uri) {
    // With no coordinator, or a URI it cannot parse, the result is false, so the entry is dropped.
    auto coordinator = DocumentManager::sharedManager().persistentStoreCoordinator();
    auto id = coordinator ? coordinator->managedObjectIDForURIRepresentation(uri) : std::nullopt;
    // A URI of another entity type is rejected even though it parses.
    return id && id->entity() && id->entity()->name() == Document::entityName();
}

}  // namespace

AutoUploaderController& AutoUploaderController::sharedAutoUploader() {
    static AutoUploaderController* controller = new AutoUploaderController();  // lives as long as the process
    return *controller;
}

// The serial queue on which every read and change of pending_ and inFlight_ takes place.
AutoUploaderController::AutoUploaderController() : queue_(dispatch_queue_create("AutoUploaderController.pending")) {}

void AutoUploaderController::start() {
    // exchange makes every call after the first return before anything is registered a second
    // time.
    if (started_.exchange(true)) return;
    FVLogInfo("Auto-upload started");
    auto& center = NSNotificationCenter::defaultCenter();

    reachability_ = Reachability::reachabilityForInternetConnection();
    reachability_->startNotifier();
    reachabilityToken_ = center.addObserverForNameObjectQueueUsingBlock(
        std::string(kReachabilityChangedNotification), reachability_.get(), nullptr, [this](const NSNotification&) {
            // A report that nothing is reachable is a NO too: runs would only make failed uploads.
            wifi_ = reachability_ && reachability_->isReachableViaWiFi();
            evaluate();
        });
    // Read after the observer is added, so a change that lands in between still reaches
    // evaluate().
    wifi_ = reachability_->isReachableViaWiFi();

    // Loading runs on the pending queue because pending_ is only touched there; saves that arrive
    // meanwhile queue up behind it.
    dispatch_async(queue_, [this] {
        bool dropped = false;
        for (const auto& uri : persister_.persistedPendingAutoUploads()) {
            if (uriNamesStoredDocument(uri)) {
                pending_.insert(uri);
            } else {
                FVLogWarn("Dropped a pending auto upload that names no stored document: {}", uri);
                dropped = true;
            }
        }
        // The file already says the rest.
        if (dropped) persister_.archivePendingUploads(pending_);
        // Without this, available_ stays 0 and evaluate() never starts a run for the loaded URIs.
        updateAvailable();
    });
    savedToken_ = center.addObserverForNameObjectQueueUsingBlock(std::string(DocumentSavedNotification), nullptr, nullptr,
                                                                 [this](const NSNotification& notification) {
                                                                     // A temporary ID does not yet name a stored object,
                                                                     // so only permanent IDs are queued.
                                                                     auto id = notification.objectAs<NSManagedObjectID>();
                                                                     if (id && !id->isTemporaryID())
                                                                         addPendingAutoUpload(id->URIRepresentation());
                                                                 });

    // Repeats every kTimerInterval seconds; setting ticked_ here is what lets evaluate() start
    // runs at all.
    timer_ = NSTimer::scheduledTimerWithTimeInterval(kTimerInterval, true, [this](NSTimer&) {
        ticked_ = true;
        evaluate();
    });
    backgroundToken_ = center.addObserverForNameObjectQueueUsingBlock(std::string(UIApplicationDidEnterBackgroundNotification),
                                                                      nullptr, nullptr, [this](const NSNotification&) {
                                                                          // Entering the background also counts as a tick, so
                                                                          // runs can start there before the timer first fires.
                                                                          ticked_ = true;
                                                                          evaluate();
                                                                      });
}

// Before start() the flag is only recorded; the first tick then applies it.
void AutoUploaderController::setIsAutoUploadEnabled(bool enabled) {
    enabled_ = enabled;
    if (started_) evaluate();
}

void AutoUploaderController::evaluate() {
    // Nothing before the first tick; nothing to read when nothing waits.
    if (!ticked_ || available_ == 0 || !wifi_) return;
    // In the background a run goes ahead even when the main list is not showing.
    const bool background = UIApplication::sharedApplication().applicationState() == UIApplicationState::Background;
    if (enabled_ || background) uploadDocuments();
}

void AutoUploaderController::uploadDocuments() {
    if (available_ == 0) return;
    auto& application = UIApplication::sharedApplication();
    // The task id is shared between the expiration handler and onRunComplete; whichever one
    // exchanges first ends the task, and the other sees UIBackgroundTaskInvalid and does nothing.
    auto task = std::make_shared<std::atomic<unsigned long>>(UIBackgroundTaskInvalid);
    task->store(application.beginBackgroundTaskWithExpirationHandler([task] {
        const auto id = task->exchange(UIBackgroundTaskInvalid);
        if (id != UIBackgroundTaskInvalid) UIApplication::sharedApplication().endBackgroundTask(id);
    }));
    dispatch_async(queue_, [this, task] { takeOne(task); });
}

void AutoUploaderController::takeOne(std::shared_ptr<std::atomic<unsigned long>> task) {
    std::string uri;
    // std::set iterates in sorted order, so the lexically first URI that is not in flight is
    // taken.
    for (const auto& candidate : pending_) {
        if (!inFlight_.count(candidate)) {
            uri = candidate;
            break;
        }
    }
    if (uri.empty()) {
        // Another run took the last one meanwhile.
        dispatch_async(dispatch_get_main_queue(), [this, task] { onRunComplete(task); });
        return;
    }
    // false means "not saved again yet"; updateAvailable then no longer counts this URI.
    inFlight_[uri] = false;
    updateAvailable();
    uploader_.uploadDocument(
        uri,
        [this, task](bool) {
            // Completions are moved to the main thread, where onRunComplete uses UIApplication and
            // may start the next run.
            if (isMainThread()) onRunComplete(task);
            else dispatch_async(dispatch_get_main_queue(), [this, task] { onRunComplete(task); });
        },
        [this, uri] { dispatch_async(queue_, [this, uri] { settle(uri); }); });
}

void AutoUploaderController::settle(const std::string& uri) {
    auto found = inFlight_.find(uri);
    const bool savedAgain = found != inFlight_.end() && found->second;
    if (found != inFlight_.end()) inFlight_.erase(found);
    // Saved again while it was being taken: that save is still to be uploaded.
    if (!savedAgain) pending_.erase(uri);
    // The file is rewritten even when the set did not change.
    persister_.archivePendingUploads(pending_);
    updateAvailable();
    FVLogInfo("Persisted pending uploads: {}", describePendingSet(pending_));
}

void AutoUploaderController::onRunComplete(const std::shared_ptr<std::atomic<unsigned long>>& task) {
    // Ends the background task at most once, even if the expiration handler already ran.
    const auto id = task->exchange(UIBackgroundTaskInvalid);
    if (id != UIBackgroundTaskInvalid) UIApplication::sharedApplication().endBackgroundTask(id);
    // In the background each end starts the next run, while there is Wi-Fi to send on.
    if (started_ && wifi_ && UIApplication::sharedApplication().applicationState() == UIApplicationState::Background)
        uploadDocuments();
}

void AutoUploaderController::addPendingAutoUpload(const std::string& uri) {
    dispatch_async(queue_, [this, uri] {
        // A save of a document that is in flight only marks it; settle() then keeps it pending.
        if (auto found = inFlight_.find(uri); found != inFlight_.end()) {
            found->second = true;
            return;
        }
        // A URI that is already pending is a no-op: no file write and no recount.
        if (!pending_.insert(uri).second) return;
        persister_.archivePendingUploads(pending_);
        updateAvailable();
    });
}

void AutoUploaderController::updateAvailable() {
    std::size_t count = 0;
    // With pending {a, b, c} and b in flight, available_ becomes 2.
    for (const auto& uri : pending_) count += inFlight_.count(uri) ? 0 : 1;
    available_ = count;
}

std::set<std::string> AutoUploaderController::pendingAutoUploads() const {
    std::set<std::string> snapshot;
    // Synchronous, so it must not be called from the pending queue itself, where a serial queue
    // would wait on itself.
    dispatch_sync(queue_, [&] { snapshot = pending_; });
    return snapshot;
}

void AutoUploaderController::waitForPendingQueue() const {
    // The queue is serial, so the empty block runs only after every block submitted before it.
    dispatch_sync(queue_, [] {});
}

void AutoUploaderController::reset() {
    auto& center = NSNotificationCenter::defaultCenter();
    // Observers are removed before the state is cleared, so no trigger starts a run into the
    // emptied sets.
    for (auto* token : {&savedToken_, &backgroundToken_, &reachabilityToken_}) {
        if (*token) center.removeObserver(*token);
        *token = {};
    }
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (reachability_) reachability_->stopNotifier();
    reachability_.reset();
    // Only the in-memory sets are cleared; the file on disk is left as it is.
    dispatch_sync(queue_, [this] {
        pending_.clear();
        inFlight_.clear();
        available_ = 0;
    });
    started_ = false;
    enabled_ = false;
    wifi_ = false;
    ticked_ = false;
}
