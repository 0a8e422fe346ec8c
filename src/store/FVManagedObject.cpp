#include "store/FVManagedObject.h"

#include "Logging/Logging.h"
#include "store/NSString+Helpers.h"

std::string FVManagedObject::uid() const {
    return entity().attributeNamed("uid") ? stringForKey("uid") : std::string();
}

void FVManagedObject::setUid(const std::string& uid) { setValueForKey(uid, "uid"); }

void FVManagedObject::awakeFromInsert() {
    NSManagedObject::awakeFromInsert();
    if (entity().attributeNamed("uid")) setValueForKey(NSStringHelpers::UUIDString(), "uid");
}

bool FVManagedObject::isSafePathComponent(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return false;
    return component.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::shared_ptr<NSManagedObject> FVManagedObject::instanceWithObjectIDInContext(
    const NSManagedObjectID& objectID, const std::shared_ptr<NSManagedObjectContext>& context) {
    NSError error;
    std::shared_ptr<NSManagedObject> object;
    if (objectID && context) object = context->existingObjectWithIDError(objectID, &error);
    if (!object) {
        FVLogError("Error while fetching object with ID: {}, {}",
                   objectID ? objectID.URIRepresentation() : std::string("(none)"), error.description());
    }
    return object;
}
