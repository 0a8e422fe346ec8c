#pragma once
// The common base of the stored entities. Each entity class names its entity after itself and gets
// its typed class operations (new instance, fetch request, lookup by object ID) from
// FVManagedObjectClass.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObject.h"
#include "CoreData/NSManagedObjectContext.h"

class FVManagedObject : public NSManagedObject {
public:
    // Empty for an entity without a uid, and for an object whose uid was never set.
    std::string uid() const;
    void setUid(const std::string& uid);
    // Gives the object a fresh uid when its entity has one.
    void awakeFromInsert() override;

    // True when `component` may name a folder or file of its own under a parent folder: not empty,
    // not "." or "..", and free of path separators and NUL. Paths are built only from such uids, so
    // no object ever maps to a shared folder or to one outside its own.
    static bool isSafePathComponent(std::string_view component);

    // Whether `uid` was given to an object inserted by this process: folders and files named after
    // it may be this process's saves in progress, whether or not a committed row names them yet.
    static bool uidGivenByThisProcess(const std::string& uid);
    // For tests that play several starts in one process: what the earlier start gave is no longer
    // this start's.
    static void forgetGivenUidsForTesting();

protected:
    // Logs "Error while fetching object with ID: …" and gives nullptr when the context cannot
    // produce the object, or produces one of another class.
    static std::shared_ptr<NSManagedObject> instanceWithObjectIDInContext(const NSManagedObjectID& objectID,
                                                                         const std::shared_ptr<NSManagedObjectContext>& context);
};

// Class operations typed for one entity class T (whose entity name is T::entityName()).
template <class T>
class FVManagedObjectClass : public FVManagedObject {
public:
    static std::shared_ptr<T> newInstanceInManagedObjectContext(const std::shared_ptr<NSManagedObjectContext>& context) {
        return context->insertNewObjectForEntityForName<T>(T::entityName());
    }
    static NSFetchRequest fetchRequest() { return NSFetchRequest(std::string(T::entityName())); }
    static std::shared_ptr<T> instanceWithObjectIDInManagedObjectContext(const NSManagedObjectID& objectID,
                                                                         const std::shared_ptr<NSManagedObjectContext>& context) {
        return std::dynamic_pointer_cast<T>(instanceWithObjectIDInContext(objectID, context));
    }
};
