/*
 * Builds and checks the declared shape of an entity. Each add call checks the model is not yet
 * frozen and the name is a plain identifier, then appends a description whose slot is its position
 * among the entity's attributes or among its relationships. Attribute descriptions bring incoming
 * values, their own default included, to the declared type through coerce. Relationship
 * descriptions decide which side of a many-to-many pair names the join table, from the inverse
 * pointer set when the model is frozen. Lookups by name are linear scans, and the two static
 * helpers reach an entity or insert an object through a context's coordinator.
 */
#include "CoreData/NSEntityDescription.h"

#include "CoreData/NSManagedObject.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSManagedObjectModel.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "Foundation/NSException.h"

namespace {

// Names become SQL identifiers, so only plain ones are accepted; "Z_" is kept for the store's own
// columns and tables.
void checkIdentifier(const std::string& name, const std::string& what) {
    // rfind with position 0 only tests the prefix. For example, "Photo_2" passes, "2Photo" fails
    // on its first character, "Z_PK" fails on the reserved prefix, and a 65-character name fails
    // on length.
    bool valid = !name.empty() && name.size() <= 64 && name.rfind("Z_", 0) != 0 &&
                 !(name[0] >= '0' && name[0] <= '9');
    // Only ASCII letters, digits and '_' are kept, so any other byte, a UTF-8 one included, marks
    // the name invalid. The loop does not stop at the first bad byte, which changes nothing in the
    // result.
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) valid = false;
    if (!valid) NSException::raise(std::string(NSInvalidArgumentException), "invalid " + what + " name '" + name + "'");
}

// Used only to name the attribute's type in coerce's error message.
std::string_view typeName(NSAttributeType type) {
    switch (type) {
        case NSInteger16AttributeType: return "integer 16";
        case NSInteger32AttributeType: return "integer 32";
        case NSInteger64AttributeType: return "integer 64";
        case NSDoubleAttributeType: return "double";
        case NSFloatAttributeType: return "float";
        case NSBooleanAttributeType: return "boolean";
        case NSStringAttributeType: return "string";
        case NSDateAttributeType: return "date";
        case NSBinaryDataAttributeType: return "binary data";
        case NSTransformableAttributeType: return "transformable";
    }
    // Reached only for a value outside the enum's listed cases.
    return "unknown";
}

}  // namespace

NSAttributeDescription::NSAttributeDescription(std::string name, const NSEntityDescription* entity,
                                               NSAttributeType type, NSAttributeOptions options, size_t slot)
    : NSPropertyDescription(std::move(name), entity, options.optional, options.transient),
      type_(type),
      indexed_(options.indexed),
      slot_(slot) {
    // The default passes through the same conversion as any assigned value. A default of a kind
    // the type cannot take raises here, at declaration. A number given to a double attribute is
    // kept as a double Value.
    defaultValue_ = coerce(options.defaultValue);
}

// Numbers and booleans convert among the integer, floating and boolean families. Strings, dates
// and bytes are accepted only as their own kind; no text is parsed into a number. Any case that
// breaks out of the switch falls through to the exception below.
Value NSAttributeDescription::coerce(const Value& value) const {
    if (value.isNull()) return value;
    bool numeric = value.isNumber() || value.isBool();
    switch (type_) {
        case NSInteger16AttributeType:
        case NSInteger32AttributeType:
        case NSInteger64AttributeType:
            if (value.isInteger()) return value;
            // A double or boolean given to an integer attribute is rebuilt from integerValue().
            // All three integer widths share this path.
            if (numeric) return Value(value.integerValue());
            break;
        case NSDoubleAttributeType:
        case NSFloatAttributeType:
            if (value.isDouble()) return value;
            if (numeric) return Value(value.doubleValue());
            break;
        case NSBooleanAttributeType:
            if (value.isBool()) return value;
            if (numeric) return Value(value.boolValue());
            break;
        case NSStringAttributeType:
            if (value.isString()) return value;
            break;
        case NSDateAttributeType:
            if (value.isDate()) return value;
            break;
        case NSBinaryDataAttributeType:
        case NSTransformableAttributeType:
            // Transformable attributes hold raw bytes like binary data; only the owning class
            // interprets them.
            if (value.isData()) return value;
            break;
    }
    NSException::raise(std::string(NSInvalidArgumentException),
                       "unacceptable value of type " + std::string(Value::typeName(value.type())) + " for the " +
                           std::string(typeName(type_)) + " attribute '" + name() + "' of " + entity().name());
}

NSRelationshipDescription::NSRelationshipDescription(std::string name, const NSEntityDescription* entity,
                                                     std::string destination, std::string inverse, bool toMany,
                                                     NSDeleteRule rule, bool optional, size_t slot)
    : NSPropertyDescription(std::move(name), entity, optional, false),
      destinationName_(std::move(destination)),
      inverseName_(std::move(inverse)),
      toMany_(toMany),
      deleteRule_(rule),
      slot_(slot) {}

bool NSRelationshipDescription::ownsJoinTable() const {
    if (!isManyToMany()) return false;
    // Of the two sides, the one whose "Entity.name" sorts first keeps the join table.
    auto mine = std::make_pair(entity().name(), name());
    // inverse_ is non-null here because isManyToMany checked it.
    auto theirs = std::make_pair(inverse_->entity().name(), inverse_->name());
    // Pairs compare the entity name first, then the property name. For Photo.albums against
    // Album.photos, ("Album","photos") sorts first, so Album.photos owns the table. A relationship
    // that is its own inverse compares equal and, through <=, owns it.
    return mine <= theirs;
}

std::string NSRelationshipDescription::joinTableName() const {
    const NSRelationshipDescription* owner = ownsJoinTable() ? this : inverse_;
    // Both sides pick the same owner, so both return one name, e.g. "Z_Album_photos". The reserved
    // "Z_" prefix keeps it clear of entity tables.
    return "Z_" + owner->entity().name() + "_" + owner->name();
}

NSEntityDescription::NSEntityDescription(std::string name, NSManagedObjectModel* model)
    : name_(std::move(name)), model_(model) {
    // An invalid entity name raises before the entity can be used.
    checkIdentifier(name_, "entity");
}

// Checks run in order: frozen model, identifier rules, a name already used by an attribute or a
// relationship (both share one namespace), then the property count.
void NSEntityDescription::checkMutable(const std::string& property) const {
    if (model_->isFinalized())
        NSException::raise(std::string(NSInternalInconsistencyException),
                           "cannot add '" + property + "' to " + name_ + ": the model is in use");
    checkIdentifier(property, "property");
    if (attributeNamed(property) || relationshipNamed(property))
        NSException::raise(std::string(NSInvalidArgumentException), name_ + " already has a property '" + property + "'");
    // Changes are tracked in one 64-bit mask per object.
    if (attributes_.size() + relationships_.size() >= 64)
        NSException::raise(std::string(NSInvalidArgumentException), name_ + " cannot have more than 64 properties");
}

NSEntityDescription& NSEntityDescription::addAttribute(const std::string& name, NSAttributeType type,
                                                        NSAttributeOptions options) {
    checkMutable(name);
    // The slot is the size before the push, so it equals the attribute's index in attributes_.
    // Relationship slots are counted separately.
    attributes_.push_back(std::make_unique<NSAttributeDescription>(name, this, type, std::move(options), attributes_.size()));
    // A transient attribute keeps its slot but gets no column; stored_ keeps declaration order.
    if (!attributes_.back()->isTransient()) stored_.push_back(attributes_.back().get());
    return *this;
}

NSEntityDescription& NSEntityDescription::addToOneRelationship(const std::string& name, const std::string& destination,
                                                                const std::string& inverse, NSDeleteRule rule,
                                                                bool optional) {
    checkMutable(name);
    relationships_.push_back(std::make_unique<NSRelationshipDescription>(name, this, destination, inverse, false, rule,
                                                                         optional, relationships_.size()));
    // Only to-one relationships are listed in toOne_; to-many ones never are.
    toOne_.push_back(relationships_.back().get());
    return *this;
}

NSEntityDescription& NSEntityDescription::addToManyRelationship(const std::string& name, const std::string& destination,
                                                                 const std::string& inverse, NSDeleteRule rule) {
    checkMutable(name);
    // Only an empty inverse name is refused here; the destination and inverse names are kept as
    // given.
    if (inverse.empty())
        NSException::raise(std::string(NSInvalidArgumentException),
                           "the to-many relationship " + name_ + "." + name + " needs an inverse");
    // To-many relationships are always created optional.
    relationships_.push_back(std::make_unique<NSRelationshipDescription>(name, this, destination, inverse, true, rule,
                                                                         true, relationships_.size()));
    return *this;
}

NSEntityDescription& NSEntityDescription::addIndex(std::vector<NSIndexElement> elements) {
    // addIndex does not go through checkMutable, so it repeats the frozen-model check itself.
    if (model_->isFinalized())
        NSException::raise(std::string(NSInternalInconsistencyException),
                           "cannot add an index to " + name_ + ": the model is in use");
    if (elements.empty()) NSException::raise(std::string(NSInvalidArgumentException), "an index of " + name_ + " names no attribute");
    // Every element must name a stored attribute declared before this call. A single bad element
    // rejects the whole index before anything is appended.
    for (const auto& element : elements) {
        const NSAttributeDescription* attribute = attributeNamed(element.attribute);
        if (!attribute || attribute->isTransient())
            NSException::raise(std::string(NSInvalidArgumentException),
                               name_ + " has no stored attribute '" + element.attribute + "' to index");
    }
    indexes_.push_back(std::move(elements));
    return *this;
}

// checkMutable keeps names unique, so the first match is the only one.
const NSAttributeDescription* NSEntityDescription::attributeNamed(std::string_view name) const {
    for (const auto& a : attributes_)
        if (a->name() == name) return a.get();
    return nullptr;
}

const NSRelationshipDescription* NSEntityDescription::relationshipNamed(std::string_view name) const {
    for (const auto& r : relationships_)
        if (r->name() == name) return r.get();
    return nullptr;
}

std::shared_ptr<NSManagedObject> NSEntityDescription::makeObject() const {
    // Without setManagedObjectClass the object is a plain NSManagedObject.
    if (factory_) return factory_();
    return std::make_shared<NSManagedObject>();
}

std::shared_ptr<NSManagedObject> NSEntityDescription::insertNewObjectForEntityForNameInManagedObjectContext(
    const std::string& name, const std::shared_ptr<NSManagedObjectContext>& context) {
    return context->insertNewObjectForEntityForName(name);
}

const NSEntityDescription* NSEntityDescription::entityForNameInManagedObjectContext(
    std::string_view name, const std::shared_ptr<NSManagedObjectContext>& context) {
    // A null context, or one without a coordinator, yields nullptr rather than raising.
    auto coordinator = context ? context->persistentStoreCoordinator() : nullptr;
    if (!coordinator) return nullptr;
    return coordinator->managedObjectModel()->entityNamed(name);
}
