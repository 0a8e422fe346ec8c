#pragma once
// A scratch pad of stored objects, confined to one queue: the main queue for a main-queue context,
// a serial queue of its own for a private-queue context. Work on a private context goes through
// performBlock / performBlockAndWait; a main-queue context is used directly on the main thread.
//
// Changes stay in the context until save, which writes them in one SQLite transaction. Around a
// save the context posts, on the default notification centre, with the context as sender and as
// object (a std::shared_ptr<NSManagedObjectContext>):
// - NSManagedObjectContextWillSaveNotification, synchronously, before anything is written;
//   observers may still change objects (stamping times, say);
// - NSManagedObjectContextDidSaveNotification after the commit, with user info holding
//   NSManagedObjectSet values under NSInsertedObjectsKey / NSUpdatedObjectsKey / NSDeletedObjectsKey
//   and NSManagedObjectIDSet values under NSInsertedObjectIDsKey / NSUpdatedObjectIDsKey /
//   NSDeletedObjectIDsKey. Another context takes such a notification in with
//   mergeChangesFromContextDidSaveNotification, on its own queue.
// - NSManagedObjectContextObjectsDidChangeNotification whenever the context processes its pending
//   changes (at the end of the queue's current block, at a save, at a merge, on
//   processPendingChanges), with NSManagedObjectSet values under NSInsertedObjectsKey,
//   NSUpdatedObjectsKey, NSDeletedObjectsKey and NSRefreshedObjectsKey.
//
// Objects: the context holds its objects with unsaved changes; the others live as long as someone
// (a fetched-results controller, a caller) holds them, and are loaded again from the store when next
// asked for. Objects hold their context weakly: keep the context while using its objects.
//
// Conflicts: every row carries a version. A save that would write or delete an object another
// context has changed and saved since this context read it fails with NSManagedObjectMergeError,
// leaving the store untouched and the changes in the context (the default merge policy).

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObject.h"
#include "CoreData/NSManagedObjectID.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSError.h"
#include "Foundation/NSNotification.h"
#include "Foundation/Value.h"

class NSPersistentStoreCoordinator;

enum NSManagedObjectContextConcurrencyType {
    NSPrivateQueueConcurrencyType,
    NSMainQueueConcurrencyType,
};

inline constexpr std::string_view NSManagedObjectContextWillSaveNotification = "NSManagedObjectContextWillSaveNotification";
inline constexpr std::string_view NSManagedObjectContextDidSaveNotification = "NSManagedObjectContextDidSaveNotification";
inline constexpr std::string_view NSManagedObjectContextObjectsDidChangeNotification =
    "NSManagedObjectContextObjectsDidChangeNotification";

inline constexpr std::string_view NSInsertedObjectsKey = "inserted";
inline constexpr std::string_view NSUpdatedObjectsKey = "updated";
inline constexpr std::string_view NSDeletedObjectsKey = "deleted";
inline constexpr std::string_view NSRefreshedObjectsKey = "refreshed";
inline constexpr std::string_view NSInsertedObjectIDsKey = "inserted_objectIDs";
inline constexpr std::string_view NSUpdatedObjectIDsKey = "updated_objectIDs";
inline constexpr std::string_view NSDeletedObjectIDsKey = "deleted_objectIDs";

using NSManagedObjectSet = std::vector<std::shared_ptr<NSManagedObject>>;
using NSManagedObjectIDSet = std::vector<NSManagedObjectID>;

// The platform's "not found" count, returned by a count that failed.
inline constexpr uint64_t NSNotFound = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Codes of NSCocoaErrorDomain reported by the object store.
enum : long {
    NSManagedObjectValidationError = 1550,
    NSValidationMissingMandatoryPropertyError = 1570,
    NSValidationRelationshipDeniedDeleteError = 1600,
    NSManagedObjectReferentialIntegrityError = 133000,
    NSManagedObjectMergeError = 133020,
    NSPersistentStoreInvalidTypeError = 134000,
    NSPersistentStoreIncompatibleSchemaError = 134020,
    NSPersistentStoreSaveError = 134030,
    NSCoreDataError = 134060,
    NSPersistentStoreOpenError = 134080,
    NSPersistentStoreIncompatibleVersionHashError = 134100,
};
// User-info keys of those errors.
inline constexpr std::string_view NSAffectedObjectsErrorKey = "NSAffectedObjectsErrorKey";  // array of object URIs
inline constexpr std::string_view NSPersistentStoreSaveConflictsErrorKey = "conflictList";  // array of object URIs
inline constexpr std::string_view NSSQLiteErrorDomain = "NSSQLiteErrorDomain";

namespace coredata {
struct StoreRow;
class SQLiteStore;
}  // namespace coredata

class NSManagedObjectContext : public std::enable_shared_from_this<NSManagedObjectContext> {
public:
    // initWithConcurrencyType:
    static std::shared_ptr<NSManagedObjectContext> create(NSManagedObjectContextConcurrencyType type);
    ~NSManagedObjectContext();
    NSManagedObjectContext(const NSManagedObjectContext&) = delete;
    NSManagedObjectContext& operator=(const NSManagedObjectContext&) = delete;

    NSManagedObjectContextConcurrencyType concurrencyType() const { return type_; }
    const dispatch_queue_t& queue() const { return queue_; }

    void setPersistentStoreCoordinator(std::shared_ptr<NSPersistentStoreCoordinator> coordinator);
    const std::shared_ptr<NSPersistentStoreCoordinator>& persistentStoreCoordinator() const { return coordinator_; }

    // Free for the app's own markers (a "silentChange" flag, say).
    Value::Dictionary& userInfo() { return userInfo_; }
    const Value::Dictionary& userInfo() const { return userInfo_; }

    // Runs the block on the context's queue, later / now while the caller waits. A block run by
    // performBlockAndWait from the context's own queue runs at once. Pending changes are processed
    // when the queue's current block ends.
    void performBlock(std::function<void()> block);
    void performBlockAndWait(const std::function<void()>& block);

    // Objects
    std::shared_ptr<NSManagedObject> insertNewObjectForEntityForName(std::string_view entityName);
    template <class T>
    std::shared_ptr<T> insertNewObjectForEntityForName(std::string_view entityName) {
        return std::dynamic_pointer_cast<T>(insertNewObjectForEntityForName(entityName));
    }
    // Marks the object deleted; its relationships are handled by their delete rules when pending
    // changes are processed, and it leaves the store at the next save.
    void deleteObject(const std::shared_ptr<NSManagedObject>& object);
    // The object for the ID, loaded now; nullptr and NSManagedObjectReferentialIntegrityError when
    // the store has no such object.
    std::shared_ptr<NSManagedObject> existingObjectWithIDError(const NSManagedObjectID& objectID, NSError* error = nullptr);
    // The object for the ID without touching the store (a fault, loaded on first use).
    std::shared_ptr<NSManagedObject> objectWithID(const NSManagedObjectID& objectID);
    // The object for the ID when this context already holds it.
    std::shared_ptr<NSManagedObject> objectRegisteredForID(const NSManagedObjectID& objectID) const;

    bool hasChanges() const;
    NSManagedObjectSet insertedObjects() const;
    NSManagedObjectSet updatedObjects() const;
    NSManagedObjectSet deletedObjects() const;
    NSManagedObjectSet registeredObjects() const;

    bool save(NSError* error = nullptr);
    // Discards every unsaved change.
    void rollback();
    // Forgets every object.
    void reset();
    // mergeChanges NO: the object drops its changes and becomes a fault. YES: it takes the stored
    // values and keeps its own changes on top of them.
    void refreshObjectMergeChanges(const std::shared_ptr<NSManagedObject>& object, bool mergeChanges);
    // Carries deletions through their relationships' delete rules and posts the objects-did-change
    // notification for what changed since the last time. Runs by itself after the queue's current
    // block, and at the start of every save.
    void processPendingChanges();
    // Objects the save inserted are loaded, those it changed take the stored values (this context's
    // own unsaved changes stay on top), those it deleted leave the context; then one
    // objects-did-change notification tells of all three (changed ones as refreshed).
    void mergeChangesFromContextDidSaveNotification(const NSNotification& notification);

    // Fetches: rows matching the request plus this context's unsaved inserts and changes, minus
    // its deletions. No value (and the error) when the fetch fails.
    std::optional<NSManagedObjectSet> executeFetchRequestError(const NSFetchRequest& request, NSError* error = nullptr);
    // NSNotFound (and the error) when the count fails.
    uint64_t countForFetchRequestError(const NSFetchRequest& request, NSError* error = nullptr);

private:
    friend class NSManagedObject;
    friend class NSFetchedResultsController;
    friend struct coredata::ObjectAccess;

    // Values of some attributes of every fetched object, read with a batched fetch's keys so that
    // a caller that needs them for every object (the fetched-results controller's sort keys) does
    // not load every batch. `values` has attributes.size() entries per object; left empty when
    // the fetch was not batched.
    struct Prefetch {
        std::vector<const NSAttributeDescription*> attributes;
        std::vector<Value> values;
    };

    explicit NSManagedObjectContext(NSManagedObjectContextConcurrencyType type);

    // Object bookkeeping
    std::shared_ptr<NSManagedObject> registerObject(const NSManagedObjectID& objectID, bool fault, bool withSlots = true);
    std::shared_ptr<NSManagedObject> lookup(const NSManagedObjectID& objectID) const;
    std::shared_ptr<NSManagedObject> materialize(const NSManagedObjectID& objectID);
    void fulfillFault(NSManagedObject& object);
    void fulfillBatch(NSManagedObject& object);
    void loadToMany(NSManagedObject& object, const NSRelationshipDescription& relationship);
    void objectWillChange(NSManagedObject& object, size_t changedProperty);
    void setToOne(NSManagedObject& object, const NSRelationshipDescription& relationship,
                  const std::shared_ptr<NSManagedObject>& target, bool maintainInverse);
    void addToMany(NSManagedObject& object, const NSRelationshipDescription& relationship,
                   const std::shared_ptr<NSManagedObject>& target, bool maintainInverse);
    void removeToMany(NSManagedObject& object, const NSRelationshipDescription& relationship,
                      const std::shared_ptr<NSManagedObject>& target, bool maintainInverse);
    void checkSameContext(const std::shared_ptr<NSManagedObject>& object) const;
    void propagateDeletes();
    void schedulePendingChanges();
    void postObjectsDidChange(NSManagedObjectSet inserted, NSManagedObjectSet updated, NSManagedObjectSet deleted,
                              NSManagedObjectSet refreshed);
    void purgeRegistry();
    void remapTemporaryIDs(const std::unordered_map<NSManagedObjectID, NSManagedObjectID>& permanent);
    void turnIntoFault(NSManagedObject& object);
    void applyRow(NSManagedObject& object, coredata::StoreRow&& row, bool keepChanges, coredata::SQLiteStore& store);
    void detach(NSManagedObject& object);

    bool saveChanges(NSError* error);
    bool validateForSave(NSError* error) const;

    std::optional<NSManagedObjectSet> fetchObjects(const NSFetchRequest& request, bool countOnly, uint64_t* count,
                                                   NSError* error, Prefetch* prefetch = nullptr);
    NSManagedObjectSet fetchInBatches(const NSFetchRequest& request, const NSEntityDescription& entity,
                                      const std::string& where, const std::vector<Value>& parameters,
                                      const std::string& orderBy, Prefetch* prefetch);
    void refreshIfStale(const NSEntityDescription& entity, const NSManagedObjectSet& objects);
    bool hasPendingChangesForEntity(const NSEntityDescription& entity) const;

    NSManagedObjectContextConcurrencyType type_;
    dispatch_queue_t queue_;
    std::shared_ptr<NSPersistentStoreCoordinator> coordinator_;
    Value::Dictionary userInfo_;

    std::unordered_map<NSManagedObjectID, std::weak_ptr<NSManagedObject>> registry_;
    size_t purgeThreshold_ = 256;
    // Objects with unsaved changes, in the order they changed; held strongly until saved.
    NSManagedObjectSet inserted_, updated_, deleted_;
    // Changes not yet announced by an objects-did-change notification.
    NSManagedObjectSet pendingInserted_, pendingUpdated_, pendingDeleted_;
    bool pendingScheduled_ = false;
    bool processing_ = false;
    bool saving_ = false;
    // Temporary IDs handed out before a save, so that they still find their objects afterwards.
    std::unordered_map<NSManagedObjectID, NSManagedObjectID> permanentIDs_;
};
