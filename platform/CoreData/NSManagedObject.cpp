/*
 * Implements the generic accessors of a stored object. Each key is looked up in the entity
 * description to find a slot, and an unknown key raises. Every read or write first loads a fault
 * through the owning context. An attribute write tells the context about the change before the
 * slot is overwritten. Relationship edits are handed to the context, which keeps the inverse side
 * in step. ObjectAccess gives the context's own code direct slot reads that still load the fault
 * first.
 */
#include "CoreData/NSManagedObject.h"

#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/ObjectAccess.h"
#include "Foundation/NSException.h"

namespace {

// Marked noreturn, so callers can dereference the looked-up description straight after the null
// check.
[[noreturn]] void unknownKey(const NSEntityDescription& entity, std::string_view key, std::string_view what) {
    NSException::raise(std::string(NSInvalidArgumentException),
                       entity.name() + " has no " + std::string(what) + " named '" + std::string(key) + "'");
}

// Relationships are kept by the context, so an object outside one cannot change them.
std::shared_ptr<NSManagedObjectContext> contextForRelationshipChange(const std::weak_ptr<NSManagedObjectContext>& weak) {
    // Raises NSInternalInconsistencyException when the context has gone, because only the context
    // can update the inverse side.
    auto context = weak.lock();
    if (!context)
        NSException::raise(std::string(NSInternalInconsistencyException),
                           "cannot change a relationship of an object without a context");
    return context;
}

}  // namespace

// The method is const but loading fills in the value slots, so constness is cast away. Without a
// context there is nothing to load from, so only the slots are sized.
void NSManagedObject::fireFault() const {
    if (!fault_) return;
    auto& self = const_cast<NSManagedObject&>(*this);
    if (auto context = context_.lock()) context->fulfillFault(self);
    else self.makeRoom();  // nothing to load from: its values read as nil
}

// Resizes only when the counts differ, so values already held are kept.
void NSManagedObject::makeRoom() {
    if (values_.size() != entity_->attributes().size()) values_.resize(entity_->attributes().size());
    if (relationships_.size() != entity_->relationships().size()) relationships_.resize(entity_->relationships().size());
}

const NSAttributeDescription& NSManagedObject::attributeForKey(std::string_view key) const {
    const NSAttributeDescription* attribute = entity_->attributeNamed(key);
    if (!attribute) unknownKey(*entity_, key, "attribute");
    return *attribute;
}

const NSRelationshipDescription& NSManagedObject::relationshipForKey(std::string_view key, bool toMany) const {
    const NSRelationshipDescription* relationship = entity_->relationshipNamed(key);
    if (!relationship || relationship->isToMany() != toMany)
        unknownKey(*entity_, key, toMany ? "to-many relationship" : "to-one relationship");
    return *relationship;
}

// Bits are numbered attributes first, then relationships. For example, with 3 attributes and 2
// relationships, bit 4 names relationships()[1].
std::vector<std::string> NSManagedObject::changedKeys() const {
    std::vector<std::string> keys;
    size_t attributes = entity_->attributes().size();
    for (size_t i = 0; i < attributes + entity_->relationships().size(); ++i) {
        if (!isChanged(i)) continue;
        keys.push_back(i < attributes ? entity_->attributes()[i]->name() : entity_->relationships()[i - attributes]->name());
    }
    return keys;
}

// Covers attributes only, and gives the current value from values_, not the committed one.
Value::Dictionary NSManagedObject::changedValues() const {
    Value::Dictionary values;
    for (const auto& attribute : entity_->attributes())
        if (isChanged(attribute->slot())) values[attribute->name()] = values_[attribute->slot()];
    return values;
}

// The key is checked before the fault fires, so an unknown key raises without loading anything.
// When no committed copy exists yet, the current value is the committed one.
Value NSManagedObject::committedValueForKey(std::string_view key) const {
    const NSAttributeDescription& attribute = attributeForKey(key);
    fireFault();
    return committedValue(attribute.slot());
}

Value NSManagedObject::valueForKey(std::string_view key) const {
    const NSAttributeDescription& attribute = attributeForKey(key);
    fireFault();
    return values_[attribute.slot()];
}

// The value is converted before the fault fires, so a value that does not fit raises without
// loading. An equal value returns early and leaves the object unmarked. The context is notified
// while the slot still holds the old value.
void NSManagedObject::setValueForKey(const Value& value, std::string_view key) {
    const NSAttributeDescription& attribute = attributeForKey(key);
    Value converted = attribute.coerce(value);
    fireFault();
    if (values_[attribute.slot()] == converted) return;
    if (auto context = context_.lock()) context->objectWillChange(*this, attribute.slot());
    values_[attribute.slot()] = std::move(converted);
}

// Walks the path one to-one relationship at a time. For "document.name" it reads
// objectForKey("document") and then valueForKey("name") on that object. A nil object at any step
// gives a nil Value.
Value NSManagedObject::valueForKeyPath(std::string_view keyPath) const {
    const NSManagedObject* current = this;
    std::shared_ptr<NSManagedObject> hold;
    while (true) {
        size_t dot = keyPath.find('.');
        if (dot == std::string_view::npos) return current->valueForKey(keyPath);
        // current is a raw pointer, so hold keeps the intermediate object alive while it is being
        // read.
        hold = current->objectForKey(keyPath.substr(0, dot));
        if (!hold) return Value();
        current = hold.get();
        keyPath = keyPath.substr(dot + 1);
    }
}

// Reading has no side effects here, so the primitive read is the plain one.
Value NSManagedObject::primitiveValueForKey(std::string_view key) const { return valueForKey(key); }

// Unlike setValueForKey, it makes no equality check and sends no change notice to the context.
void NSManagedObject::setPrimitiveValueForKey(const Value& value, std::string_view key) {
    const NSAttributeDescription& attribute = attributeForKey(key);
    Value converted = attribute.coerce(value);
    fireFault();
    values_[attribute.slot()] = std::move(converted);
}

// A non-nil value that is not a string also reads as the empty string.
std::string NSManagedObject::stringForKey(std::string_view key) const {
    Value value = valueForKey(key);
    const std::string* text = value.getIf<std::string>();
    return text ? *text : std::string();
}

int64_t NSManagedObject::integerForKey(std::string_view key) const { return valueForKey(key).integerValue(); }
double NSManagedObject::doubleForKey(std::string_view key) const { return valueForKey(key).doubleValue(); }
bool NSManagedObject::boolForKey(std::string_view key) const { return valueForKey(key).boolValue(); }

std::optional<NSDate> NSManagedObject::dateForKey(std::string_view key) const {
    Value value = valueForKey(key);
    if (!value.isDate()) return std::nullopt;
    return value.asDate();
}

NSData NSManagedObject::dataForKey(std::string_view key) const {
    Value value = valueForKey(key);
    const NSData* data = value.getIf<NSData>();
    return data ? *data : NSData();
}

// A set target still reads as nullptr when the object has no context to resolve it.
std::shared_ptr<NSManagedObject> NSManagedObject::objectForKey(std::string_view key) const {
    const NSRelationshipDescription& relationship = relationshipForKey(key, false);
    fireFault();
    const NSManagedObjectID& target = relationships_[relationship.slot()].target;
    if (!target) return nullptr;
    auto context = context_.lock();
    return context ? context->objectWithID(target) : nullptr;
}

// Raises when the object has no context. The context sets the relationship and its inverse.
void NSManagedObject::setObjectForKey(const std::shared_ptr<NSManagedObject>& object, std::string_view key) {
    const NSRelationshipDescription& relationship = relationshipForKey(key, false);
    auto context = contextForRelationshipChange(context_);
    context->setToOne(*this, relationship, object, true);
}

std::vector<NSManagedObjectID> NSManagedObject::objectIDsForKey(std::string_view key) const {
    const NSRelationshipDescription& relationship = relationshipForKey(key, true);
    return coredata::ObjectAccess::toMany(*this, relationship);
}

// IDs that the context cannot resolve are left out. Without a context the result is empty rather
// than an exception.
std::vector<std::shared_ptr<NSManagedObject>> NSManagedObject::objectsForKey(std::string_view key) const {
    std::vector<std::shared_ptr<NSManagedObject>> objects;
    auto context = context_.lock();
    if (!context) return objects;
    for (const auto& id : objectIDsForKey(key))
        if (auto object = context->objectWithID(id)) objects.push_back(std::move(object));
    return objects;
}

size_t NSManagedObject::countForKey(std::string_view key) const { return objectIDsForKey(key).size(); }

void NSManagedObject::addObjectForKey(const std::shared_ptr<NSManagedObject>& object, std::string_view key) {
    addObjectsForKey({object}, key);
}

void NSManagedObject::removeObjectForKey(const std::shared_ptr<NSManagedObject>& object, std::string_view key) {
    removeObjectsForKey({object}, key);
}

// The context is checked before the loop, so even an empty list raises when the context is gone.
// Null entries are skipped.
void NSManagedObject::addObjectsForKey(const std::vector<std::shared_ptr<NSManagedObject>>& objects, std::string_view key) {
    const NSRelationshipDescription& relationship = relationshipForKey(key, true);
    auto context = contextForRelationshipChange(context_);
    for (const auto& object : objects)
        if (object) context->addToMany(*this, relationship, object, true);
}

void NSManagedObject::removeObjectsForKey(const std::vector<std::shared_ptr<NSManagedObject>>& objects,
                                          std::string_view key) {
    const NSRelationshipDescription& relationship = relationshipForKey(key, true);
    auto context = contextForRelationshipChange(context_);
    for (const auto& object : objects)
        if (object) context->removeToMany(*this, relationship, object, true);
}

// Removes the current members that are not wanted, then adds every object given. For current {A,B}
// and wanted {B,C}, A is removed and then B and C are passed to addObjectsForKey.
void NSManagedObject::setObjectsForKey(const std::vector<std::shared_ptr<NSManagedObject>>& objects, std::string_view key) {
    std::set<NSManagedObjectID> wanted;
    for (const auto& object : objects)
        if (object) wanted.insert(object->objectID());
    std::vector<std::shared_ptr<NSManagedObject>> removed;
    for (const auto& current : objectsForKey(key))
        if (!wanted.count(current->objectID())) removed.push_back(current);
    removeObjectsForKey(removed, key);
    addObjectsForKey(objects, key);
}

// Falls back to the class name when the object has no entity.
std::string NSManagedObject::description() const {
    return "<" + (entity_ ? entity_->name() : std::string("NSManagedObject")) + ": " + objectID_.URIRepresentation() +
           (fault_ ? " (fault)" : "") + ">";
}

namespace coredata {

// Returns a reference into values_ after loading the fault, with no key lookup.
const Value& ObjectAccess::attribute(const NSManagedObject& object, const NSAttributeDescription& attribute) {
    object.fireFault();
    return object.values_[attribute.slot()];
}

NSManagedObjectID ObjectAccess::toOne(const NSManagedObject& object, const NSRelationshipDescription& relationship) {
    object.fireFault();
    return object.relationships_[relationship.slot()].target;
}

// The to-many set is loaded from the context on first use. Without a context the result is empty.
// The IDs come out in the set's own order.
std::vector<NSManagedObjectID> ObjectAccess::toMany(const NSManagedObject& object,
                                                    const NSRelationshipDescription& relationship) {
    object.fireFault();
    auto& state = object.relationships_[relationship.slot()];
    if (!state.loaded) {
        auto context = object.context_.lock();
        if (!context) return {};
        context->loadToMany(const_cast<NSManagedObject&>(object), relationship);
    }
    return std::vector<NSManagedObjectID>(state.current.begin(), state.current.end());
}

// An empty ID or a missing context both give nullptr.
std::shared_ptr<NSManagedObject> ObjectAccess::object(const NSManagedObject& from, const NSManagedObjectID& objectID) {
    if (!objectID) return nullptr;
    auto context = from.context_.lock();
    return context ? context->objectWithID(objectID) : nullptr;
}

}  // namespace coredata
