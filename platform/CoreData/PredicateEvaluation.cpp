// Resolution of parsed predicates against an entity, and their evaluation on objects in memory.

#include <algorithm>

#include "CoreData/ObjectAccess.h"
#include "CoreData/PredicateNode.h"
#include "CoreData/PredicateSQL.h"
#include "CoreData/StringMatching.h"
#include "Foundation/NSException.h"

namespace coredata {

namespace {

// Marked noreturn so that callers need no return statement after reporting a bad predicate.
[[noreturn]] void invalid(const std::string& reason) {
    NSException::raise(std::string(NSInvalidArgumentException), reason);
}

// Used only in error messages: {"tags", "name"} becomes "tags.name".
std::string joined(const std::vector<std::string>& components) {
    std::string out;
    for (const auto& c : components) out += (out.empty() ? "" : ".") + c;
    return out;
}

bool isStringOperator(PredicateOperator op) {
    return op == PredicateOperator::Contains || op == PredicateOperator::Like || op == PredicateOperator::BeginsWith ||
           op == PredicateOperator::EndsWith;
}

// True for a path such as "tags" that stops on a to-many relationship and yields its objects,
// rather than an attribute or a count.
bool endsAtToMany(const ResolvedPath& path) {
    return path.yieldsObjects() && !path.hops.empty() && path.hops.back()->isToMany();
}

// Shapes an argument to fit the path it is compared with. Objects become object IDs. Lists,
// whether explicit or an array Value, are resolved item by item against the same path. Values
// against an object path must be nil, and @count accepts only numbers. Attribute values are
// coerced by the attribute and folded with the same options that collect applies to stored
// strings, so [c] and [d] compare folded text on both sides.
ResolvedConstant resolveConstant(const NSPredicateArgument& argument, const ResolvedPath& path, unsigned options,
                                 bool stringOperator) {
    ResolvedConstant constant;
    switch (argument.kind()) {
        case NSPredicateArgument::Kind::Object:
        case NSPredicateArgument::Kind::ObjectID:
            if (!path.yieldsObjects()) invalid("an object cannot be compared with " + path.description());
            constant.kind = ResolvedConstant::Kind::Object;
            // A null object pointer becomes an empty object ID.
            constant.objectID = argument.kind() == NSPredicateArgument::Kind::ObjectID
                                    ? argument.objectID()
                                    : (argument.object() ? argument.object()->objectID() : NSManagedObjectID());
            return constant;
        case NSPredicateArgument::Kind::List:
            constant.kind = ResolvedConstant::Kind::List;
            for (const auto& item : argument.items()) constant.items.push_back(resolveConstant(item, path, options, stringOperator));
            return constant;
        case NSPredicateArgument::Kind::Value:
            break;
    }
    const Value& value = argument.value();
    if (value.isArray()) {
        constant.kind = ResolvedConstant::Kind::List;
        for (const auto& item : value.asArray())
            constant.items.push_back(resolveConstant(NSPredicateArgument(item), path, options, stringOperator));
        return constant;
    }
    if (path.yieldsObjects()) {
        if (!value.isNull()) invalid("a value cannot be compared with the objects of " + path.description());
        // nil against an object path keeps the default, empty ID, so "author = nil" matches an
        // item whose to-one ID is empty.
        constant.kind = ResolvedConstant::Kind::Object;
        return constant;
    }
    if (path.count) {
        if (!value.isNull() && !value.isNumber() && !value.isBool()) invalid("@count compares with numbers only");
        // A bool is turned into an integer with integerValue so that it compares with the integer
        // count.
        constant.value = value.isBool() ? Value(value.integerValue()) : value;
        return constant;
    }
    const NSAttributeDescription& attribute = *path.attribute;
    if (stringOperator && !attribute.isString())
        invalid("string operators need a string attribute, not " + path.description());
    constant.value = attribute.coerce(value);
    if (options && constant.value.isString()) constant.value = Value(foldString(constant.value.asString(), options));
    return constant;
}

// Normalises a comparison so the key path stands on the left. It forces the modifier to match
// whether the path is a collection, validates operator against operand kinds, and prepares a LIKE
// pattern for the string operators.
ResolvedNode resolveComparison(const PredicateNode& node, const NSEntityDescription& entity) {
    ResolvedNode out;
    out.kind = ResolvedNode::Kind::Comparison;
    out.op = node.op;
    out.modifier = node.modifier;
    const PredicateOperand* lhs = &node.lhs;
    const PredicateOperand* rhs = &node.rhs;
    auto isPath = [](const PredicateOperand& o) { return o.kind != PredicateOperand::Kind::Constant; };
    if (!isPath(*lhs) && !isPath(*rhs)) invalid("a comparison needs a key path on one side");

    // A constant on the left is swapped to the right and the operator mirrored, so "5 < age" is
    // evaluated as "age > 5".
    if (!isPath(*lhs)) {
        ResolvedPath right = resolveKeyPath(rhs->keyPath, entity);
        switch (out.op) {
            case PredicateOperator::In:
                // "%@ IN tags": membership of a collection.
                if (!right.isCollection()) invalid("IN with a key path on the right needs a to-many key path");
                out.op = PredicateOperator::Equal;
                out.modifier = PredicateModifier::Any;
                break;
            case PredicateOperator::Equal:
            case PredicateOperator::NotEqual:
                break;
            case PredicateOperator::Less: out.op = PredicateOperator::Greater; break;
            case PredicateOperator::LessOrEqual: out.op = PredicateOperator::GreaterOrEqual; break;
            case PredicateOperator::Greater: out.op = PredicateOperator::Less; break;
            case PredicateOperator::GreaterOrEqual: out.op = PredicateOperator::LessOrEqual; break;
            default:
                invalid("a constant cannot stand on the left of this operator");
        }
        std::swap(lhs, rhs);
    }

    // SELF resolves from no components to a path with no hops and no attribute, which yields the
    // object itself.
    out.path = resolveKeyPath(lhs->kind == PredicateOperand::Kind::Self ? std::vector<std::string>{} : lhs->keyPath, entity);
    // "tags CONTAINS %@" and "tags.name CONTAINS 'x'" (no modifier) ask whether the collection holds the value.
    if (out.op == PredicateOperator::Contains &&
        (endsAtToMany(out.path) || (out.path.isCollection() && out.modifier == PredicateModifier::Direct))) {
        out.op = PredicateOperator::Equal;
        out.modifier = PredicateModifier::Any;
    }
    // A collection path with no modifier defaults to ANY. On a single-valued path any written ANY,
    // ALL or NONE is dropped and the path is tested directly.
    if (out.path.isCollection()) {
        if (out.modifier == PredicateModifier::Direct) out.modifier = PredicateModifier::Any;
    } else {
        out.modifier = PredicateModifier::Direct;
    }
    bool stringOperator = isStringOperator(out.op);
    bool stringValued = out.path.attribute && out.path.attribute->isString();
    // Options are kept only for string attributes, so [c] on a number has no effect.
    out.options = stringValued ? node.options : 0u;
    if (stringOperator && !stringValued) invalid("string operators need a string attribute, not " + out.path.description());
    bool ordering = out.op == PredicateOperator::Less || out.op == PredicateOperator::LessOrEqual ||
                    out.op == PredicateOperator::Greater || out.op == PredicateOperator::GreaterOrEqual ||
                    out.op == PredicateOperator::Between;
    if (ordering && out.path.yieldsObjects()) invalid("objects have no order: " + out.path.description());

    // The right-hand path must be single-valued and of the same kind (objects or values), since
    // evaluation tests against its first collected item only.
    if (isPath(*rhs)) {
        out.rhsIsPath = true;
        out.rhsPath = resolveKeyPath(rhs->kind == PredicateOperand::Kind::Self ? std::vector<std::string>{} : rhs->keyPath, entity);
        if (out.rhsPath.isCollection() || stringOperator || out.op == PredicateOperator::In ||
            out.op == PredicateOperator::Between || out.path.yieldsObjects() != out.rhsPath.yieldsObjects())
            invalid("unsupported comparison of " + out.path.description() + " with " + out.rhsPath.description());
        if (!(out.rhsPath.attribute && out.rhsPath.attribute->isString())) out.options = 0;
        return out;
    }

    // Resolved with the already-narrowed options, so the constant is folded exactly when the
    // stored values will be.
    out.constant = resolveConstant(rhs->constant, out.path, out.options, stringOperator);
    bool isList = out.constant.kind == ResolvedConstant::Kind::List;
    if (out.op == PredicateOperator::In && !isList) invalid("IN needs a list on its right");
    if (out.op == PredicateOperator::Between && (!isList || out.constant.items.size() != 2))
        invalid("BETWEEN needs a list of two values");
    if (out.op != PredicateOperator::In && out.op != PredicateOperator::Between && isList)
        invalid("a list can only follow IN or BETWEEN");
    // Builds the LIKE pattern once. CONTAINS 'ab' becomes "%ab%" with the literal escaped, so a
    // "%" or "_" in the argument matches only itself; LIKE turns its "*" and "?" wildcards into a
    // pattern. A nil or non-string argument never matches.
    if (stringOperator) {
        const Value& v = out.constant.value;
        if (!v.isString() || (v.asString().empty() && out.op != PredicateOperator::Like)) {
            // Like the platform, nothing contains, starts or ends with the empty string.
            out.neverMatches = true;
        } else {
            const std::string& text = v.asString();
            switch (out.op) {
                case PredicateOperator::Like: out.pattern = likePatternFromWildcards(text); break;
                case PredicateOperator::Contains: out.pattern = "%" + escapeLikeLiteral(text) + "%"; break;
                case PredicateOperator::BeginsWith: out.pattern = escapeLikeLiteral(text) + "%"; break;
                case PredicateOperator::EndsWith: out.pattern = "%" + escapeLikeLiteral(text); break;
                default: break;
            }
        }
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// In memory

struct Item {
    // One value reached by a path: an object ID when isObject is set, otherwise a scalar. A
    // default Item stands for nil.
    bool isObject = false;
    Value value;
    NSManagedObjectID objectID;
};

// Walks the path from the given hop and appends one Item per end reached. To-one hops follow a
// single object and to-many hops fan out. For example, "tags.name" on an object with two tags
// appends two names. A to-many relationship that is empty adds nothing.
void collect(const NSManagedObject& object, const ResolvedPath& path, size_t hop, unsigned options, std::vector<Item>& out) {
    // With @count the walk stops one hop early, at the object that owns the to-many, and counts it
    // there: "tags.@count" is at its end at hop 0.
    bool atEnd = hop == path.hops.size() || (path.count && hop + 1 == path.hops.size());
    if (atEnd) {
        Item item;
        if (path.count) {
            item.value = Value(static_cast<int64_t>(ObjectAccess::toMany(object, *path.hops.back()).size()));
        } else if (path.attribute) {
            item.value = ObjectAccess::attribute(object, *path.attribute);
            if (options && item.value.isString()) item.value = Value(foldString(item.value.asString(), options));
        } else {
            item.isObject = true;
            // Only a SELF path reaches this point; it yields the object's own ID.
            item.objectID = object.objectID();
        }
        out.push_back(std::move(item));
        return;
    }
    const NSRelationshipDescription& relationship = *path.hops[hop];
    bool lastHop = hop + 1 == path.hops.size();
    // On the last hop of an object path the IDs are taken without loading the target objects.
    if (lastHop && path.yieldsObjects()) {
        if (relationship.isToMany()) {
            for (const auto& id : ObjectAccess::toMany(object, relationship)) out.push_back(Item{true, Value(), id});
        } else {
            out.push_back(Item{true, Value(), ObjectAccess::toOne(object, relationship)});
        }
        return;
    }
    if (!relationship.isToMany()) {
        auto target = ObjectAccess::object(object, ObjectAccess::toOne(object, relationship));
        if (!target) {
            out.push_back(Item{});  // nil along the way: the value is nil
            return;
        }
        collect(*target, path, hop + 1, options, out);
        return;
    }
    // Related objects that the context cannot supply are skipped. With no items, ANY is false
    // while ALL and NONE are true.
    for (const auto& id : ObjectAccess::toMany(object, relationship))
        if (auto target = ObjectAccess::object(object, id)) collect(*target, path, hop + 1, options, out);
}

// nil equals only nil. Otherwise, values that compareValues cannot order (a string against a
// number, say) are unequal, while 2 equals 2.0.
bool equalValues(const Value& a, const Value& b) {
    if (a.isNull() || b.isNull()) return a.isNull() && b.isNull();
    auto order = compareValues(a, b);
    return order && *order == 0;
}

// Object items support only =, != and IN, matched by ID, and every other operator is false for
// them. A right-hand path item takes the place of the constant when one is given.
bool testItem(const ResolvedNode& node, const Item& item, const Item* rhs) {
    if (item.isObject) {
        auto same = [&](const NSManagedObjectID& id) { return item.objectID == id; };
        switch (node.op) {
            case PredicateOperator::Equal: return same(rhs ? rhs->objectID : node.constant.objectID);
            case PredicateOperator::NotEqual: return !same(rhs ? rhs->objectID : node.constant.objectID);
            case PredicateOperator::In:
                return std::any_of(node.constant.items.begin(), node.constant.items.end(),
                                   [&](const ResolvedConstant& c) { return same(c.objectID); });
            default: return false;
        }
    }
    const Value& value = item.value;
    const Value& other = rhs ? rhs->value : node.constant.value;
    auto ordered = [&](auto predicate) {
        auto order = compareValues(value, other);
        return order && predicate(*order);
    };
    switch (node.op) {
        case PredicateOperator::Equal: return equalValues(value, other);
        case PredicateOperator::NotEqual: return !equalValues(value, other);
        case PredicateOperator::Less: return ordered([](int o) { return o < 0; });
        case PredicateOperator::LessOrEqual: return ordered([](int o) { return o <= 0; });
        case PredicateOperator::Greater: return ordered([](int o) { return o > 0; });
        case PredicateOperator::GreaterOrEqual: return ordered([](int o) { return o >= 0; });
        case PredicateOperator::In:
            return std::any_of(node.constant.items.begin(), node.constant.items.end(),
                               [&](const ResolvedConstant& c) { return equalValues(value, c.value); });
        // Both bounds are inclusive: 5 BETWEEN {1, 5} holds because the comparison with the high
        // bound is 0.
        case PredicateOperator::Between: {
            auto low = compareValues(value, node.constant.items[0].value);
            auto high = compareValues(value, node.constant.items[1].value);
            return low && high && *low >= 0 && *high <= 0;
        }
        case PredicateOperator::Contains:
        case PredicateOperator::Like:
        case PredicateOperator::BeginsWith:
        case PredicateOperator::EndsWith:
            // Both the value and the pattern were folded earlier, so matching here needs no
            // options.
            return !node.neverMatches && value.isString() && likeMatch(value.asString(), node.pattern);
    }
    return false;
}

}  // namespace

// Any to-many hop makes the path many-valued, except the one that @count counts: "tags.name" is a
// collection, while "tags.@count" yields a single number.
bool ResolvedPath::isCollection() const {
    for (size_t i = 0; i < hops.size(); ++i)
        if (hops[i]->isToMany() && !(count && i + 1 == hops.size())) return true;
    return false;
}

std::string ResolvedPath::description() const {
    std::string out;
    for (const auto* h : hops) out += (out.empty() ? "" : ".") + h->name();
    if (attribute) out += (out.empty() ? "" : ".") + attribute->name();
    if (count) out += ".@count";
    // An empty path is written as SELF, and "tags.@count" keeps its suffix.
    return out.empty() ? "SELF" : out;
}

// Relationship names are looked up before attribute names. Nothing may follow an attribute, and
// @count may appear only last and only after a to-many. An empty component list yields the SELF
// path.
ResolvedPath resolveKeyPath(const std::vector<std::string>& components, const NSEntityDescription& entity) {
    ResolvedPath path;
    const NSEntityDescription* current = &entity;
    for (size_t i = 0; i < components.size(); ++i) {
        const std::string& key = components[i];
        bool last = i + 1 == components.size();
        // Checked when the next component arrives, so "name.length" raises on "length" once "name"
        // has resolved to an attribute.
        if (path.attribute) invalid("the key path " + joined(components) + " goes on past an attribute");
        if (key == "@count") {
            if (!last || path.hops.empty() || !path.hops.back()->isToMany())
                invalid("@count must follow a to-many key: " + joined(components));
            path.count = true;
            break;
        }
        if (const NSRelationshipDescription* r = current->relationshipNamed(key)) {
            path.hops.push_back(r);
            current = r->destinationEntity();
        } else if (const NSAttributeDescription* a = current->attributeNamed(key)) {
            path.attribute = a;
        } else {
            invalid("the key path " + joined(components) + " is not found in entity " + entity.name());
        }
    }
    return path;
}

const NSEntityDescription& pathEntity(const ResolvedPath& path, const NSEntityDescription& entity) {
    return path.hops.empty() ? entity : *path.hops.back()->destinationEntity();
}

// TRUEPREDICATE and FALSEPREDICATE become leaves. AND, OR and NOT resolve each child against the
// same entity.
ResolvedNode resolvePredicate(const PredicateNode& node, const NSEntityDescription& entity) {
    ResolvedNode out;
    switch (node.kind) {
        case PredicateNode::Kind::True: out.kind = ResolvedNode::Kind::True; return out;
        case PredicateNode::Kind::False: out.kind = ResolvedNode::Kind::False; return out;
        case PredicateNode::Kind::And: out.kind = ResolvedNode::Kind::And; break;
        case PredicateNode::Kind::Or: out.kind = ResolvedNode::Kind::Or; break;
        case PredicateNode::Kind::Not: out.kind = ResolvedNode::Kind::Not; break;
        case PredicateNode::Kind::Comparison: return resolveComparison(node, entity);
    }
    for (const auto& child : node.children) out.children.push_back(resolvePredicate(*child, entity));
    return out;
}

// Numbers and bools compare by value: two integers compare exactly, and a mix goes through long
// double, so 3 against 2.5 gives 1. Otherwise the types must match: strings compare by code point,
// dates by time, and data byte by byte. Anything else returns nullopt, which callers treat as
// unordered.
std::optional<int> compareValues(const Value& a, const Value& b) {
    auto sign = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    bool aNumber = a.isNumber() || a.isBool(), bNumber = b.isNumber() || b.isBool();
    if (aNumber && bNumber) {
        if (!a.isDouble() && !b.isDouble()) return sign(a.integerValue(), b.integerValue());
        return sign(static_cast<long double>(a.isDouble() ? a.asDouble() : a.integerValue()),
                    static_cast<long double>(b.isDouble() ? b.asDouble() : b.integerValue()));
    }
    if (a.type() != b.type()) return std::nullopt;
    switch (a.type()) {
        case Value::Type::String: return compareStrings(a.asString(), b.asString(), StringOrdering::Binary);
        case Value::Type::Date: return sign(a.asDate(), b.asDate());
        case Value::Type::Data: {
            const NSData& x = a.asData();
            const NSData& y = b.asData();
            return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end()) ? -1
                   : std::lexicographical_compare(y.begin(), y.end(), x.begin(), x.end()) ? 1
                                                                                          : 0;
        }
        default: return std::nullopt;
    }
}

// AND and OR stop at the first deciding child, so an empty AND is true and an empty OR is false. A
// comparison collects the left-hand items and tests them according to its modifier.
bool evaluateResolved(const ResolvedNode& node, const NSManagedObject& object) {
    switch (node.kind) {
        case ResolvedNode::Kind::True: return true;
        case ResolvedNode::Kind::False: return false;
        case ResolvedNode::Kind::And:
            return std::all_of(node.children.begin(), node.children.end(),
                               [&](const ResolvedNode& c) { return evaluateResolved(c, object); });
        case ResolvedNode::Kind::Or:
            return std::any_of(node.children.begin(), node.children.end(),
                               [&](const ResolvedNode& c) { return evaluateResolved(c, object); });
        case ResolvedNode::Kind::Not: return !evaluateResolved(node.children[0], object);
        case ResolvedNode::Kind::Comparison: break;
    }
    std::vector<Item> items;
    collect(object, node.path, 0, node.options, items);
    std::vector<Item> rhs;
    if (node.rhsIsPath) collect(object, node.rhsPath, 0, node.options, rhs);
    // A single-valued path always yields at least one item (nil is an item), so front() exists.
    const Item* other = node.rhsIsPath ? &rhs.front() : nullptr;
    auto test = [&](const Item& item) { return testItem(node, item, other); };
    switch (node.modifier) {
        // Direct is used only on single-valued paths, which produce exactly one item.
        case PredicateModifier::Direct: return !items.empty() && test(items.front());
        case PredicateModifier::Any: return std::any_of(items.begin(), items.end(), test);
        case PredicateModifier::All: return std::all_of(items.begin(), items.end(), test);
        case PredicateModifier::None: return std::none_of(items.begin(), items.end(), test);
    }
    return false;
}

// Returns one scalar for sorting. A to-many hop along the way, or nil partway, gives nil. An
// object path gives the target's ID key, and @count gives the number of related objects.
Value scalarValue(const NSManagedObject& object, const ResolvedPath& path) {
    // Walked directly rather than through collect(): sorting a long list asks this for every object.
    size_t hops = path.hops.size();
    // Without an attribute the last hop is not followed but read in place, as an ID or a count:
    // for "author", walk is 0 and the to-one ID is read from the object itself.
    size_t walk = path.attribute ? hops : (hops > 0 ? hops - 1 : 0);
    const NSManagedObject* current = &object;
    std::shared_ptr<NSManagedObject> hold;
    for (size_t i = 0; i < walk; ++i) {
        if (path.hops[i]->isToMany()) return Value();
        hold = ObjectAccess::object(*current, ObjectAccess::toOne(*current, *path.hops[i]));
        if (!hold) return Value();
        current = hold.get();
    }
    if (path.attribute) return ObjectAccess::attribute(*current, *path.attribute);
    if (path.count) return Value(static_cast<int64_t>(ObjectAccess::toMany(*current, *path.hops.back()).size()));
    // A SELF path sorts by the object's own ID key.
    if (hops == 0) return Value(current->objectID().key());
    if (path.hops.back()->isToMany()) return Value();
    NSManagedObjectID target = ObjectAccess::toOne(*current, *path.hops.back());
    return target ? Value(target.key()) : Value();
}

}  // namespace coredata
