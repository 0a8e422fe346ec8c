// Resolved predicates and sort descriptors as SQL. Every name written into the SQL text comes from
// the model; every value goes into `parameters` and is bound. Each condition yields 0 or 1, never
// NULL, so that NOT and ALL / NONE answer as the in-memory evaluation does for nil values.

#include "CoreData/PredicateSQL.h"

#include "CoreData/SQLiteStore.h"
#include "Foundation/NSException.h"

namespace coredata {

namespace {

// Every construct that cannot become SQL ends here with NSInvalidArgumentException, so no partial
// WHERE text is ever returned.
[[noreturn]] void invalidForSQL(const std::string& reason) {
    NSException::raise(std::string(NSInvalidArgumentException), reason);
}

// Compiles one resolved tree into SQL over the outer row t0, appending each bound value to the
// caller's vector as its "?" is written; aliases_ numbers the subquery aliases so nested
// correlated subqueries never reuse a name.
class Compiler {
public:
    Compiler(const NSEntityDescription& entity, std::vector<Value>& parameters) : entity_(entity), parameters_(parameters) {}

    // Every result is 0 or 1; an And with no children matches every row and an Or with none
    // matches no row.
    std::string node(const ResolvedNode& n) {
        switch (n.kind) {
            case ResolvedNode::Kind::True: return "1";
            case ResolvedNode::Kind::False: return "0";
            case ResolvedNode::Kind::Not: return "(NOT " + node(n.children[0]) + ")";
            case ResolvedNode::Kind::And:
            case ResolvedNode::Kind::Or: {
                if (n.children.empty()) return n.kind == ResolvedNode::Kind::And ? "1" : "0";
                std::string out = "(";
                for (size_t i = 0; i < n.children.size(); ++i) {
                    if (i) out += n.kind == ResolvedNode::Kind::And ? " AND " : " OR ";
                    out += node(n.children[i]);
                }
                return out + ")";
            }
            case ResolvedNode::Kind::Comparison: return comparison(n);
        }
        return "0";
    }

    // The value of a path with no to-many step left, read from the row of `alias`.
    std::string scalar(const ResolvedPath& path, size_t from, const std::string& alias) {
        // A counted last hop ends the walk one hop early, since its to-many is read through COUNT
        // rather than followed; for hops [document, items] with count, from = 1 is already the
        // end.
        bool atEnd = from == path.hops.size() || (path.count && from + 1 == path.hops.size());
        if (atEnd) {
            if (path.count) return countOf(*path.hops.back(), alias);
            if (path.attribute) {
                if (path.attribute->isTransient())
                    invalidForSQL("the transient attribute " + path.attribute->name() + " cannot be used in a fetch");
                return alias + "." + sqlName(path.attribute->name());
            }
            // SELF, or a path ending at an object: the row key itself.
            return alias + ".Z_PK";
        }
        const NSRelationshipDescription& relationship = *path.hops[from];
        if (relationship.isToMany()) invalidForSQL("a to-many key needs ANY, ALL or NONE here: " + path.description());
        // A last to-one hop that yields an object is just its foreign-key column in the current
        // row, so no subquery is needed.
        if (from + 1 == path.hops.size() && path.yieldsObjects()) return alias + "." + sqlName(relationship.name());
        std::string next = newAlias();
        return "(SELECT " + scalar(path, from + 1, next) + " FROM " + sqlName(relationship.destinationEntity()->name()) + " " +
               next + " WHERE " + next + ".Z_PK = " + alias + "." + sqlName(relationship.name()) + ")";
    }

    // Sort terms always start from the outer row t0; a to-many hop raises inside scalar.
    std::string orderTerm(const ResolvedPath& path) { return scalar(path, 0, "t0"); }

private:
    // Aliases are "a" plus a count starting at 1, so none collides with t0.
    std::string newAlias() { return "a" + std::to_string(++aliases_); }

    // A value is never written into the text; since terms are built left to right, the vector's
    // order is the order of the placeholders.
    std::string parameter(Value value) {
        parameters_.push_back(std::move(value));
        return "?";
    }

    // Many-to-many counts join rows whose column for this side (Z_SRC when this side owns the join
    // table, Z_DST otherwise) holds this row's key; one-to-many counts destination rows whose
    // inverse foreign key points back here, so it needs an inverse relationship.
    std::string countOf(const NSRelationshipDescription& relationship, const std::string& alias) {
        if (relationship.isManyToMany()) {
            bool owner = relationship.ownsJoinTable();
            return "(SELECT COUNT(*) FROM " + sqlName(relationship.joinTableName()) + " WHERE " + (owner ? "Z_SRC" : "Z_DST") +
                   " = " + alias + ".Z_PK)";
        }
        std::string a = newAlias();
        return "(SELECT COUNT(*) FROM " + sqlName(relationship.destinationEntity()->name()) + " " + a + " WHERE " + a + "." +
               sqlName(relationship.inverseRelationship()->name()) + " = " + alias + ".Z_PK)";
    }

    // The row key of the object reached from `alias` through the to-one hops [from, to).
    std::string keyThrough(const ResolvedPath& path, size_t from, size_t to, const std::string& alias) {
        // Example: hops [a, b, c] with to = 2 from t0 give "(SELECT a1.<b> FROM <a's destination>
        // a1 WHERE a1.Z_PK = t0.<a>)", the key of the object at the end of b.
        if (from == to) return alias + ".Z_PK";
        const NSRelationshipDescription& relationship = *path.hops[from];
        if (from + 1 == to) return alias + "." + sqlName(relationship.name());
        std::string next = newAlias();
        return "(SELECT " + keyThrough(path, from + 1, to, next) + " FROM " + sqlName(relationship.destinationEntity()->name()) +
               " " + next + " WHERE " + next + ".Z_PK = " + alias + "." + sqlName(relationship.name()) + ")";
    }

    template <class Leaf>
    std::string exists(const ResolvedPath& path, size_t from, const std::string& alias, Leaf&& leaf) {
        // k stops at the first to-many hop at or after `from`, passing over a counted last hop,
        // which scalar reads as a COUNT instead.
        size_t k = from;
        while (k < path.hops.size() && !(path.hops[k]->isToMany() && !(path.count && k + 1 == path.hops.size()))) ++k;
        // With no to-many left the rest of the path is a single value, tested directly.
        if (k == path.hops.size() || (path.count && k + 1 == path.hops.size())) return leaf(scalar(path, from, alias));
        const NSRelationshipDescription& relationship = *path.hops[k];
        // owner is the key of the object that holds the to-many, reached through the to-one hops
        // before it.
        std::string owner = keyThrough(path, from, k, alias);
        std::string a = newAlias();
        std::string sql = "EXISTS (SELECT 1 FROM ";
        // A join row pairs this side's key with an element's key; which column holds which depends
        // on the side that owns the table.
        if (relationship.isManyToMany()) {
            bool owns = relationship.ownsJoinTable();
            std::string j = newAlias();
            sql += sqlName(relationship.joinTableName()) + " " + j + " JOIN " + sqlName(relationship.destinationEntity()->name()) +
                   " " + a + " ON " + a + ".Z_PK = " + j + "." + (owns ? "Z_DST" : "Z_SRC") + " WHERE " + j + "." +
                   (owns ? "Z_SRC" : "Z_DST") + " = " + owner;
        } else {
            sql += sqlName(relationship.destinationEntity()->name()) + " " + a + " WHERE " + a + "." +
                   sqlName(relationship.inverseRelationship()->name()) + " = " + owner;
        }
        // Ending at the elements themselves tests their keys; otherwise the path continues from
        // each element, and a later to-many nests another EXISTS inside this one.
        bool elements = k + 1 == path.hops.size() && path.yieldsObjects();
        std::string inner = elements ? leaf(a + ".Z_PK") : exists(path, k + 1, a, leaf);
        return sql + " AND " + inner + ")";
    }

    std::string objectParameter(const ResolvedConstant& constant, const NSEntityDescription& expected) {
        const NSManagedObjectID& id = constant.objectID;
        // nil stays an unbound NULL, so Equal becomes "IS NULL".
        if (!id) return "NULL";
        // An unsaved object, or one of another entity, is in no row: -1 is no row's key.
        if (id.isTemporaryID() || id.entity() != &expected) return parameter(Value(int64_t(-1)));
        return parameter(Value(id.key()));
    }

    std::string leaf(const ResolvedNode& n, std::string expression) {
        unsigned options = n.options;
        // Only computed sides are wrapped in fv_fold here: the column and a right-side path, while
        // a constant was folded when resolved.
        if (options) expression = "fv_fold(" + expression + ", " + std::to_string(options) + ")";
        bool objects = n.path.yieldsObjects();
        const NSEntityDescription& expected = pathEntity(n.path, entity_);
        std::string other;
        if (n.rhsIsPath) {
            other = scalar(n.rhsPath, 0, "t0");
            if (options) other = "fv_fold(" + other + ", " + std::to_string(options) + ")";
        }
        auto value = [&](const ResolvedConstant& c) {
            // Related objects compare by row key; a nil scalar is written as NULL rather than
            // bound.
            return objects ? objectParameter(c, expected) : (c.value.isNull() ? std::string("NULL") : parameter(c.value));
        };
        auto rhs = [&] { return n.rhsIsPath ? other : value(n.constant); };
        // A comparison with a NULL side is NULL in SQL; IFNULL turns it into 0, so nil is neither
        // less nor greater than anything.
        auto ordered = [&](const char* op) { return "IFNULL(" + expression + " " + op + " " + rhs() + ", 0)"; };
        switch (n.op) {
            // IS and IS NOT give 0 or 1 even with NULL on either side: nil equals nil, and a value
            // is not equal to nil.
            case PredicateOperator::Equal: return "(" + expression + " IS " + rhs() + ")";
            case PredicateOperator::NotEqual: return "(" + expression + " IS NOT " + rhs() + ")";
            case PredicateOperator::Less: return ordered("<");
            case PredicateOperator::LessOrEqual: return ordered("<=");
            case PredicateOperator::Greater: return ordered(">");
            case PredicateOperator::GreaterOrEqual: return ordered(">=");
            case PredicateOperator::Between: {
                std::string low = value(n.constant.items[0]);
                std::string high = value(n.constant.items[1]);
                // A nil bound or a nil value leaves BETWEEN false or NULL, which IFNULL turns into
                // 0.
                return "IFNULL(" + expression + " BETWEEN " + low + " AND " + high + ", 0)";
            }
            case PredicateOperator::In: {
                std::string list;
                // Nil items leave the IN list, where NULL would turn a miss into NULL, and become
                // an IS NULL test instead: IN {1, nil} gives "(IFNULL(x IN (?), 0) OR x IS NULL)",
                // and IN {nil} alone gives "(0 OR x IS NULL)".
                bool hasNil = false;
                for (const auto& item : n.constant.items) {
                    bool nil = objects ? !item.objectID : item.value.isNull();
                    if (nil) {
                        hasNil = true;
                        continue;
                    }
                    list += (list.empty() ? "" : ", ") + value(item);
                }
                std::string sql = list.empty() ? "0" : "IFNULL(" + expression + " IN (" + list + "), 0)";
                if (hasNil) sql = "(" + sql + " OR " + expression + " IS NULL)";
                return sql;
            }
            case PredicateOperator::Contains:
            case PredicateOperator::Like:
            case PredicateOperator::BeginsWith:
            case PredicateOperator::EndsWith:
                // A nil or empty pattern was marked neverMatches during resolution; such a test is
                // constant false and binds nothing.
                if (n.neverMatches) return "0";
                // The four string operators share fv_like and differ only in the pattern built
                // during resolution.
                return "IFNULL(fv_like(" + expression + ", " + parameter(Value(n.pattern)) + "), 0)";
        }
        return "0";
    }

    std::string comparison(const ResolvedNode& n) {
        // make(negate) builds the per-element test handed to exists, wrapped in NOT when negate is
        // set.
        auto make = [&](bool negate) {
            return [this, &n, negate](const std::string& expression) {
                std::string sql = leaf(n, expression);
                return negate ? "(NOT " + sql + ")" : sql;
            };
        };
        // A path without a to-many, or whose only to-many is counted, is one value, so the
        // modifier plays no part.
        if (!n.path.isCollection()) return leaf(n, scalar(n.path, 0, "t0"));
        switch (n.modifier) {
            // ALL is "no element fails": NOT EXISTS an element whose test is 0, exact because each
            // leaf is 0 or 1; it and NONE (NOT EXISTS a match) both hold for an empty collection.
            // Direct and ANY become EXISTS.
            case PredicateModifier::All: return "(NOT " + exists(n.path, 0, "t0", make(true)) + ")";
            case PredicateModifier::None: return "(NOT " + exists(n.path, 0, "t0", make(false)) + ")";
            default: return exists(n.path, 0, "t0", make(false));
        }
    }

    const NSEntityDescription& entity_;
    std::vector<Value>& parameters_;
    int aliases_ = 0;
};

}  // namespace

// Splits at every dot and keeps empty parts: "a..b" gives {"a", "", "b"}, "" gives {""}, and a
// trailing dot adds an empty last component.
std::vector<std::string> splitKeyPath(const std::string& keyPath) {
    std::vector<std::string> components;
    size_t start = 0;
    while (true) {
        size_t dot = keyPath.find('.', start);
        components.push_back(keyPath.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) return components;
        start = dot + 1;
    }
}

std::string compileWhere(const ResolvedNode& node, const NSEntityDescription& entity, std::vector<Value>& parameters) {
    // A new Compiler per call, so aliases restart at a1 for each WHERE clause.
    return Compiler(entity, parameters).node(node);
}

std::string compileOrderBy(const std::vector<NSSortDescriptor>& descriptors, const NSEntityDescription& entity) {
    // Sort terms only read columns and bind nothing, so this vector is discarded.
    std::vector<Value> unused;
    // One compiler for all descriptors keeps aliases distinct across the terms of one ORDER BY.
    Compiler compiler(entity, unused);
    std::string sql;
    for (const auto& descriptor : descriptors) {
        ResolvedPath path = resolveKeyPath(splitKeyPath(descriptor.key()), entity);
        if (path.isCollection()) invalidForSQL("cannot sort by the to-many key path " + descriptor.key());
        std::string term = compiler.orderTerm(path);
        // The descriptor's comparison applies only to string attributes and is ignored for other
        // columns.
        if (path.attribute && path.attribute->isString()) {
            switch (descriptor.comparison()) {
                case NSSortDescriptor::Comparison::Compare: break;
                case NSSortDescriptor::Comparison::CaseInsensitive: term = "fv_fold(" + term + ", 1)"; break;
                case NSSortDescriptor::Comparison::Localized: term += " COLLATE FV_LOCALIZED"; break;
                case NSSortDescriptor::Comparison::LocalizedCaseInsensitive: term += " COLLATE FV_LOCALIZED_NOCASE"; break;
            }
        } else if (path.attribute && path.attribute->isInteger()) {
            // Anything but an integer in an integer column reads as no value; it sorts as one too
            // (first when ascending), not where SQLite would put a real, a text or bytes, so that
            // rows come from the file in the order the same objects take in memory.
            term = "CASE WHEN typeof(" + term + ") = 'integer' THEN " + term + " END";
        }
        // Terms are joined in descriptor order, so the first descriptor is the primary sort key.
        sql += (sql.empty() ? "" : ", ") + term + (descriptor.ascending() ? " ASC" : " DESC");
    }
    return sql;
}

}  // namespace coredata
