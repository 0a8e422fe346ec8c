#pragma once
// A stored object: the values of one entity's attributes and relationships, living in one context
// and used only on that context's queue. Apps subclass it per entity (see
// NSEntityDescription::setManagedObjectClass) and add typed accessors over the generic ones:
//
//     class Document : public NSManagedObject {
//     public:
//         std::string name() const { return stringForKey("name"); }
//         void setName(const std::string& v) { setValueForKey(v, "name"); }
//         std::vector<std::shared_ptr<DocumentPage>> pages() const { return objectsForKey<DocumentPage>("pages"); }
//         void awakeFromInsert() override { setValueForKey(NSDateHelpers::date(), "date"); }
//     };
//
// Setting a relationship keeps its inverse in step. A value read from an object that is still a
// fault (not loaded) loads it first, so an object always behaves as if all its values were there.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CoreData/NSEntityDescription.h"
#include "CoreData/NSManagedObjectID.h"
#include "Foundation/NSData.h"
#include "Foundation/NSDate.h"
#include "Foundation/Value.h"

class NSManagedObjectContext;

namespace coredata {
struct ObjectAccess;
struct FaultBatch;
}

class NSManagedObject : public std::enable_shared_from_this<NSManagedObject> {
public:
    NSManagedObject() = default;
    virtual ~NSManagedObject() = default;
    NSManagedObject(const NSManagedObject&) = delete;
    NSManagedObject& operator=(const NSManagedObject&) = delete;

    const NSEntityDescription& entity() const { return *entity_; }
    const NSManagedObjectID& objectID() const { return objectID_; }
    // The context the object lives in; null once its deletion is saved or its context is gone.
    std::shared_ptr<NSManagedObjectContext> managedObjectContext() const { return context_.lock(); }

    bool isInserted() const { return inserted_; }
    bool isUpdated() const { return updated_; }
    bool isDeleted() const { return deleted_; }
    bool isFault() const { return fault_; }
    bool hasChanges() const { return inserted_ || updated_ || deleted_; }
    // The names of the properties changed since the object was fetched or last saved.
    std::vector<std::string> changedKeys() const;
    // Attribute values changed since then, by name, with their new values.
    Value::Dictionary changedValues() const;
    // An attribute's value as of the last fetch or save.
    Value committedValueForKey(std::string_view key) const;

    // Attributes. Setting marks the object changed (when the value differs) and converts the value to
    // the attribute's type; a value that does not fit raises NSInvalidArgumentException.
    Value valueForKey(std::string_view key) const;
    void setValueForKey(const Value& value, std::string_view key);
    // A dotted path through to-one relationships ending at an attribute ("document.name").
    Value valueForKeyPath(std::string_view keyPath) const;
    // Without change tracking: for caches kept in transient attributes.
    Value primitiveValueForKey(std::string_view key) const;
    void setPrimitiveValueForKey(const Value& value, std::string_view key);

    // Typed readings of an attribute; nil reads as the empty string, 0, false, no date, no bytes.
    std::string stringForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;
    std::optional<NSDate> dateForKey(std::string_view key) const;
    NSData dataForKey(std::string_view key) const;

    // To-one relationships.
    std::shared_ptr<NSManagedObject> objectForKey(std::string_view key) const;
    template <class T>
    std::shared_ptr<T> objectForKey(std::string_view key) const {
        return std::dynamic_pointer_cast<T>(objectForKey(key));
    }
    // nullptr clears the relationship. The object must live in the same context.
    void setObjectForKey(const std::shared_ptr<NSManagedObject>& object, std::string_view key);

    // To-many relationships: a set, listed with saved objects in the order they were first saved and
    // unsaved ones after them in the order they were inserted.
    std::vector<std::shared_ptr<NSManagedObject>> objectsForKey(std::string_view key) const;
    template <class T>
    std::vector<std::shared_ptr<T>> objectsForKey(std::string_view key) const {
        std::vector<std::shared_ptr<T>> out;
        for (auto& o : objectsForKey(key))
            if (auto t = std::dynamic_pointer_cast<T>(o)) out.push_back(std::move(t));
        return out;
    }
    std::vector<NSManagedObjectID> objectIDsForKey(std::string_view key) const;
    size_t countForKey(std::string_view key) const;
    void addObjectForKey(const std::shared_ptr<NSManagedObject>& object, std::string_view key);
    void removeObjectForKey(const std::shared_ptr<NSManagedObject>& object, std::string_view key);
    void addObjectsForKey(const std::vector<std::shared_ptr<NSManagedObject>>& objects, std::string_view key);
    void removeObjectsForKey(const std::vector<std::shared_ptr<NSManagedObject>>& objects, std::string_view key);
    void setObjectsForKey(const std::vector<std::shared_ptr<NSManagedObject>>& objects, std::string_view key);

    // Life-cycle hooks for subclasses; the base versions do nothing.
    // After insertion into a context (defaults are already set).
    virtual void awakeFromInsert() {}
    // After the object's values were loaded from the store.
    virtual void awakeFromFetch() {}
    // During a save, on the saving context's queue, for every inserted, changed and deleted object,
    // before anything is written. It may still change objects; an exception thrown here fails the
    // save (the store is left as it was and the context keeps its changes).
    virtual void willSave() {}
    // After the save has been committed; isDeleted() still answers for a deleted object here.
    virtual void didSave() {}
    // When the object is deleted, before its relationships are handled.
    virtual void prepareForDeletion() {}
    // When the object is turned back into a fault: in-memory state derived from it should go.
    virtual void willTurnIntoFault() {}
    virtual void didTurnIntoFault() {}

    std::string description() const;

private:
    friend class NSManagedObjectContext;
    friend struct coredata::ObjectAccess;

    struct RelationshipState {
        NSManagedObjectID target;           // to-one
        NSManagedObjectID committedTarget;  // to-one, as stored
        bool loaded = false;                // to-many: sets below are known
        std::set<NSManagedObjectID> current;
        std::set<NSManagedObjectID> committed;
    };

    void fireFault() const;
    // A fault from a batched fetch has no slots until it is loaded.
    void makeRoom();
    bool isChanged(size_t property) const { return (changed_ >> property) & 1u; }
    const Value& committedValue(size_t slot) const {
        return committedValues_.empty() ? values_[slot] : committedValues_[slot];
    }
    const NSAttributeDescription& attributeForKey(std::string_view key) const;
    const NSRelationshipDescription& relationshipForKey(std::string_view key, bool toMany) const;

    const NSEntityDescription* entity_ = nullptr;
    NSManagedObjectID objectID_;
    std::weak_ptr<NSManagedObjectContext> context_;
    std::vector<Value> values_;
    // The attribute values as stored, kept from the first change on (empty: same as values_).
    std::vector<Value> committedValues_;
    std::vector<RelationshipState> relationships_;
    uint64_t changed_ = 0;  // one bit per property: attributes first, then relationships
    int64_t version_ = 0;        // the row's version when read; 0 when not known
    // A fault of a batched fetch: the neighbours loaded together with it.
    std::shared_ptr<coredata::FaultBatch> batch_;
    bool fault_ = false;
    bool inserted_ = false;
    bool updated_ = false;
    bool deleted_ = false;
    bool deletionPropagated_ = false;
    bool willSaveCalled_ = false;
    // Membership of the context's lists of changes not yet announced.
    bool pendingInsert_ = false;
    bool pendingUpdate_ = false;
    bool pendingDelete_ = false;
};
