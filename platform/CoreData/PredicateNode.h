#pragma once
// The parsed form of a predicate (private to the object store), and its form resolved against one
// entity: key paths tied to attributes and relationships, arguments converted to the attribute's
// type and folded as the options ask. The SQL compiler and the in-memory evaluator both work from
// the resolved form, which is what keeps their answers alike.

#include <memory>
#include <string>
#include <vector>

#include "CoreData/NSEntityDescription.h"
#include "CoreData/NSPredicate.h"

namespace coredata {

enum class PredicateOperator {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Contains,
    Like,
    BeginsWith,
    EndsWith,
    In,
    Between,
};

enum class PredicateModifier { Direct, Any, All, None };

struct PredicateOperand {
    enum class Kind { KeyPath, Constant, Self } kind = Kind::Constant;
    std::vector<std::string> keyPath;
    NSPredicateArgument constant;
};

struct PredicateNode {
    enum class Kind { True, False, And, Or, Not, Comparison } kind = Kind::True;
    std::vector<std::shared_ptr<const PredicateNode>> children;
    PredicateOperand lhs, rhs;
    PredicateOperator op = PredicateOperator::Equal;
    PredicateModifier modifier = PredicateModifier::Direct;
    unsigned options = 0;  // StringFoldOptions
};

// ---------------------------------------------------------------------------------------------
// Resolved against an entity

struct ResolvedPath {
    std::vector<const NSRelationshipDescription*> hops;
    const NSAttributeDescription* attribute = nullptr;  // the final attribute, if the path ends at one
    bool count = false;                                 // "@count" of the last hop (a to-many)

    // Passes through a to-many (other than a counted last hop): yields many values.
    bool isCollection() const;
    // Ends at an object (SELF, a to-one, or the elements of a to-many) rather than a value.
    bool yieldsObjects() const { return !attribute && !count; }
    std::string description() const;
};

struct ResolvedConstant {
    enum class Kind { Scalar, Object, List } kind = Kind::Scalar;
    Value value;                // Scalar: converted to the other side's type, folded when asked
    NSManagedObjectID objectID; // Object: invalid for nil
    std::vector<ResolvedConstant> items;
};

struct ResolvedNode {
    enum class Kind { True, False, And, Or, Not, Comparison } kind = Kind::True;
    std::vector<ResolvedNode> children;
    PredicateOperator op = PredicateOperator::Equal;
    PredicateModifier modifier = PredicateModifier::Direct;
    unsigned options = 0;
    ResolvedPath path;                // left side, always a key path (or SELF)
    bool rhsIsPath = false;
    ResolvedPath rhsPath;             // right side when it is a key path too (scalar only)
    ResolvedConstant constant;        // right side otherwise
    std::string pattern;              // string operators: the likeMatch pattern
    bool neverMatches = false;        // string operators with nil or an empty string
};

// Raises NSInvalidArgumentException for a key the entity does not have, or a value that does not
// fit the key.
ResolvedNode resolvePredicate(const PredicateNode& node, const NSEntityDescription& entity);
ResolvedPath resolveKeyPath(const std::vector<std::string>& components, const NSEntityDescription& entity);
// "document.name" → {"document", "name"}.
std::vector<std::string> splitKeyPath(const std::string& keyPath);
// The entity of the objects a path that yields objects leads to.
const NSEntityDescription& pathEntity(const ResolvedPath& path, const NSEntityDescription& entity);

}  // namespace coredata
