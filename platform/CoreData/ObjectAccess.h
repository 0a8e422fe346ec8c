#pragma once
// Reading an object's state by property description rather than by name (private to the object
// store: the predicate evaluator, sort descriptors and the fetched-results controller).

#include <memory>
#include <vector>

#include "CoreData/NSManagedObject.h"

namespace coredata {

struct ObjectAccess {
    // These load a fault first.
    static const Value& attribute(const NSManagedObject& object, const NSAttributeDescription& attribute);
    static NSManagedObjectID toOne(const NSManagedObject& object, const NSRelationshipDescription& relationship);
    static std::vector<NSManagedObjectID> toMany(const NSManagedObject& object, const NSRelationshipDescription& relationship);
    // The object for an ID in the context of `from`; nullptr without a context.
    static std::shared_ptr<NSManagedObject> object(const NSManagedObject& from, const NSManagedObjectID& objectID);
};

}  // namespace coredata
