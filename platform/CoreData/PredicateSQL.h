#pragma once
// Resolved predicates as SQL over the alias t0 of the entity's table, and evaluated in memory;
// sort descriptors as an ORDER BY list (private to the object store). Outside values only ever
// become entries of `parameters`.

#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObject.h"
#include "CoreData/NSSortDescriptor.h"
#include "CoreData/PredicateNode.h"

namespace coredata {

std::string compileWhere(const ResolvedNode& node, const NSEntityDescription& entity, std::vector<Value>& parameters);
std::string compileOrderBy(const std::vector<NSSortDescriptor>& descriptors, const NSEntityDescription& entity);
bool evaluateResolved(const ResolvedNode& node, const NSManagedObject& object);

// The value at the end of a path without to-many steps (a related object as its row key).
Value scalarValue(const NSManagedObject& object, const ResolvedPath& path);
// -1, 0, 1, or no value when the two cannot be compared (nil, or different kinds).
std::optional<int> compareValues(const Value& a, const Value& b);

}  // namespace coredata
