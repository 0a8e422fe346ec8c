#pragma once
// Conditions on stored objects, written in the predicate format language:
//
//     auto p = NSPredicate::predicateWithFormat("status = %d OR status = %d", {1, 2});
//     auto q = NSPredicate::predicateWithFormat("name CONTAINS[cd] %@ OR ANY tags.name LIKE[cd] %@",
//                                               {search, "*" + search + "*"});
//
// Understood: comparisons = == != <> < <= =< > >= => BETWEEN, the string operators CONTAINS, LIKE
// ("*" any run, "?" one character), BEGINSWITH, ENDSWITH with the options [c] (case) and [d]
// (diacritics), IN (a list, or a to-many key path), ANY / SOME / ALL / NONE over to-many key paths,
// key paths through to-one and to-many relationships, "@count" after a to-many key, SELF, AND (&&),
// OR (||), NOT (!), parentheses, TRUEPREDICATE, FALSEPREDICATE, nil / NULL, YES / NO / TRUE /
// FALSE, quoted strings and numbers. Arguments: %@ (any value, an object, an object ID, a list),
// %d %i %ld %lld %lu %u (integers), %f %g (numbers), %K (a key path).
//
// Arguments stay values: a fetch binds them as SQL parameters and never pastes them into SQL
// text, and the wildcard characters of SQL never act in them. A predicate answers the same in a
// fetch from the store and in memory (evaluateWithObject), where a fetch tests the unsaved objects
// of its context.
//
// A format that does not parse, or whose argument count does not fit, raises
// NSInvalidArgumentException; so does a key or a value that does not fit the entity it is used on.

#include <concepts>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "CoreData/NSManagedObjectID.h"
#include "Foundation/Value.h"

class NSManagedObject;

namespace coredata {
struct PredicateNode;
}

class NSPredicateArgument {
public:
    enum class Kind { Value, Object, ObjectID, List };

    NSPredicateArgument() = default;
    NSPredicateArgument(Value value) : value_(std::move(value)) {}
    template <class T>
        requires(std::constructible_from<Value, T> && !std::same_as<std::remove_cvref_t<T>, Value> &&
                 !std::same_as<std::remove_cvref_t<T>, NSPredicateArgument>)
    NSPredicateArgument(T&& value) : value_(Value(std::forward<T>(value))) {}
    template <class T>
        requires std::derived_from<T, NSManagedObject>
    NSPredicateArgument(std::shared_ptr<T> object) : kind_(Kind::Object), object_(std::move(object)) {}
    NSPredicateArgument(NSManagedObjectID objectID) : kind_(Kind::ObjectID), objectID_(std::move(objectID)) {}
    template <class T>
        requires std::derived_from<T, NSManagedObject>
    NSPredicateArgument(const std::vector<std::shared_ptr<T>>& objects) : kind_(Kind::List) {
        for (const auto& o : objects) list_.emplace_back(std::shared_ptr<NSManagedObject>(o));
    }
    NSPredicateArgument(const std::vector<NSManagedObjectID>& objectIDs);
    // A list of any arguments, for IN and BETWEEN.
    static NSPredicateArgument list(std::vector<NSPredicateArgument> items);

    Kind kind() const { return kind_; }
    const Value& value() const { return value_; }
    const std::shared_ptr<NSManagedObject>& object() const { return object_; }
    const NSManagedObjectID& objectID() const { return objectID_; }
    const std::vector<NSPredicateArgument>& items() const { return list_; }

    std::string description() const;

private:
    Kind kind_ = Kind::Value;
    Value value_;
    std::shared_ptr<NSManagedObject> object_;
    NSManagedObjectID objectID_;
    std::vector<NSPredicateArgument> list_;
};

class NSPredicate {
public:
    static NSPredicate predicateWithFormat(std::string_view format, std::vector<NSPredicateArgument> arguments = {});
    // TRUEPREDICATE or FALSEPREDICATE.
    static NSPredicate predicateWithValue(bool value);

    // True when the object satisfies the predicate; related objects are read through the object's
    // context.
    bool evaluateWithObject(const std::shared_ptr<NSManagedObject>& object) const;

    // The predicate written back in the format language, arguments in place (for logs).
    std::string predicateFormat() const;

    // Internal: the parsed form.
    const std::shared_ptr<const coredata::PredicateNode>& root() const { return root_; }
    explicit NSPredicate(std::shared_ptr<const coredata::PredicateNode> root) : root_(std::move(root)) {}

private:
    std::shared_ptr<const coredata::PredicateNode> root_;
};

class NSCompoundPredicate {
public:
    static NSPredicate andPredicateWithSubpredicates(const std::vector<NSPredicate>& subpredicates);
    static NSPredicate orPredicateWithSubpredicates(const std::vector<NSPredicate>& subpredicates);
    static NSPredicate notPredicateWithSubpredicate(const NSPredicate& predicate);
};
