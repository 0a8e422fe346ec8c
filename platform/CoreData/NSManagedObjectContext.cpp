/*
 * Keeps the managed objects of one context, tracks their unsaved changes, and moves data between
 * them and the SQLite store reached through the coordinator. Fetches turn store rows into
 * registered objects or faults (applyRow, fulfillFault, fulfillBatch). Edits go through
 * objectWillChange and the relationship setters, which keep inverses in step and schedule
 * processPendingChanges on the context's queue; that pass propagates deletions and posts the
 * objects-did-change notification. save runs the willSave rounds, validates, writes one SaveBatch,
 * then gives inserted objects permanent IDs, settles committed state, calls didSave and posts the
 * did-save notification that mergeChangesFromContextDidSaveNotification applies in other contexts.
 * The registry holds objects weakly, while the change lists (inserted_, updated_, deleted_ and
 * their pending counterparts) hold them strongly and mirror per-object flags that must be kept in
 * step.
 */
#include "CoreData/NSManagedObjectContext.h"

#include <algorithm>
#include <unordered_set>

#include "CoreData/NSPersistentStoreCoordinator.h"
#include "CoreData/ObjectAccess.h"
#include "CoreData/PredicateNode.h"
#include "CoreData/PredicateSQL.h"
#include "CoreData/SQLiteDatabase.h"
#include "CoreData/SQLiteStore.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"

using coredata::SaveBatch;
using coredata::SQLiteStore;
using coredata::StoreRow;

namespace coredata {
// The keys of the objects one batch of a batched fetch holds, in the fetch's order.
struct FaultBatch {
    // Every fault of one batch holds this through a shared pointer. fulfillBatch counts a fault as
    // a member only while its batch_ is this very object, so the list may still name keys whose
    // objects have since left the batch.
    std::vector<int64_t> keys;
};
}  // namespace coredata

namespace {

// The description always overwrites any NSLocalizedDescriptionKey already in extra, so callers
// pass only their additional keys.
NSError makeError(long code, const std::string& description, Value::Dictionary extra = {}) {
    extra[std::string(NSLocalizedDescriptionKey)] = Value(description);
    return NSError(std::string(NSCocoaErrorDomain), code, std::move(extra));
}

// The error out-parameter is optional throughout; with a null pointer the built error is simply
// dropped and only the return value reports the failure.
void setError(NSError* error, NSError value) {
    if (error) *error = std::move(value);
}

// Removes every entry that is this exact object (pointer identity) with erase-remove; an absent
// object leaves the list unchanged. The scan is linear in the list's length.
void eraseObject(NSManagedObjectSet& list, const NSManagedObject* object) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const auto& o) { return o.get() == object; }), list.end());
}

// Bit position of a relationship in changed_: attributes take the low bits, relationships follow.
// For example, with 3 attributes a relationship in slot 1 uses bit 4.
size_t changeIndex(const NSManagedObject& object, const NSRelationshipDescription& relationship) {
    return object.entity().attributes().size() + relationship.slot();
}

}  // namespace

// Contexts must be owned by a shared_ptr, because performBlock, the change scheduling and each
// registered object use shared_from_this or weak_from_this.
std::shared_ptr<NSManagedObjectContext> NSManagedObjectContext::create(NSManagedObjectContextConcurrencyType type) {
    return std::shared_ptr<NSManagedObjectContext>(new NSManagedObjectContext(type));
}

// A main-queue context runs its blocks on the main queue; any other type gets a queue of its own.
NSManagedObjectContext::NSManagedObjectContext(NSManagedObjectContextConcurrencyType type) : type_(type) {
    queue_ = type == NSMainQueueConcurrencyType ? dispatch_get_main_queue()
                                                : dispatch_queue_create("object store private context");
}

NSManagedObjectContext::~NSManagedObjectContext() = default;

// Every fetch, insert, save and merge reaches the model and the store through this coordinator;
// without one they report an error, raise, or do nothing.
void NSManagedObjectContext::setPersistentStoreCoordinator(std::shared_ptr<NSPersistentStoreCoordinator> coordinator) {
    coordinator_ = std::move(coordinator);
}

// ---------------------------------------------------------------------------------------------
// Queue confinement

void NSManagedObjectContext::performBlock(std::function<void()> block) {
    // The context stays alive until its block has run, as callers expect of a queued block.
    dispatch_async(queue_, [self = shared_from_this(), block = std::move(block)] { block(); });
}

// dispatch_sync onto the queue the caller is already running on would wait for itself, so in that
// case the block runs inline. A main-queue context also counts the main thread as being on its
// queue.
void NSManagedObjectContext::performBlockAndWait(const std::function<void()>& block) {
    bool onQueue = queue_->isCurrent() || (type_ == NSMainQueueConcurrencyType && isMainThread());
    if (onQueue) {
        block();
        return;
    }
    // Keeps the context alive while the synchronous block runs; the block itself can be captured
    // by reference because dispatch_sync returns only after it has finished.
    auto self = shared_from_this();
    dispatch_sync(queue_, [&] { block(); });
}

// ---------------------------------------------------------------------------------------------
// Registration

std::shared_ptr<NSManagedObject> NSManagedObjectContext::registerObject(const NSManagedObjectID& objectID, bool fault,
                                                                       bool withSlots) {
    // Builds the object through the entity's factory, then wires up its entity, ID and a weak
    // back-pointer to this context.
    const NSEntityDescription& entity = *objectID.entity();
    auto object = entity.makeObject();
    object->entity_ = &entity;
    object->objectID_ = objectID;
    object->context_ = weak_from_this();
    // A fetched object takes its values straight from the row (see applyRow), and a batched
    // fault gets its slots when it is loaded.
    if (withSlots) object->makeRoom();
    object->fault_ = fault;
    // The sweep runs before the insertion, so the new entry is never the one swept.
    purgeRegistry();
    // The registry keeps only a weak reference. An entry already present for the same ID is
    // replaced. The caller's shared pointer, or a change list, must keep the object alive, or a
    // later lookup finds the entry expired.
    registry_[objectID] = object;
    return object;
}

// Example: with a threshold of 256 and 300 entries of which 200 have expired, 100 remain and the
// threshold becomes max(256, 200) = 256. With 600 surviving entries it would become 1200.
void NSManagedObjectContext::purgeRegistry() {
    // Objects without changes are held weakly; the entries of those that went are swept now and
    // then, when the table has doubled since the last sweep.
    if (registry_.size() < purgeThreshold_) return;
    // Erasing through the returned iterator keeps the walk valid while entries are removed.
    for (auto it = registry_.begin(); it != registry_.end();) {
        if (it->second.expired()) it = registry_.erase(it);
        else ++it;
    }
    purgeThreshold_ = std::max<size_t>(256, registry_.size() * 2);
}

// An entry whose object has gone gives null. For a temporary ID with no entry, the permanent ID
// assigned to it at save is tried instead, so holders of the old temporary ID still find the
// object.
std::shared_ptr<NSManagedObject> NSManagedObjectContext::lookup(const NSManagedObjectID& objectID) const {
    auto it = registry_.find(objectID);
    if (it != registry_.end()) return it->second.lock();
    if (objectID.isTemporaryID()) {
        auto permanent = permanentIDs_.find(objectID);
        // Permanent IDs are never temporary, so this recursion goes at most one level deep.
        if (permanent != permanentIDs_.end()) return lookup(permanent->second);
    }
    return nullptr;
}

std::shared_ptr<NSManagedObject> NSManagedObjectContext::objectRegisteredForID(const NSManagedObjectID& objectID) const {
    return lookup(objectID);
}

// Gives the registered object (possibly still a fault) or else registers a new fault without
// reading the store, so whether the row exists is found out only when the fault fires. An unknown
// temporary ID gives null, because no row can exist for it.
std::shared_ptr<NSManagedObject> NSManagedObjectContext::objectWithID(const NSManagedObjectID& objectID) {
    if (!objectID) return nullptr;
    if (auto object = lookup(objectID)) return object;
    if (objectID.isTemporaryID()) return nullptr;
    return registerObject(objectID, true);
}

// Unlike objectWithID, reads the row at once and returns a fully loaded object, or null when there
// is no store, the ID is temporary, or the store has no such row.
std::shared_ptr<NSManagedObject> NSManagedObjectContext::materialize(const NSManagedObjectID& objectID) {
    auto store = coordinator_ ? coordinator_->store() : nullptr;
    if (!store || objectID.isTemporaryID()) return nullptr;
    auto row = store->sqliteStore().row(*objectID.entity(), objectID.key());
    if (!row) return nullptr;
    auto object = registerObject(objectID, false);
    applyRow(*object, std::move(*row), false, store->sqliteStore());
    object->awakeFromFetch();
    return object;
}

// Each path to "missing" fills the error with a referential-integrity code and the ID's URI, both
// in the description and under NSAffectedObjectsErrorKey.
std::shared_ptr<NSManagedObject> NSManagedObjectContext::existingObjectWithIDError(const NSManagedObjectID& objectID,
                                                                                   NSError* error) {
    auto missing = [&] {
        setError(error, makeError(NSManagedObjectReferentialIntegrityError,
                                  "The object does not exist: " + objectID.URIRepresentation(),
                                  {{std::string(NSAffectedObjectsErrorKey), Value(Value::Array{Value(objectID.URIRepresentation())})}}));
        return nullptr;
    };
    if (!objectID) return missing();
    if (auto object = lookup(objectID)) {
        // A registered fault is loaded now, so that a row deleted in the store shows up as the
        // empty state tested on the next line.
        if (object->fault_) fulfillFault(*object);
        // Version 0 with no pending insert is the state fulfillFault leaves when the row had gone.
        if (object->version_ == 0 && !object->inserted_) return missing();
        return object;
    }
    if (objectID.isTemporaryID()) return missing();
    // Only SQLite errors are turned into an NSError here; any other exception passes to the
    // caller.
    try {
        if (auto object = materialize(objectID)) return object;
    } catch (const coredata::SQLiteError& e) {
        setError(error, makeError(NSCoreDataError, e.what()));
        return nullptr;
    }
    return missing();
}

// A fault created by a batched fetch loads its whole batch in a single query instead of only
// itself.
void NSManagedObjectContext::fulfillFault(NSManagedObject& object) {
    if (!object.fault_) return;
    if (object.batch_) {
        fulfillBatch(object);
        return;
    }
    // The fault flag is cleared before the store is read, so an object whose store or row is
    // missing stays an empty, non-fault object and is not fired again on the next access.
    object.fault_ = false;
    object.makeRoom();
    auto store = coordinator_ ? coordinator_->store() : nullptr;
    if (!store) return;
    auto row = store->sqliteStore().row(object.entity(), object.objectID().key());
    // A row that has gone leaves the object empty (version 0), which existingObjectWithID reports.
    if (!row) return;
    applyRow(object, std::move(*row), false, store->sqliteStore());
    object.awakeFromFetch();
}

// Loads, in one query, every member of the batch that is still a fault of this batch, then wakes
// them.
void NSManagedObjectContext::fulfillBatch(NSManagedObject& object) {
    std::shared_ptr<coredata::FaultBatch> batch = object.batch_;
    auto store = coordinator_ ? coordinator_->store() : nullptr;
    // Without a store only this object leaves the batch and gets empty slots; its neighbours stay
    // faults.
    if (!store) {
        object.batch_.reset();
        object.fault_ = false;
        object.makeRoom();
        return;
    }
    coredata::SQLiteStore& sqlite = store->sqliteStore();
    const NSEntityDescription& entity = object.entity();
    // The neighbours still waiting in this batch: the others have gone, been loaded, or joined a
    // later fetch's batch.
    NSManagedObjectSet members;
    std::vector<int64_t> keys;
    members.reserve(batch->keys.size());
    keys.reserve(batch->keys.size());
    // Example: batch keys [7, 3, 9] where 3 has already been loaded leave members 7 and 9 and
    // query keys [7, 9].
    for (int64_t key : batch->keys) {
        auto member = key == object.objectID().key() ? object.shared_from_this()
                                                     : lookup(NSManagedObjectID(&entity, key, false, sqlite.identifier()));
        if (!member || !member->fault_ || member->batch_ != batch) continue;
        members.push_back(std::move(member));
        keys.push_back(key);
    }
    // The returned rows may come in any order; sorting them by key lets each member find its own
    // row by binary search.
    std::vector<StoreRow> rows = sqlite.rows(entity, keys);
    std::sort(rows.begin(), rows.end(), [](const StoreRow& a, const StoreRow& b) { return a.key < b.key; });
    NSManagedObjectSet awakened;
    awakened.reserve(members.size());
    for (const auto& member : members) {
        // Every member leaves its batch and the fault state even when its row is missing, so none
        // of them is queried again through this batch.
        member->batch_.reset();
        member->fault_ = false;
        member->makeRoom();
        auto row = std::lower_bound(rows.begin(), rows.end(), member->objectID().key(),
                                    [](const StoreRow& r, int64_t key) { return r.key < key; });
        // A row that has gone leaves the object empty (version 0), as a single fault does.
        if (row == rows.end() || row->key != member->objectID().key()) continue;
        applyRow(*member, std::move(*row), false, sqlite);
        awakened.push_back(member);
    }
    // awakeFromFetch runs only once every member has its values, so awake code that reads a
    // neighbour from the same batch finds it already loaded.
    for (const auto& member : awakened) member->awakeFromFetch();
}

// Replaces the object's stored state with a store row. With keepChanges and a changed object it
// merges instead: slots and relationships changed in this context keep their values, while the
// committed copies take the store's.
void NSManagedObjectContext::applyRow(NSManagedObject& object, StoreRow&& row, bool keepChanges, SQLiteStore& store) {
    const NSEntityDescription& entity = object.entity();
    // Objects registered without slots (fetched or batched) get their relationship states here.
    if (object.relationships_.size() != entity.relationships().size()) object.relationships_.resize(entity.relationships().size());
    const auto& storeID = store.identifier();
    bool merging = keepChanges && object.changed_ != 0;
    const auto& stored = entity.storedAttributes();
    if (!merging) {
        object.committedValues_.clear();
        // row.values holds only the stored attributes, in storedAttributes order. When every
        // attribute is stored, the vector is taken whole; otherwise each value is placed into its
        // attribute's slot.
        if (stored.size() == entity.attributes().size()) {
            object.values_ = std::move(row.values);
        } else {
            // Example: attributes a, b, c in slots 0, 1, 2 with only a and c stored; row values
            // [x, z] land in slots 0 and 2, and slot 1 keeps whatever it held.
            object.values_.resize(entity.attributes().size());
            for (size_t i = 0; i < stored.size(); ++i) object.values_[stored[i]->slot()] = std::move(row.values[i]);
        }
    } else {
        for (size_t i = 0; i < stored.size(); ++i) {
            size_t slot = stored[i]->slot();
            // Only unchanged slots take the store's value. The committed copy is updated for every
            // stored slot, so rollback and change checks compare against the newest stored state.
            if (!object.isChanged(slot)) object.values_[slot] = row.values[i];
            object.committedValues_[slot] = std::move(row.values[i]);
        }
    }
    for (size_t i = 0; i < entity.toOneRelationships().size(); ++i) {
        const NSRelationshipDescription* relationship = entity.toOneRelationships()[i];
        NSManagedObjectID target;
        // row.toOne follows the order of toOneRelationships, and a key of 0 stands for no target.
        if (row.toOne[i] != 0) target = NSManagedObjectID(relationship->destinationEntity(), row.toOne[i], false, storeID);
        auto& state = object.relationships_[relationship->slot()];
        if (!(merging && object.isChanged(changeIndex(object, *relationship)))) state.target = target;
        state.committedTarget = std::move(target);
    }
    for (const auto& relationship : entity.relationships()) {
        if (!relationship->isToMany()) continue;
        auto& state = object.relationships_[relationship->slot()];
        // A to-many changed in this context is rebuilt from the current store keys plus this
        // context's own edits. Example: committed {A, B} and current {B, C} give added {C} and
        // removed {A}; if the store now has {A, B, D}, committed becomes {A, B, D} and current {B,
        // C, D}.
        if (merging && object.isChanged(changeIndex(object, *relationship)) && state.loaded) {
            // Replay this context's additions and removals on top of what is stored now.
            std::set<NSManagedObjectID> added, removed;
            std::set_difference(state.current.begin(), state.current.end(), state.committed.begin(), state.committed.end(),
                                std::inserter(added, added.end()));
            std::set_difference(state.committed.begin(), state.committed.end(), state.current.begin(), state.current.end(),
                                std::inserter(removed, removed.end()));
            std::set<NSManagedObjectID> now;
            for (int64_t key : store.relatedKeys(*relationship, row.key))
                now.insert(NSManagedObjectID(relationship->destinationEntity(), key, false, storeID));
            state.committed = now;
            for (const auto& id : removed) now.erase(id);
            now.insert(added.begin(), added.end());
            state.current = std::move(now);
        } else if (state.loaded) {
            state.loaded = false;
            state.current.clear();
            state.committed.clear();
        }
    }
    // The version is sent with each update and delete at save and compared in fetches to spot
    // stale objects; 0 marks an object that has no row.
    object.version_ = row.version;
}

// Reads the related keys only once per object and relationship; later calls keep the in-memory set
// with its unsaved edits.
void NSManagedObjectContext::loadToMany(NSManagedObject& object, const NSRelationshipDescription& relationship) {
    auto& state = object.relationships_[relationship.slot()];
    if (state.loaded) return;
    // Marked loaded before any return, so an object with a temporary ID, or a context with no
    // store, gets an empty set that later edits build on.
    state.loaded = true;
    state.current.clear();
    state.committed.clear();
    if (object.objectID().isTemporaryID()) return;
    auto store = coordinator_ ? coordinator_->store() : nullptr;
    if (!store) return;
    const auto& storeID = store->sqliteStore().identifier();
    for (int64_t key : store->sqliteStore().relatedKeys(relationship, object.objectID().key()))
        state.committed.insert(NSManagedObjectID(relationship.destinationEntity(), key, false, storeID));
    state.current = state.committed;
}

// ---------------------------------------------------------------------------------------------
// Changes

void NSManagedObjectContext::schedulePendingChanges() {
    // The flag folds many changes into a single queued pass.
    if (pendingScheduled_) return;
    pendingScheduled_ = true;
    // Like the platform, changes are announced once the queue's current piece of work is over.
    std::weak_ptr<NSManagedObjectContext> weak = weak_from_this();
    dispatch_async(queue_, [weak] {
        if (auto self = weak.lock()) {
            // The flag is cleared before processing, so changes made by the notification's
            // observers schedule a further pass.
            self->pendingScheduled_ = false;
            self->processPendingChanges();
        }
    });
}

// Records one changed property as a bit in changed_ and lists the object as updated unless it is
// already inserted or deleted, whose own lists already cover the save.
void NSManagedObjectContext::objectWillChange(NSManagedObject& object, size_t changedProperty) {
    // The stored values are kept aside at the first change, for rollback, merges and changedValues.
    if (object.changed_ == 0 && !object.inserted_ && object.committedValues_.empty()) object.committedValues_ = object.values_;
    // Example: changedProperty 4 sets bit 16 of changed_.
    object.changed_ |= uint64_t(1) << changedProperty;
    if (object.inserted_ || object.deleted_) return;
    auto shared = object.shared_from_this();
    // updated_ lists the object until save or rollback, while pendingUpdated_ lists it only until
    // the next objects-did-change notification; the flags keep each list free of duplicates.
    if (!object.updated_) {
        object.updated_ = true;
        updated_.push_back(shared);
    }
    if (!object.pendingUpdate_) {
        object.pendingUpdate_ = true;
        pendingUpdated_.push_back(shared);
    }
    schedulePendingChanges();
}

void NSManagedObjectContext::checkSameContext(const std::shared_ptr<NSManagedObject>& object) const {
    // A null object passes. An object whose context is another one, or has gone, raises.
    if (object && object->context_.lock().get() != this)
        NSException::raise(std::string(NSInvalidArgumentException),
                           "an object of another context (or of none) cannot be related to this one: " + object->description());
}

std::shared_ptr<NSManagedObject> NSManagedObjectContext::insertNewObjectForEntityForName(std::string_view entityName) {
    const NSEntityDescription* entity = coordinator_ ? coordinator_->managedObjectModel()->entityNamed(entityName) : nullptr;
    if (!entity)
        NSException::raise(std::string(NSInvalidArgumentException),
                           "no entity named '" + std::string(entityName) + "' in this context's model");
    // The new object gets a temporary ID and full slots, and is filled in from the model rather
    // than from a row.
    auto object = registerObject(NSManagedObjectID::makeTemporary(entity), false);
    for (const auto& attribute : entity->attributes()) object->values_[attribute->slot()] = attribute->defaultValue();
    // A new object has no stored relationships, so every to-many counts as loaded and is never
    // read from the store.
    for (auto& state : object->relationships_) state.loaded = true;
    object->inserted_ = true;
    object->pendingInsert_ = true;
    inserted_.push_back(object);
    pendingInserted_.push_back(object);
    schedulePendingChanges();
    // awakeFromInsert runs after the object is listed, so values it sets only mark change bits
    // (objectWillChange skips inserted objects).
    object->awakeFromInsert();
    return object;
}

void NSManagedObjectContext::deleteObject(const std::shared_ptr<NSManagedObject>& object) {
    if (!object) return;
    checkSameContext(object);
    if (object->deleted_) return;
    // The fault is fired so that the relationships are in memory when propagateDeletes and
    // validateForSave follow them.
    object->fireFault();
    // An inserted object that is deleted keeps its temporary ID in deleted_; hasChanges,
    // deletedObjects, save and rollback tell it apart by that ID.
    if (object->inserted_) {
        object->inserted_ = false;
        eraseObject(inserted_, object.get());
    }
    if (object->updated_) {
        object->updated_ = false;
        eraseObject(updated_, object.get());
    }
    if (object->pendingUpdate_) {
        object->pendingUpdate_ = false;
        eraseObject(pendingUpdated_, object.get());
    }
    if (object->pendingInsert_) {
        // Never announced, so its end is not announced either.
        object->pendingInsert_ = false;
        eraseObject(pendingInserted_, object.get());
    } else {
        object->pendingDelete_ = true;
        pendingDeleted_.push_back(object);
    }
    object->deleted_ = true;
    // Clearing the flag lets the next propagateDeletes apply the delete rules to this object.
    object->deletionPropagated_ = false;
    deleted_.push_back(object);
    schedulePendingChanges();
}

// Sets a to-one and, when maintainInverse is set, updates the other side. The recursive calls pass
// false so that each side is changed only once.
void NSManagedObjectContext::setToOne(NSManagedObject& object, const NSRelationshipDescription& relationship,
                                      const std::shared_ptr<NSManagedObject>& target, bool maintainInverse) {
    checkSameContext(target);
    object.fireFault();
    auto& state = object.relationships_[relationship.slot()];
    NSManagedObjectID newID = target ? target->objectID() : NSManagedObjectID();
    // Setting the same target again is a no-op and marks nothing as changed.
    if (state.target == newID) return;
    NSManagedObjectID oldID = state.target;
    objectWillChange(object, changeIndex(object, relationship));
    state.target = newID;
    const NSRelationshipDescription* inverse = relationship.inverseRelationship();
    if (!maintainInverse || !inverse) return;
    auto self = object.shared_from_this();
    // Example: moving an employee from department D1 to D2 first removes the employee from D1's
    // to-many inverse. A null old ID finds no object, so this step is skipped.
    if (auto old = objectWithID(oldID)) {
        if (inverse->isToMany()) {
            removeToMany(*old, *inverse, self, false);
        } else {
            old->fireFault();
            // The old target's to-one inverse is cleared only if it still points at this object.
            if (old->relationships_[inverse->slot()].target == object.objectID()) setToOne(*old, *inverse, nullptr, false);
        }
    }
    if (!target) return;
    if (inverse->isToMany()) {
        addToMany(*target, *inverse, self, false);
        return;
    }
    // One-to-one: whoever the target pointed back to loses it.
    target->fireFault();
    NSManagedObjectID previous = target->relationships_[inverse->slot()].target;
    if (previous && previous != object.objectID())
        if (auto other = objectWithID(previous)) setToOne(*other, relationship, nullptr, false);
    setToOne(*target, *inverse, self, false);
}

// Adds a target to a to-many and, when maintainInverse is set, updates the inverse. The target
// must not be null, since its ID is read.
void NSManagedObjectContext::addToMany(NSManagedObject& object, const NSRelationshipDescription& relationship,
                                       const std::shared_ptr<NSManagedObject>& target, bool maintainInverse) {
    checkSameContext(target);
    object.fireFault();
    loadToMany(object, relationship);
    auto& state = object.relationships_[relationship.slot()];
    // A target already in the set is a no-op and marks nothing as changed.
    if (state.current.count(target->objectID())) return;
    objectWillChange(object, changeIndex(object, relationship));
    state.current.insert(target->objectID());
    const NSRelationshipDescription* inverse = relationship.inverseRelationship();
    if (!maintainInverse || !inverse) return;
    auto self = object.shared_from_this();
    if (inverse->isToMany()) {
        addToMany(*target, *inverse, self, false);
        return;
    }
    target->fireFault();
    // Example: adding employee E to D2 while E's department is D1 removes E from D1's set, then
    // sets E's department to D2.
    NSManagedObjectID previousOwner = target->relationships_[inverse->slot()].target;
    if (previousOwner && previousOwner != object.objectID())
        if (auto owner = objectWithID(previousOwner)) removeToMany(*owner, relationship, target, false);
    setToOne(*target, *inverse, self, false);
}

// Removes a target from a to-many; a target not in the set is a no-op. The target must not be
// null.
void NSManagedObjectContext::removeToMany(NSManagedObject& object, const NSRelationshipDescription& relationship,
                                          const std::shared_ptr<NSManagedObject>& target, bool maintainInverse) {
    checkSameContext(target);
    object.fireFault();
    loadToMany(object, relationship);
    auto& state = object.relationships_[relationship.slot()];
    if (!state.current.count(target->objectID())) return;
    objectWillChange(object, changeIndex(object, relationship));
    state.current.erase(target->objectID());
    const NSRelationshipDescription* inverse = relationship.inverseRelationship();
    if (!maintainInverse || !inverse) return;
    auto self = object.shared_from_this();
    if (inverse->isToMany()) {
        removeToMany(*target, *inverse, self, false);
        return;
    }
    target->fireFault();
    // The target's to-one inverse is cleared only if it still points at this object, so a target
    // that has already moved elsewhere keeps its new owner.
    if (target->relationships_[inverse->slot()].target == object.objectID()) setToOne(*target, *inverse, nullptr, false);
}

// Applies the delete rules of every deleted object not yet handled. Each object is handled once,
// guarded by deletionPropagated_.
void NSManagedObjectContext::propagateDeletes() {
    // Deleting may delete more (cascade), which lands at the end of the list and is handled in turn.
    for (size_t i = 0; i < deleted_.size(); ++i) {
        auto object = deleted_[i];
        if (object->deletionPropagated_) continue;
        object->deletionPropagated_ = true;
        // prepareForDeletion runs before the relationships are read, so changes it makes to them
        // are followed.
        object->prepareForDeletion();
        for (const auto& relationship : object->entity().relationships()) {
            std::vector<std::shared_ptr<NSManagedObject>> targets;
            if (relationship->isToMany()) {
                loadToMany(*object, *relationship);
                for (const auto& id : object->relationships_[relationship->slot()].current)
                    if (auto target = objectWithID(id)) targets.push_back(target);
            } else if (auto target = objectWithID(object->relationships_[relationship->slot()].target)) {
                targets.push_back(target);
            }
            for (const auto& target : targets) {
                if (target->deleted_) continue;
                switch (relationship->deleteRule()) {
                    case NSCascadeDeleteRule:
                        deleteObject(target);
                        break;
                    // Nullify clears only the back-pointer on the target; the deleted object's own
                    // side is left as it is.
                    case NSNullifyDeleteRule:
                        if (const NSRelationshipDescription* inverse = relationship->inverseRelationship()) {
                            if (inverse->isToMany()) {
                                removeToMany(*target, *inverse, object, false);
                            } else {
                                target->fireFault();
                                if (target->relationships_[inverse->slot()].target == object->objectID())
                                    setToOne(*target, *inverse, nullptr, false);
                            }
                        }
                        break;
                    // Deny is checked in validateForSave; neither rule changes anything here.
                    case NSDenyDeleteRule:
                    case NSNoActionDeleteRule:
                        break;
                }
            }
        }
    }
}

void NSManagedObjectContext::processPendingChanges() {
    // The guard stops nested calls, made from deletion callbacks or observers, from processing the
    // lists twice.
    if (processing_) return;
    processing_ = true;
    try {
        propagateDeletes();
    } catch (...) {
        processing_ = false;
        throw;
    }
    NSManagedObjectSet inserted, updated, deleted;
    // Swapping hands the notification its own lists, so changes made by observers collect in fresh
    // lists for the next pass.
    inserted.swap(pendingInserted_);
    updated.swap(pendingUpdated_);
    deleted.swap(pendingDeleted_);
    // With the flags cleared, objects can be announced again by a later pass.
    for (auto& o : inserted) o->pendingInsert_ = false;
    for (auto& o : updated) o->pendingUpdate_ = false;
    for (auto& o : deleted) o->pendingDelete_ = false;
    processing_ = false;
    if (!inserted.empty() || !updated.empty() || !deleted.empty())
        postObjectsDidChange(std::move(inserted), std::move(updated), std::move(deleted), {});
}

void NSManagedObjectContext::postObjectsDidChange(NSManagedObjectSet inserted, NSManagedObjectSet updated,
                                                  NSManagedObjectSet deleted, NSManagedObjectSet refreshed) {
    // All four keys are always present, possibly with empty lists.
    NSNotification::UserInfo info;
    info[std::string(NSInsertedObjectsKey)] = std::move(inserted);
    info[std::string(NSUpdatedObjectsKey)] = std::move(updated);
    info[std::string(NSDeletedObjectsKey)] = std::move(deleted);
    info[std::string(NSRefreshedObjectsKey)] = std::move(refreshed);
    NSNotificationCenter::defaultCenter().postNotification(NSNotification::notificationWithNameObject(
        std::string(NSManagedObjectContextObjectsDidChangeNotification), shared_from_this(), std::move(info)));
}

// True when there is an insert or an update, or the deletion of an object that exists in the
// store.
bool NSManagedObjectContext::hasChanges() const {
    if (!inserted_.empty() || !updated_.empty()) return true;
    // An object inserted and deleted again before any save leaves nothing to save.
    return std::any_of(deleted_.begin(), deleted_.end(), [](const auto& o) { return !o->objectID().isTemporaryID(); });
}
NSManagedObjectSet NSManagedObjectContext::insertedObjects() const { return inserted_; }
NSManagedObjectSet NSManagedObjectContext::updatedObjects() const { return updated_; }

NSManagedObjectSet NSManagedObjectContext::deletedObjects() const {
    // An object inserted and deleted before any save never reaches the store and is not listed.
    NSManagedObjectSet out;
    for (const auto& o : deleted_)
        if (!o->objectID().isTemporaryID()) out.push_back(o);
    return out;
}

// The registry's order is arbitrary, so the live objects are sorted by ID to give a stable order.
NSManagedObjectSet NSManagedObjectContext::registeredObjects() const {
    NSManagedObjectSet out;
    for (const auto& [id, weak] : registry_)
        if (auto o = weak.lock()) out.push_back(std::move(o));
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a->objectID() < b->objectID(); });
    return out;
}

// Cuts an object off from this context. It keeps its values, and deleted_ and the change lists are
// left to the caller.
void NSManagedObjectContext::detach(NSManagedObject& object) {
    registry_.erase(object.objectID());
    object.context_.reset();
    object.inserted_ = object.updated_ = false;
    object.pendingInsert_ = object.pendingUpdate_ = object.pendingDelete_ = false;
}

// The willTurnIntoFault and didTurnIntoFault hooks bracket the reset of values, change bits and
// relationship states; every to-many becomes unloaded again, to be read afresh on next use.
void NSManagedObjectContext::turnIntoFault(NSManagedObject& object) {
    object.willTurnIntoFault();
    const NSEntityDescription& entity = object.entity();
    object.values_.assign(entity.attributes().size(), Value());
    object.committedValues_.clear();
    object.relationships_.assign(entity.relationships().size(), NSManagedObject::RelationshipState());
    object.changed_ = 0;
    object.fault_ = true;
    object.didTurnIntoFault();
}

// Discards every unsaved change: inserted objects, and inserted-then-deleted ones, are detached;
// stored objects that were deleted or updated go back to their committed state.
void NSManagedObjectContext::rollback() {
    NSManagedObjectSet reverted, restored, dropped;
    for (const auto& o : inserted_) dropped.push_back(o);
    for (const auto& o : deleted_) (o->objectID().isTemporaryID() ? dropped : restored).push_back(o);
    for (const auto& o : updated_) reverted.push_back(o);
    for (const auto& o : dropped) {
        detach(*o);
        o->deleted_ = false;
    }
    // An empty committed copy means no attribute was changed since the last load or save, so the
    // values are already the committed ones.
    auto revert = [](NSManagedObject& o) {
        if (!o.committedValues_.empty())
            for (const NSAttributeDescription* a : o.entity().storedAttributes()) o.values_[a->slot()] = o.committedValues_[a->slot()];
        o.committedValues_.clear();
        for (auto& state : o.relationships_) {
            state.target = state.committedTarget;
            state.current = state.committed;
        }
        o.changed_ = 0;
        o.inserted_ = o.updated_ = o.deleted_ = o.deletionPropagated_ = false;
        o.pendingInsert_ = o.pendingUpdate_ = o.pendingDelete_ = false;
    };
    for (const auto& o : restored) revert(*o);
    for (const auto& o : reverted) revert(*o);
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    pendingInserted_.clear();
    pendingUpdated_.clear();
    pendingDeleted_.clear();
    // The notification lists the restored objects as inserted, the reverted ones as updated and
    // the dropped ones as deleted.
    if (!reverted.empty() || !restored.empty() || !dropped.empty())
        postObjectsDidChange(std::move(restored), std::move(reverted), std::move(dropped), {});
}

// Objects still held elsewhere survive but lose their context and change flags. The pending lists
// are cleared as well, and no notification is posted.
void NSManagedObjectContext::reset() {
    for (const auto& [id, weak] : registry_)
        if (auto o = weak.lock()) {
            o->context_.reset();
            o->inserted_ = o->updated_ = o->deleted_ = false;
        }
    registry_.clear();
    permanentIDs_.clear();
    inserted_.clear();
    updated_.clear();
    deleted_.clear();
    pendingInserted_.clear();
    pendingUpdated_.clear();
    pendingDeleted_.clear();
}

// Objects never saved are left alone, since they have no row.
void NSManagedObjectContext::refreshObjectMergeChanges(const std::shared_ptr<NSManagedObject>& object, bool mergeChanges) {
    if (!object) return;
    checkSameContext(object);
    if (object->inserted_ || object->objectID().isTemporaryID()) return;
    // Without merging, the object's changes are discarded and it becomes a fault, loaded afresh on
    // its next access. A fault is left as it is.
    if (!mergeChanges) {
        if (object->updated_) eraseObject(updated_, object.get());
        if (object->deleted_) eraseObject(deleted_, object.get());
        if (object->pendingUpdate_) eraseObject(pendingUpdated_, object.get());
        if (object->pendingDelete_) eraseObject(pendingDeleted_, object.get());
        object->updated_ = object->deleted_ = object->deletionPropagated_ = false;
        object->pendingUpdate_ = object->pendingDelete_ = false;
        if (!object->fault_) turnIntoFault(*object);
        return;
    }
    // When merging, a fault is skipped because it reads the current row when fired anyway. A
    // loaded object merges the newest row, keeping its own changes; a row that has gone leaves it
    // unchanged.
    if (object->fault_) return;
    auto store = coordinator_ ? coordinator_->store() : nullptr;
    if (!store) return;
    if (auto row = store->sqliteStore().row(object->entity(), object->objectID().key()))
        applyRow(*object, std::move(*row), true, store->sqliteStore());
}

// After a save, rewrites every temporary ID held in the relationships of live registered objects
// to its permanent ID. IDs without a mapping stay as they are.
void NSManagedObjectContext::remapTemporaryIDs(const std::unordered_map<NSManagedObjectID, NSManagedObjectID>& permanent) {
    auto remap = [&](NSManagedObjectID& id) {
        if (!id.isTemporaryID()) return;
        auto it = permanent.find(id);
        if (it != permanent.end()) id = it->second;
    };
    for (const auto& [key, weak] : registry_) {
        auto object = weak.lock();
        if (!object) continue;
        for (auto& state : object->relationships_) {
            remap(state.target);
            remap(state.committedTarget);
            for (auto* set : {&state.current, &state.committed}) {
                // A set whose largest ID is permanent holds no temporary ID at all and is left as
                // it is.
                if (set->empty() || !std::prev(set->end())->isTemporaryID()) continue;  // temporary IDs sort last
                // A remapped ID can sort elsewhere, so the set is rebuilt rather than edited in
                // place.
                std::set<NSManagedObjectID> mapped;
                for (auto id : *set) {
                    remap(id);
                    mapped.insert(id);
                }
                *set = std::move(mapped);
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Saving

bool NSManagedObjectContext::validateForSave(NSError* error) const {
    // The first failure fills the error and ends validation; later problems are not reported.
    auto fail = [&](long code, const std::string& description, const NSManagedObject& object, const std::string& key) {
        setError(error, makeError(code, description,
                                  {{"NSValidationErrorKey", Value(key)},
                                   {"NSValidationErrorObject", Value(object.objectID().URIRepresentation())},
                                   {std::string(NSAffectedObjectsErrorKey),
                                    Value(Value::Array{Value(object.objectID().URIRepresentation())})}}));
        return false;
    };
    // Inserted and updated objects need a non-null value for every mandatory stored attribute and
    // a target for every mandatory to-one; to-many relationships are not checked here.
    for (const auto* list : {&inserted_, &updated_}) {
        for (const auto& object : *list) {
            for (const NSAttributeDescription* a : object->entity().storedAttributes())
                if (!a->isOptional() && object->values_[a->slot()].isNull())
                    return fail(NSValidationMissingMandatoryPropertyError,
                                object->entity().name() + "." + a->name() + " is a required value.", *object, a->name());
            for (const NSRelationshipDescription* r : object->entity().toOneRelationships())
                if (!r->isOptional() && !object->relationships_[r->slot()].target)
                    return fail(NSValidationMissingMandatoryPropertyError,
                                object->entity().name() + "." + r->name() + " is a required relationship.", *object, r->name());
        }
    }
    // A deny rule lets the deletion go ahead only if every target is deleted in this same save. A
    // target that is not registered counts as still present. Example: a folder with two items, one
    // of them deleted, fails.
    for (const auto& object : deleted_) {
        for (const auto& r : object->entity().relationships()) {
            if (r->deleteRule() != NSDenyDeleteRule) continue;
            std::vector<NSManagedObjectID> targets;
            if (r->isToMany()) targets = coredata::ObjectAccess::toMany(*object, *r);
            else if (object->relationships_[r->slot()].target) targets.push_back(object->relationships_[r->slot()].target);
            for (const auto& id : targets) {
                auto target = lookup(id);
                if (!target || !target->deleted_)
                    return fail(NSValidationRelationshipDeniedDeleteError,
                                object->entity().name() + " cannot be deleted while its " + r->name() + " is not empty.",
                                *object, r->name());
            }
        }
    }
    return true;
}

bool NSManagedObjectContext::save(NSError* error) {
    // The flag rejects a save started from willSave, didSave or one of their observers while this
    // save is running.
    if (saving_) {
        setError(error, makeError(NSCoreDataError, "A save cannot start while the context is saving."));
        return false;
    }
    // Nothing to write, but deleted_ may still hold inserted-then-deleted objects; these are
    // detached and the call succeeds.
    if (!hasChanges()) {
        for (const auto& o : deleted_) {
            detach(*o);
            o->deleted_ = false;
        }
        deleted_.clear();
        return true;
    }
    saving_ = true;
    bool saved = false;
    try {
        saved = saveChanges(error);
    } catch (...) {
        // The flag is reset before the exception passes on, so a later save can start.
        saving_ = false;
        throw;
    }
    saving_ = false;
    return saved;
}

bool NSManagedObjectContext::saveChanges(NSError* error) {
    auto store = coordinator_ ? coordinator_->store() : nullptr;
    if (!store) {
        setError(error, makeError(NSPersistentStoreSaveError, "The context's coordinator has no persistent store."));
        return false;
    }
    // Clearing the willSave marks on failure makes a retried save call willSave again.
    auto clearWillSave = [&] {
        for (const auto* list : {&inserted_, &updated_, &deleted_})
            for (const auto& o : *list) o->willSaveCalled_ = false;
    };

    auto self = shared_from_this();
    try {
        // Deletions are carried through first, so that will-save observers see every object the
        // save touches (a document whose page went is changed too).
        processPendingChanges();
        NSNotificationCenter::defaultCenter().postNotification(NSNotification::notificationWithNameObject(
            std::string(NSManagedObjectContextWillSaveNotification), self));
        // Picks up the inserts, changes and deletions made by will-save observers before objects
        // are asked to run willSave.
        processPendingChanges();
        // Objects that join the save while others run their willSave get theirs too.
        for (int round = 0; round < 100; ++round) {
            NSManagedObjectSet due;
            for (const auto* list : {&inserted_, &updated_, &deleted_})
                for (const auto& o : *list)
                    if (!o->willSaveCalled_) due.push_back(o);
            if (due.empty()) break;
            for (const auto& o : due) {
                o->willSaveCalled_ = true;
                o->willSave();
            }
            processPendingChanges();
        }
    } catch (const NSException& e) {
        clearWillSave();
        Value::Dictionary info = e.userInfo();
        info["NSExceptionName"] = Value(e.name());
        info[std::string(NSLocalizedFailureReasonErrorKey)] = Value(e.reason());
        setError(error, makeError(NSPersistentStoreSaveError, e.reason(), std::move(info)));
        return false;
    } catch (const std::exception& e) {
        clearWillSave();
        setError(error, makeError(NSPersistentStoreSaveError, e.what()));
        return false;
    }
    if (!validateForSave(error)) {
        clearWillSave();
        return false;
    }

    // What to write.
    auto ref = [](const NSManagedObjectID& id) {
        return id ? SaveBatch::Ref{id.key(), id.isTemporaryID()} : SaveBatch::Ref{};
    };
    auto isGone = [&](const NSManagedObjectID& id) {
        auto target = lookup(id);
        return target && target->deleted_;
    };
    auto storedValues = [](const NSManagedObject& o) {
        std::vector<Value> values;
        values.reserve(o.entity().storedAttributes().size());
        for (const NSAttributeDescription* a : o.entity().storedAttributes()) values.push_back(o.values_[a->slot()]);
        return values;
    };
    auto toOneRefs = [&](const NSManagedObject& o) {
        std::vector<SaveBatch::Ref> refs;
        for (const NSRelationshipDescription* r : o.entity().toOneRelationships()) {
            const auto& target = o.relationships_[r->slot()].target;
            // A to-one pointing to an object that is both temporary and deleted is written as
            // empty, since that object never gets a row.
            refs.push_back(target && !(target.isTemporaryID() && isGone(target)) ? ref(target) : SaveBatch::Ref{});
        }
        return refs;
    };
    // True when a stored attribute changed, or any relationship did (every bit from the attribute
    // count upward). Example: with 3 attributes, changed_ = 0b1000 shifted right by 3 gives 1, so
    // true.
    auto hasStoredChanges = [](const NSManagedObject& o) {
        for (const NSAttributeDescription* a : o.entity().storedAttributes())
            if (o.isChanged(a->slot())) return true;
        return (o.changed_ >> o.entity().attributes().size()) != 0;
    };
    SaveBatch batch;
    std::vector<NSManagedObject*> written;  // updated objects whose row is written
    for (const auto& o : inserted_)
        batch.inserts.push_back({&o->entity(), o->objectID().key(), storedValues(*o), toOneRefs(*o)});
    for (const auto& o : updated_) {
        // An update that touched only attributes outside storedAttributes writes no row and does
        // not raise the version.
        if (!hasStoredChanges(*o)) continue;
        batch.updates.push_back({&o->entity(), o->objectID().key(), o->version_, storedValues(*o), toOneRefs(*o)});
        written.push_back(o.get());
    }
    for (const auto& o : deleted_)
        if (!o->objectID().isTemporaryID()) batch.deletes.push_back({&o->entity(), o->objectID().key(), o->version_});
    for (const auto* list : {&inserted_, &updated_}) {
        for (const auto& o : *list) {
            for (const auto& r : o->entity().relationships()) {
                // Only relationships that own a join table, and that changed, write link rows:
                // added links (skipping objects deleted in this context) and removed ones.
                if (!r->ownsJoinTable() || !o->isChanged(changeIndex(*o, *r))) continue;
                const auto& state = o->relationships_[r->slot()];
                for (const auto& id : state.current)
                    if (!state.committed.count(id) && !isGone(id)) batch.joinChanges.push_back({r.get(), ref(o->objectID()), ref(id), true});
                for (const auto& id : state.committed)
                    if (!state.current.count(id)) batch.joinChanges.push_back({r.get(), ref(o->objectID()), ref(id), false});
            }
        }
    }

    coredata::SaveResult result;
    try {
        result = store->sqliteStore().save(batch);
    } catch (const coredata::StoreConflict& conflict) {
        clearWillSave();
        Value::Array list;
        const auto& storeID = store->sqliteStore().identifier();
        for (const auto& entry : conflict.entries())
            list.push_back(Value(NSManagedObjectID(entry.entity, entry.key, false, storeID).URIRepresentation()));
        setError(error, makeError(NSManagedObjectMergeError, "Could not merge changes: another context saved these objects meanwhile.",
                                  {{std::string(NSPersistentStoreSaveConflictsErrorKey), Value(list)},
                                   {std::string(NSAffectedObjectsErrorKey), Value(list)}}));
        return false;
    } catch (const coredata::SQLiteError& e) {
        clearWillSave();
        NSError underlying(std::string(NSSQLiteErrorDomain), e.code(), {{std::string(NSLocalizedDescriptionKey), Value(std::string(e.what()))}});
        setError(error, makeError(NSPersistentStoreSaveError, "The store could not be written: " + std::string(e.what()),
                                  {{std::string(NSUnderlyingErrorKey), underlying.asValue()}}));
        return false;
    }

    // Committed: bring the objects in line with the store.
    const auto& storeID = store->sqliteStore().identifier();
    std::unordered_map<NSManagedObjectID, NSManagedObjectID> permanent;
    for (const auto& o : inserted_) {
        NSManagedObjectID temporary = o->objectID();
        // result.permanentKeys maps each temporary key to the key the store assigned.
        NSManagedObjectID assigned(&o->entity(), result.permanentKeys.at(temporary.key()), false, storeID);
        permanent[temporary] = assigned;
        // Kept in permanentIDs_ so that lookup still finds the object through its old temporary
        // ID.
        permanentIDs_[temporary] = assigned;
        registry_.erase(temporary);
        o->objectID_ = assigned;
        registry_[assigned] = o;
    }
    if (!permanent.empty()) remapTemporaryIDs(permanent);
    // Only updated objects whose row was written get their version raised, so version_ follows the
    // row; inserted objects start at 1.
    std::unordered_set<const NSManagedObject*> bumped(written.begin(), written.end());
    auto settle = [&](NSManagedObject& o) {
        o.committedValues_.clear();
        for (auto& state : o.relationships_) {
            state.committedTarget = state.target;
            state.committed = state.current;
        }
        o.changed_ = 0;
        if (o.inserted_) o.version_ = 1;
        else if (bumped.count(&o)) o.version_ += 1;
        o.inserted_ = o.updated_ = false;
        o.willSaveCalled_ = false;
    };
    NSManagedObjectSet inserted, updated, deleted, dropped;
    inserted.swap(inserted_);
    updated.swap(updated_);
    // Inserted-then-deleted objects never reached the store and are dropped without being
    // announced as deleted.
    for (const auto& o : deleted_) (o->objectID().isTemporaryID() ? dropped : deleted).push_back(o);
    deleted_.clear();
    for (const auto& o : inserted) settle(*o);
    for (const auto& o : updated) settle(*o);
    NSManagedObjectIDSet insertedIDs, updatedIDs, deletedIDs;
    for (const auto& o : inserted) insertedIDs.push_back(o->objectID());
    for (const auto& o : updated) updatedIDs.push_back(o->objectID());
    for (const auto& o : deleted) deletedIDs.push_back(o->objectID());
    for (const auto& o : dropped) {
        detach(*o);
        o->deleted_ = false;
    }

    // The save is in the store whatever a didSave does; a throwing one is not allowed to undo that.
    // Deleted objects stay registered until every didSave has run, so that one can still reach
    // the others (a deleted page its deleted document).
    for (const auto* list : {&inserted, &updated, &deleted})
        for (const auto& o : *list) {
            try {
                // Exceptions from didSave are swallowed, as the comment above requires.
                o->didSave();
            } catch (...) {
            }
        }
    // Deleted objects are detached only after every didSave has run.
    for (const auto& o : deleted) {
        o->willSaveCalled_ = false;
        detach(*o);
        o->deleted_ = false;
    }

    // The notification lists both the objects and their IDs; a merging context prefers the IDs.
    NSNotification::UserInfo info;
    info[std::string(NSInsertedObjectsKey)] = std::move(inserted);
    info[std::string(NSUpdatedObjectsKey)] = std::move(updated);
    info[std::string(NSDeletedObjectsKey)] = std::move(deleted);
    info[std::string(NSInsertedObjectIDsKey)] = std::move(insertedIDs);
    info[std::string(NSUpdatedObjectIDsKey)] = std::move(updatedIDs);
    info[std::string(NSDeletedObjectIDsKey)] = std::move(deletedIDs);
    NSNotificationCenter::defaultCenter().postNotification(NSNotification::notificationWithNameObject(
        std::string(NSManagedObjectContextDidSaveNotification), self, std::move(info)));
    return true;
}

// ---------------------------------------------------------------------------------------------
// Merging another context's save

void NSManagedObjectContext::mergeChangesFromContextDidSaveNotification(const NSNotification& notification) {
    // Reads the ID list under its key, or else collects the IDs of the object list, so
    // notifications holding only objects also merge.
    auto ids = [&](std::string_view idsKey, std::string_view objectsKey) {
        if (auto list = notification.userInfoValue<NSManagedObjectIDSet>(std::string(idsKey))) return *list;
        NSManagedObjectIDSet out;
        if (auto objects = notification.userInfoValue<NSManagedObjectSet>(std::string(objectsKey)))
            for (const auto& o : *objects) out.push_back(o->objectID());
        return out;
    };
    NSManagedObjectIDSet insertedIDs = ids(NSInsertedObjectIDsKey, NSInsertedObjectsKey);
    NSManagedObjectIDSet updatedIDs = ids(NSUpdatedObjectIDsKey, NSUpdatedObjectsKey);
    NSManagedObjectIDSet deletedIDs = ids(NSDeletedObjectIDsKey, NSDeletedObjectsKey);

    // Pending changes are announced first, so this context's own lists are current before another
    // context's changes are applied.
    processPendingChanges();
    auto store = coordinator_ ? coordinator_->store() : nullptr;
    if (!store) return;

    NSManagedObjectSet inserted, deleted, refreshed;
    // Objects deleted elsewhere leave every change list here, so this context never saves them,
    // and are announced as deleted before they are detached.
    for (const auto& id : deletedIDs) {
        auto object = lookup(id);
        if (!object) continue;
        for (auto* list : {&inserted_, &updated_, &deleted_, &pendingInserted_, &pendingUpdated_, &pendingDeleted_})
            eraseObject(*list, object.get());
        object->deleted_ = true;
        deleted.push_back(object);
    }
    for (const auto& id : updatedIDs) {
        // Objects this context had not loaded are loaded now, so that its observers (a fetched
        // results controller) can tell whether they now match what they show.
        auto object = lookup(id);
        // An object this context has not registered is read now and reported as refreshed; a row
        // that has since gone gives no object.
        if (!object) {
            object = materialize(id);
            if (object) refreshed.push_back(object);
            continue;
        }
        if (object->fault_) {
            // A fault reads the current row, or its whole batch, when fulfilled; a loaded object
            // merges the row while keeping its local changes.
            fulfillFault(*object);
        } else if (auto row = store->sqliteStore().row(object->entity(), id.key())) {
            applyRow(*object, std::move(*row), true, store->sqliteStore());
        }
        refreshed.push_back(object);
    }
    // Objects inserted elsewhere are read only if this context has not registered them yet.
    for (const auto& id : insertedIDs) {
        auto object = lookup(id);
        if (!object) object = materialize(id);
        if (object) inserted.push_back(object);
    }
    // Updated objects of the other context are listed under the refreshed key; the updated list is
    // empty.
    if (!inserted.empty() || !deleted.empty() || !refreshed.empty())
        postObjectsDidChange(inserted, {}, deleted, refreshed);
    // Detaching comes after the notification, so observers can still reach the deleted objects
    // through this context.
    for (const auto& o : deleted) {
        detach(*o);
    }
}

// ---------------------------------------------------------------------------------------------
// Fetching

bool NSManagedObjectContext::hasPendingChangesForEntity(const NSEntityDescription& entity) const {
    // Entities are compared by identity.
    for (const auto* list : {&inserted_, &updated_, &deleted_})
        for (const auto& o : *list)
            if (&o->entity() == &entity) return true;
    return false;
}

// Common path of fetch and count: looks up the entity, compiles the predicate and sort, then reads
// from the store and, when unsaved changes are included, merges them in memory.
std::optional<NSManagedObjectSet> NSManagedObjectContext::fetchObjects(const NSFetchRequest& request, bool countOnly,
                                                                       uint64_t* count, NSError* error, Prefetch* prefetch) {
    const NSEntityDescription* entity =
        coordinator_ ? coordinator_->managedObjectModel()->entityNamed(request.entityName()) : nullptr;
    if (!entity) {
        setError(error, makeError(NSCoreDataError, "The fetch names no entity of the model: '" + request.entityName() + "'."));
        return std::nullopt;
    }
    auto store = coordinator_->store();
    if (!store) {
        setError(error, makeError(NSCoreDataError, "The context's coordinator has no persistent store."));
        return std::nullopt;
    }
    std::optional<coredata::ResolvedNode> predicate;
    // The predicate is resolved against the entity and compiled to a SQL WHERE clause, appending
    // its bound values to parameters.
    if (request.predicate()) predicate = coredata::resolvePredicate(*request.predicate()->root(), *entity);
    std::vector<Value> parameters;
    std::string where = predicate ? coredata::compileWhere(*predicate, *entity, parameters) : std::string();
    std::string orderBy = coredata::compileOrderBy(request.sortDescriptors(), *entity);

    // The in-memory merge runs only when the request includes pending changes and this context has
    // some for this entity.
    bool pending = request.includesPendingChanges() && hasPendingChangesForEntity(*entity);
    // Deletions are propagated first, so objects removed by a cascade are also left out of the
    // result.
    if (pending) propagateDeletes();
    size_t limit = request.fetchLimit(), offset = request.fetchOffset();
    try {
        // Example count: 50 matching rows with offset 10 and limit 20 give min(40, 20) = 20. The
        // count pointer must be set whenever countOnly is true.
        if (countOnly && !pending) {
            uint64_t total = store->sqliteStore().count(*entity, where, parameters);
            total = total > offset ? total - offset : 0;
            if (limit > 0) total = std::min<uint64_t>(total, limit);
            *count = total;
            return NSManagedObjectSet();
        }
        // With a batch size, as on the platform, the fetch reads only the keys and hands out faults
        // that load a batch at a time. Unsaved changes are merged in memory, which needs the values
        // of every object, so such a fetch reads whole rows.
        if (!countOnly && !pending && request.fetchBatchSize() > 0)
            return fetchInBatches(request, *entity, where, parameters, orderBy, prefetch);
        std::vector<StoreRow> rows =
            store->sqliteStore().fetchRows(*entity, where, parameters, orderBy, pending ? 0 : limit, pending ? 0 : offset);
        const auto& storeID = store->sqliteStore().identifier();
        NSManagedObjectSet objects;
        objects.reserve(rows.size());
        registry_.reserve(registry_.size() + rows.size());
        NSManagedObjectSet awakened;
        coredata::SQLiteStore& sqlite = store->sqliteStore();
        // New rows register objects without slots, since applyRow fills them; faults are loaded
        // from the row; unchanged loaded objects take the row only if its version differs. Objects
        // with changes keep their state.
        for (auto& row : rows) {
            NSManagedObjectID id(entity, row.key, false, storeID);
            auto object = lookup(id);
            if (!object) {
                object = registerObject(id, false, false);
                applyRow(*object, std::move(row), false, sqlite);
                awakened.push_back(object);
            } else if (object->fault_) {
                object->fault_ = false;
                applyRow(*object, std::move(row), false, sqlite);
                awakened.push_back(object);
            } else if (!object->hasChanges() && object->version_ != row.version) {
                applyRow(*object, std::move(row), false, sqlite);
            }
            objects.push_back(std::move(object));
        }
        // awakeFromFetch runs after every row has been applied, so awake code sees the whole
        // result loaded.
        for (const auto& o : awakened) o->awakeFromFetch();

        if (pending) {
            auto matches = [&](NSManagedObject& o) { return !predicate || coredata::evaluateResolved(*predicate, o); };
            std::unordered_set<const NSManagedObject*> present;
            NSManagedObjectSet merged;
            for (const auto& o : objects) {
                // A fetched object that is deleted here, or whose changes no longer match the
                // predicate, is dropped.
                if (o->deleted_ || (o->hasChanges() && !matches(*o))) continue;
                present.insert(o.get());
                merged.push_back(o);
            }
            // Unsaved objects of this entity that match and are not yet in the result are added.
            for (const auto* list : {&updated_, &inserted_})
                for (const auto& o : *list)
                    if (&o->entity() == entity && !o->deleted_ && !present.count(o.get()) && matches(*o)) {
                        present.insert(o.get());
                        merged.push_back(o);
                    }
            const auto& descriptors = request.sortDescriptors();
            // The sort descriptors decide the order, with the object ID as the final tie-break, so
            // equal keys give a stable order.
            std::stable_sort(merged.begin(), merged.end(), [&](const auto& a, const auto& b) {
                for (const auto& d : descriptors) {
                    int order = d.compareObjectToObject(*a, *b);
                    if (order != 0) return order < 0;
                }
                return a->objectID() < b->objectID();
            });
            // Example: 12 merged objects with offset 5 and limit 4 keep objects 6 to 9.
            if (offset > 0) merged.erase(merged.begin(), merged.begin() + static_cast<long>(std::min(offset, merged.size())));
            if (limit > 0 && merged.size() > limit) merged.resize(limit);
            objects = std::move(merged);
        }
        if (countOnly) *count = objects.size();
        return objects;
    } catch (const coredata::SQLiteError& e) {
        NSError underlying(std::string(NSSQLiteErrorDomain), e.code(), {{std::string(NSLocalizedDescriptionKey), Value(std::string(e.what()))}});
        setError(error, makeError(NSCoreDataError, "The fetch failed: " + std::string(e.what()),
                                  {{std::string(NSUnderlyingErrorKey), underlying.asValue()}}));
        return std::nullopt;
    }
}

// Reads only the keys (plus any prefetched attribute values) and returns faults grouped into
// batches that load together.
NSManagedObjectSet NSManagedObjectContext::fetchInBatches(const NSFetchRequest& request, const NSEntityDescription& entity,
                                                          const std::string& where, const std::vector<Value>& parameters,
                                                          const std::string& orderBy, Prefetch* prefetch) {
    static const std::vector<const NSAttributeDescription*> kNone;
    const auto& attributes = prefetch ? prefetch->attributes : kNone;
    auto store = coordinator_->store();
    coredata::SQLiteStore& sqlite = store->sqliteStore();
    auto found = sqlite.fetchKeys(entity, attributes, where, parameters, orderBy, request.fetchLimit(), request.fetchOffset());
    const auto& storeID = sqlite.identifier();
    const size_t batchSize = request.fetchBatchSize();
    NSManagedObjectSet objects, loaded;
    objects.reserve(found.keys.size());
    registry_.reserve(registry_.size() + found.keys.size());
    std::shared_ptr<coredata::FaultBatch> batch;
    for (size_t i = 0; i < found.keys.size(); ++i) {
        // Example: 10 keys with batch size 4 start batches at 0, 4 and 8, holding 4, 4 and 2 keys.
        if (i % batchSize == 0) {
            batch = std::make_shared<coredata::FaultBatch>();
            auto first = found.keys.begin() + static_cast<long>(i);
            batch->keys.assign(first, first + static_cast<long>(std::min(batchSize, found.keys.size() - i)));
        }
        NSManagedObjectID id(&entity, found.keys[i], false, storeID);
        auto object = lookup(id);
        if (!object) object = registerObject(id, true, false);
        // Existing faults move into this fetch's batch; objects already loaded stay loaded and are
        // checked for staleness below.
        if (object->fault_) object->batch_ = batch;
        else loaded.push_back(object);
        objects.push_back(std::move(object));
    }
    refreshIfStale(entity, loaded);
    if (!prefetch) return objects;
    // An object already loaded answers with its own values, as it does when the values are read.
    const size_t width = attributes.size();
    // Prefetched values are laid out row by row, width per object. Example: width 2, object 3,
    // attribute 1 is at index 7. Loaded objects overwrite their entries with their own, possibly
    // unsaved, values.
    for (size_t i = 0; i < objects.size() && width > 0; ++i) {
        if (objects[i]->fault_) continue;
        for (size_t j = 0; j < width; ++j)
            found.values[i * width + j] = coredata::ObjectAccess::attribute(*objects[i], *attributes[j]);
    }
    prefetch->values = std::move(found.values);
    return objects;
}

// Reads the current rows of the given objects that have no changes, in one query, and applies each
// row whose version differs.
void NSManagedObjectContext::refreshIfStale(const NSEntityDescription& entity, const NSManagedObjectSet& objects) {
    // Objects without changes take what another context saved meanwhile, as a full fetch does.
    std::unordered_map<int64_t, NSManagedObject*> byKey;
    std::vector<int64_t> keys;
    for (const auto& o : objects) {
        if (o->hasChanges()) continue;
        byKey.emplace(o->objectID().key(), o.get());
        keys.push_back(o->objectID().key());
    }
    if (keys.empty()) return;
    auto store = coordinator_->store();
    coredata::SQLiteStore& sqlite = store->sqliteStore();
    for (auto& row : sqlite.rows(entity, keys)) {
        // Each returned row belongs to one of the requested keys; keys whose rows are gone are
        // simply absent, and their objects keep their state.
        NSManagedObject& object = *byKey.at(row.key);
        if (object.version_ != row.version) applyRow(object, std::move(row), false, sqlite);
    }
}

std::optional<NSManagedObjectSet> NSManagedObjectContext::executeFetchRequestError(const NSFetchRequest& request,
                                                                                   NSError* error) {
    return fetchObjects(request, false, nullptr, error);
}

uint64_t NSManagedObjectContext::countForFetchRequestError(const NSFetchRequest& request, NSError* error) {
    uint64_t count = 0;
    // A failed fetch gives NSNotFound, with the reason in the error.
    if (!fetchObjects(request, true, &count, error)) return NSNotFound;
    return count;
}
