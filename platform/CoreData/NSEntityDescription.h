#pragma once
// The declared shape of stored objects: entities with typed attributes and relationships. A model is
// written in code (see NSManagedObjectModel) and frozen when a coordinator first uses it. Entity,
// attribute and relationship names become table and column names, so they must be plain
// identifiers; nothing read from outside ever becomes one.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Value.h"

class NSManagedObject;
class NSManagedObjectContext;
class NSManagedObjectModel;
class NSEntityDescription;

enum NSAttributeType {
    NSInteger16AttributeType,
    NSInteger32AttributeType,
    NSInteger64AttributeType,
    NSDoubleAttributeType,
    NSFloatAttributeType,
    NSBooleanAttributeType,
    NSStringAttributeType,
    NSDateAttributeType,
    NSBinaryDataAttributeType,
    // Bytes the owning class encodes and decodes itself.
    NSTransformableAttributeType,
};

enum NSDeleteRule {
    NSNoActionDeleteRule,
    NSNullifyDeleteRule,
    NSCascadeDeleteRule,
    NSDenyDeleteRule,
};

// One attribute of an index over several, with the direction it is kept in.
struct NSIndexElement {
    std::string attribute;
    bool ascending = true;
};

struct NSAttributeOptions {
    bool optional = true;
    // Kept in memory only: never a column, never read back from the store.
    bool transient = false;
    bool indexed = false;
    Value defaultValue = Value();
};

class NSPropertyDescription {
public:
    virtual ~NSPropertyDescription() = default;
    const std::string& name() const { return name_; }
    const NSEntityDescription& entity() const { return *entity_; }
    bool isOptional() const { return optional_; }
    bool isTransient() const { return transient_; }

protected:
    NSPropertyDescription(std::string name, const NSEntityDescription* entity, bool optional, bool transient)
        : name_(std::move(name)), entity_(entity), optional_(optional), transient_(transient) {}

private:
    std::string name_;
    const NSEntityDescription* entity_;
    bool optional_;
    bool transient_;
};

class NSAttributeDescription : public NSPropertyDescription {
public:
    NSAttributeDescription(std::string name, const NSEntityDescription* entity, NSAttributeType type,
                           NSAttributeOptions options, size_t slot);
    NSAttributeType attributeType() const { return type_; }
    const Value& defaultValue() const { return defaultValue_; }
    bool isIndexed() const { return indexed_; }
    bool isString() const { return type_ == NSStringAttributeType; }
    bool isInteger() const {
        return type_ == NSInteger16AttributeType || type_ == NSInteger32AttributeType || type_ == NSInteger64AttributeType;
    }
    // Position of the value among the entity's attributes.
    size_t slot() const { return slot_; }

    // `value` in this attribute's type (numbers for numbers, bytes for bytes …); null stays null.
    // A value that cannot be read as the type raises NSInvalidArgumentException.
    Value coerce(const Value& value) const;

private:
    NSAttributeType type_;
    Value defaultValue_;
    bool indexed_;
    size_t slot_;
};

class NSRelationshipDescription : public NSPropertyDescription {
public:
    NSRelationshipDescription(std::string name, const NSEntityDescription* entity, std::string destination,
                              std::string inverse, bool toMany, NSDeleteRule rule, bool optional, size_t slot);
    bool isToMany() const { return toMany_; }
    NSDeleteRule deleteRule() const { return deleteRule_; }
    const std::string& destinationEntityName() const { return destinationName_; }
    const std::string& inverseName() const { return inverseName_; }
    // Resolved when the model is frozen.
    const NSEntityDescription* destinationEntity() const { return destination_; }
    const NSRelationshipDescription* inverseRelationship() const { return inverse_; }
    // Position of the relationship among the entity's relationships.
    size_t slot() const { return slot_; }

    // A to-many whose inverse is also to-many: kept in a join table, written by one side only.
    bool isManyToMany() const { return toMany_ && inverse_ && inverse_->isToMany(); }
    bool ownsJoinTable() const;
    std::string joinTableName() const;

private:
    friend class NSManagedObjectModel;
    std::string destinationName_;
    std::string inverseName_;
    bool toMany_;
    NSDeleteRule deleteRule_;
    size_t slot_;
    const NSEntityDescription* destination_ = nullptr;
    const NSRelationshipDescription* inverse_ = nullptr;
};

class NSEntityDescription {
public:
    using Factory = std::function<std::shared_ptr<NSManagedObject>()>;

    NSEntityDescription(std::string name, NSManagedObjectModel* model);
    NSEntityDescription(const NSEntityDescription&) = delete;
    NSEntityDescription& operator=(const NSEntityDescription&) = delete;

    const std::string& name() const { return name_; }
    const NSManagedObjectModel& managedObjectModel() const { return *model_; }

    // Declaration (before the model is first used by a coordinator); each returns the entity so
    // that declarations chain.
    NSEntityDescription& addAttribute(const std::string& name, NSAttributeType type, NSAttributeOptions options = {});
    NSEntityDescription& addToOneRelationship(const std::string& name, const std::string& destination,
                                              const std::string& inverse, NSDeleteRule rule = NSNullifyDeleteRule,
                                              bool optional = true);
    // Every to-many relationship has an inverse (to-one or to-many).
    NSEntityDescription& addToManyRelationship(const std::string& name, const std::string& destination,
                                               const std::string& inverse, NSDeleteRule rule = NSNullifyDeleteRule);
    // An index over several stored attributes (declared before), for a sort by them in these
    // directions: the store then reads the rows in that order rather than sorting them all.
    NSEntityDescription& addIndex(std::vector<NSIndexElement> elements);
    // Objects of this entity are made as T (a subclass of NSManagedObject with a default
    // constructor): fetched objects come back as the app's own classes.
    template <class T>
    NSEntityDescription& setManagedObjectClass() {
        factory_ = [] { return std::shared_ptr<NSManagedObject>(std::make_shared<T>()); };
        return *this;
    }

    const std::vector<std::unique_ptr<NSAttributeDescription>>& attributes() const { return attributes_; }
    const std::vector<std::unique_ptr<NSRelationshipDescription>>& relationships() const { return relationships_; }
    const NSAttributeDescription* attributeNamed(std::string_view name) const;
    const NSRelationshipDescription* relationshipNamed(std::string_view name) const;
    // The stored (not transient) attributes, in declaration order: the table's value columns.
    const std::vector<const NSAttributeDescription*>& storedAttributes() const { return stored_; }
    const std::vector<const NSRelationshipDescription*>& toOneRelationships() const { return toOne_; }
    const std::vector<std::vector<NSIndexElement>>& indexes() const { return indexes_; }

    // A new, unregistered object of the entity's class.
    std::shared_ptr<NSManagedObject> makeObject() const;

    static std::shared_ptr<NSManagedObject> insertNewObjectForEntityForNameInManagedObjectContext(
        const std::string& name, const std::shared_ptr<NSManagedObjectContext>& context);
    static const NSEntityDescription* entityForNameInManagedObjectContext(
        std::string_view name, const std::shared_ptr<NSManagedObjectContext>& context);

private:
    void checkMutable(const std::string& property) const;

    std::string name_;
    NSManagedObjectModel* model_;
    std::vector<std::unique_ptr<NSAttributeDescription>> attributes_;
    std::vector<std::unique_ptr<NSRelationshipDescription>> relationships_;
    std::vector<const NSAttributeDescription*> stored_;
    std::vector<const NSRelationshipDescription*> toOne_;
    std::vector<std::vector<NSIndexElement>> indexes_;
    Factory factory_;
};
