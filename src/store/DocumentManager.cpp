/*
 * Owns the document store as a process-wide instance and builds the model, the coordinator and the
 * main context lazily, each once, under one recursive mutex. Each private context gets an observer
 * that merges its saves into the main context on the main queue. Observers of contexts that have
 * gone are pruned as new ones are made. One observer, made with the instance, stamps updatedAt on
 * inserted and updated objects before any save of any context, unless the context is marked
 * silent. Merging and deleting documents run synchronously on a private context and roll back on
 * any failure.
 */
#include "store/DocumentManager.h"

#include <sys/stat.h>

#include "CoreData/NSFetchRequest.h"
#include "Dispatch/NSOperation.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "Foundation/NSPathUtilities.h"
#include "Logging/Logging.h"
#include "store/Document.h"
#include "store/DocumentModel.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "store/FVManagedObject.h"
#include "store/StringFormat.h"

namespace {

// Guards the shared instance and is separate from the instance's own mutex_, so a reset does not
// depend on the instance.
std::mutex& sharedMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<DocumentManager>& sharedInstance() {
    // The manager's end removes its observers from the default centre: the centre is made first, so
    // that it is gone only after the instance at the process's exit.
    NSNotificationCenter::defaultCenter();
    static std::shared_ptr<DocumentManager> instance;
    return instance;
}

std::string describe(const Value::Dictionary& info) { return Value(info).description(); }

// The store file and its companions must be regular files of the root: a link could lead the
// store elsewhere and a FIFO would stop start-up for good. Such a file is left as it is.
std::optional<NSError> refuseStrangeStoreFiles(const std::filesystem::path& store) {
    for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
        auto file = store;
        file += suffix;
        struct stat info {};
        // lstat does not follow links, so a link is reported as a link. A file that is missing is
        // skipped, so a first start passes.
        if (::lstat(file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) continue;
        return NSError::errorWithDescription(std::string(NSCocoaErrorDomain), NSFileReadCorruptFileError,
                                             "The store file " + file.string() + " is not a regular file.");
    }
    return std::nullopt;
}

}  // namespace

DocumentManager& DocumentManager::sharedManager() {
    std::lock_guard lock(sharedMutex());
    auto& instance = sharedInstance();
    if (!instance) {
        // The constructor is private, so make_shared cannot reach it. The instance must be owned
        // by a shared_ptr for weak_from_this in privateManagedObjectContext.
        instance = std::shared_ptr<DocumentManager>(new DocumentManager());
        // Registered once at creation; the destructor removes this observer.
        instance->observeWillSave();
    }
    return *instance;
}

void DocumentManager::resetSharedManagerForTesting() {
    FVManagedObject::forgetGivenUidsForTesting();
    std::shared_ptr<DocumentManager> old;
    {
        std::lock_guard lock(sharedMutex());
        // The old instance is swapped out under the lock and destroyed when `old` leaves scope,
        // after the lock is released. Its destructor removes its observers.
        old.swap(sharedInstance());
    }
}

DocumentManager::~DocumentManager() {
    auto& center = NSNotificationCenter::defaultCenter();
    if (willSaveToken_) center.removeObserver(willSaveToken_);
    for (const auto& observation : privateObservations_) center.removeObserver(observation.token);
}

std::shared_ptr<NSManagedObjectModel> DocumentManager::managedObjectModel() {
    std::lock_guard lock(mutex_);
    if (!model_) model_ = DocumentModel::makeManagedObjectModel();
    return model_;
}

std::shared_ptr<NSPersistentStoreCoordinator> DocumentManager::persistentStoreCoordinator() {
    std::lock_guard lock(mutex_);
    // The open is tried only once: after a refusal or failure the same coordinator, which has no
    // store, is returned again, with storeError_ kept.
    if (coordinator_) return coordinator_;
    coordinator_ = std::make_shared<NSPersistentStoreCoordinator>(managedObjectModel());
    // Uses the last directory the search returns.
    const auto documents = NSSearchPathForDirectoriesInDomains(NSDocumentDirectory, NSUserDomainMask, true);
    const auto url = documents.back() / "Archive.sqlite";
    const Value::Dictionary options{{std::string(NSMigratePersistentStoresAutomaticallyOption), true},
                                    {std::string(NSInferMappingModelAutomaticallyOption), true}};
    if (auto refusal = refuseStrangeStoreFiles(url)) {
        FVLogError("Error while creating persistent store: {}, {}", refusal->description(), describe(refusal->userInfo()));
        storeError_ = refusal;
        // Nothing is opened or migrated, and the refused files stay untouched.
        return coordinator_;
    }
    struct stat info {};
    // Checked before the coordinator opens the store, because opening creates the file: missing or
    // zero bytes counts as new.
    storeIsNew_ = ::lstat(url.c_str(), &info) != 0 || info.st_size == 0;
    NSError error;
    if (!coordinator_->addPersistentStoreWithTypeConfigurationURLOptionsError(NSSQLiteStoreType, "", url, options, &error)) {
        FVLogError("Error while creating persistent store: {}, {}", error.description(), describe(error.userInfo()));
        storeError_ = error;
    }
    return coordinator_;
}

std::optional<NSError> DocumentManager::persistentStoreError() {
    // Forces the store to open first, so the error reflects the one attempt.
    persistentStoreCoordinator();
    std::lock_guard lock(mutex_);
    return storeError_;
}

bool DocumentManager::persistentStoreIsNew() {
    persistentStoreCoordinator();
    std::lock_guard lock(mutex_);
    return storeIsNew_;
}

std::shared_ptr<NSManagedObjectContext> DocumentManager::managedObjectContext() {
    std::lock_guard lock(mutex_);
    if (!mainContext_) {
        mainContext_ = NSManagedObjectContext::create(NSMainQueueConcurrencyType);
        // persistentStoreCoordinator locks mutex_ again on this thread, which is why mutex_ is
        // recursive.
        mainContext_->setPersistentStoreCoordinator(persistentStoreCoordinator());
    }
    return mainContext_;
}

std::shared_ptr<NSManagedObjectContext> DocumentManager::privateManagedObjectContext() {
    auto context = NSManagedObjectContext::create(NSPrivateQueueConcurrencyType);
    // The observer captures only weak references, so it keeps neither the context nor the manager
    // alive.
    std::weak_ptr<NSManagedObjectContext> weakContext = context;
    std::weak_ptr<DocumentManager> weakSelf = weak_from_this();
    auto& center = NSNotificationCenter::defaultCenter();
    auto token = center.addObserverForNameObjectQueueUsingBlock(
        std::string(NSManagedObjectContextDidSaveNotification), context.get(), NSOperationQueue::mainQueue(),
        [weakContext, weakSelf](const NSNotification& notification) {
            // The sender is an address only: make sure the save came from this very context.
            auto saved = notification.objectAs<std::shared_ptr<NSManagedObjectContext>>();
            auto self = weakSelf.lock();
            // Returns when the manager or the context is gone or the saving context is another
            // one; otherwise the save is merged.
            if (!self || !saved || *saved != weakContext.lock()) return;
            self->mergeIntoMainContext(notification);
        });
    {
        std::lock_guard lock(mutex_);
        // Observations of contexts that are gone are withdrawn here, as new ones come.
        std::erase_if(privateObservations_, [&](const PrivateObservation& observation) {
            if (!observation.context.expired()) return false;
            center.removeObserver(observation.token);
            return true;
        });
        // The observer is registered before the coordinator is set, so even the first save of the
        // context is seen.
        privateObservations_.push_back({weakContext, token});
    }
    context->setPersistentStoreCoordinator(persistentStoreCoordinator());
    return context;
}

std::shared_ptr<NSManagedObjectContext> DocumentManager::silentChangeManagedObjectContext() {
    auto context = privateManagedObjectContext();
    // Read by isSilentChangeContext, which stops stampUpdatedAt from touching updatedAt for this
    // context's saves.
    context->userInfo()[std::string(kSilentChangeKey)] = Value(true);
    return context;
}

void DocumentManager::mergeIntoMainContext(const NSNotification& notification) {
    auto main = managedObjectContext();
    // The merge runs on the main context's queue, never on the thread that delivered the
    // notification.
    main->performBlock([main, notification] {
        if (auto updated = notification.userInfoValue<NSManagedObjectIDSet>(std::string(NSUpdatedObjectIDsKey))) {
            // Brings each updated object into the main context before the merge, so the merge
            // finds a registered object to refresh.
            for (const auto& objectID : *updated) main->existingObjectWithIDError(objectID);
        }
        main->mergeChangesFromContextDidSaveNotification(notification);
    });
}

bool DocumentManager::isSilentChangeContext(const NSManagedObjectContext& context) {
    auto it = context.userInfo().find(kSilentChangeKey);
    return it != context.userInfo().end() && it->second.boolValue();
}

void DocumentManager::observeWillSave() {
    willSaveToken_ = NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
        std::string(NSManagedObjectContextWillSaveNotification), nullptr, nullptr, [](const NSNotification& notification) {
            auto context = notification.objectAs<std::shared_ptr<NSManagedObjectContext>>();
            if (context && *context) stampUpdatedAt(**context);
        });
}

void DocumentManager::stampUpdatedAt(NSManagedObjectContext& context) {
    if (isSilentChangeContext(context)) return;
    const NSDate now = NSDateHelpers::date();
    auto stamp = [&](const std::shared_ptr<NSManagedObject>& object) {
        // Only objects whose entity has an updatedAt attribute are stamped; deleted objects are
        // left alone.
        if (object && !object->isDeleted() && object->entity().attributeNamed("updatedAt"))
            object->setValueForKey(now, "updatedAt");
    };
    NSManagedObjectSet objects = context.insertedObjects();
    const NSManagedObjectSet updated = context.updatedObjects();
    // Inserted and updated objects are stamped alike. Deleted objects are not in either list, but
    // a deleted page is still caught through the checks below.
    objects.insert(objects.end(), updated.begin(), updated.end());
    for (const auto& object : objects) {
        stamp(object);
        // A change to a page or its picture is a change of its document.
        if (auto page = std::dynamic_pointer_cast<DocumentPage>(object)) {
            // One save gives every stamp the same `now`; an object reached twice just receives the
            // same value again.
            if (!page->isDeleted()) stamp(page->document());
        } else if (auto image = std::dynamic_pointer_cast<DocumentPageImage>(object)) {
            if (image->isDeleted()) continue;
            if (auto owner = image->page()) {
                stamp(owner);
                // A changed picture stamps its page and the page's document, so editing one image
                // marks the whole document as updated.
                if (!owner->isDeleted()) stamp(owner->document());
            }
        }
    }
}

std::shared_ptr<Document> DocumentManager::createDocumentInManagedObjectContext(
    const std::shared_ptr<NSManagedObjectContext>& context) {
    if (!context) NSException::raise(std::string(NSInternalInconsistencyException), "Context cannot be nil");
    auto document = Document::newInstanceInManagedObjectContext(context);
    // A new document starts with order 0; no other document is renumbered here.
    document->setOrder(0);
    return document;
}

uint64_t DocumentManager::documentCount() { return documentCountWithContext(managedObjectContext()); }

uint64_t DocumentManager::documentCountWithContext(const std::shared_ptr<NSManagedObjectContext>& context) {
    NSError error;
    const uint64_t count = context->countForFetchRequestError(Document::fetchRequest(), &error);
    // NSNotFound is logged and then returned to the caller unchanged.
    if (count == NSNotFound) FVLogError("Error while counting documents: {}", error.description());
    return count;
}

uint64_t DocumentManager::pageCountWithContext(const std::shared_ptr<NSManagedObjectContext>& context) {
    NSError error;
    const uint64_t count = context->countForFetchRequestError(DocumentPage::fetchRequest(), &error);
    if (count == NSNotFound) FVLogError("Error while counting pages: {}", error.description());
    return count;
}

bool DocumentManager::save() {
    NSError error;
    if (managedObjectContext()->save(&error)) return true;
    // Detail is logged only when the error carries user info; the summary line is always logged.
    if (!error.userInfo().empty()) {
        FVLogError("Error NSAffectedObjectsErrorKey= {}", error.userInfo().count(NSAffectedObjectsErrorKey)
                                                              ? error.userInfo().find(NSAffectedObjectsErrorKey)->second.description()
                                                              : std::string("(null)"));
        FVLogError("Error NSLocalizedFailureReasonErrorKey= {}", error.localizedFailureReason());
    }
    FVLogError("Error while saving doc: {}", error.localizedDescription());
    return false;
}

void DocumentManager::removePage(const std::shared_ptr<DocumentPage>& page) {
    if (!page) return;
    auto document = page->document();
    // A page with no context is not deleted, but renumbering still runs, and it skips pages that
    // are deleted.
    if (auto context = page->managedObjectContext()) context->deleteObject(page);
    if (document) document->movePageAtIndexToIndex(-1, -1);
}

std::optional<NSError> DocumentManager::mergeDocumentsWithIDs(const std::vector<NSManagedObjectID>& objectIDs) {
    // With fewer than two IDs there is nothing to merge into the first document.
    if (objectIDs.size() < 2) return std::nullopt;
    auto context = privateManagedObjectContext();
    std::optional<NSError> failure;
    context->performBlockAndWait([&] {
        auto target = Document::instanceWithObjectIDInManagedObjectContext(objectIDs.front(), context);
        // Without the target the other documents' pages would have nowhere to go: keep them all.
        if (!target) return;
        // Appended pages take the orders after the page count: stored orders that lie elsewhere
        // would put them before the target's own pages. Orders already in place stay untouched.
        target->movePageAtIndexToIndex(-1, -1);
        std::vector<NSManagedObjectID> merged{objectIDs.front()};
        for (size_t i = 1; i < objectIDs.size() && !failure; ++i) {
            const auto& objectID = objectIDs[i];
            // The target, or a document already merged, listed again must not be deleted.
            if (std::find(merged.begin(), merged.end(), objectID) != merged.end()) continue;
            auto source = Document::instanceWithObjectIDInManagedObjectContext(objectID, context);
            // A source that is not found is skipped and never deleted.
            if (!source) continue;
            merged.push_back(objectID);
            const auto pages = source->sortedPages();
            for (size_t place = 0; place < pages.size(); ++place) {
                const auto& page = pages[place];
                FVLogInfo("Adding page {} to {}", page->uid(), target->name());
                // addPage copies the picture into a new page of the target; the source page itself
                // is not moved.
                if (target->addPage(page)) continue;
                // The source and its file would go with the save: the page would be lost for good.
                failure = NSError::errorWithDescription(
                    std::string(NSCocoaErrorDomain), NSFileReadCorruptFileError,
                    StringFormat::fill(NSLocalizedString("Page %@ of '%@' cannot be read. Nothing was merged."),
                                       {std::to_string(place + 1), source->name()}));
                break;
            }
            // A source is deleted only after all of its pages were copied; a failure ends the
            // outer loop through its condition.
            if (!failure) context->deleteObject(source);
        }
        NSError error;
        if (!failure && !context->save(&error)) failure = error;
        if (!failure) return;
        FVLogError("Error while saving after merge: {}", failure->description());
        // Rollback drops the added pages and the deletions alike, so a failed merge leaves the
        // store as it was.
        context->rollback();
    });
    return failure;
}

std::optional<NSError> DocumentManager::deleteDocumentsWithIDs(const std::vector<NSManagedObjectID>& objectIDs) {
    if (objectIDs.empty()) return std::nullopt;
    auto context = privateManagedObjectContext();
    std::optional<NSError> failure;
    context->performBlockAndWait([&] {
        // IDs that no longer resolve to a document are skipped without error.
        for (const auto& objectID : objectIDs)
            if (auto document = Document::instanceWithObjectIDInManagedObjectContext(objectID, context))
                context->deleteObject(document);
        NSError error;
        if (context->save(&error)) return;
        FVLogError("Error while saving after delete: {}", error.description());
        // The rollback restores every document, including the ones whose deletion would have
        // succeeded alone.
        context->rollback();
        failure = error;
    });
    return failure;
}

void DocumentManager::willTerminate() {
    auto context = managedObjectContext();
    // Without changes nothing is saved, so no updatedAt is stamped at exit.
    if (!context->hasChanges()) return;
    NSError error;
    if (!context->save(&error)) FVLogError("Unresolved error {}, {}", error.description(), describe(error.userInfo()));
}
