/*
 * Gives each new object of an entity that has a uid attribute a fresh UUID, and records every uid
 * it gives in one process-wide set guarded by a mutex. uidGivenByThisProcess reads that set, and
 * the test hook empties it. Also checks single path components and looks objects up by ID, logging
 * when the lookup gives nothing.
 */
#include "store/FVManagedObject.h"

#include <mutex>
#include <unordered_set>

#include "Logging/Logging.h"
#include "store/NSString+Helpers.h"

std::string FVManagedObject::uid() const {
    // The attribute is checked first, so an entity without a uid gives an empty string rather than
    // reading a key it lacks.
    return entity().attributeNamed("uid") ? stringForKey("uid") : std::string();
}

void FVManagedObject::setUid(const std::string& uid) { setValueForKey(uid, "uid"); }

namespace {

struct GivenUids {
    std::mutex mutex;
    std::unordered_set<std::string> uids;

    static GivenUids& shared() {
        static auto* given = new GivenUids;  // never destroyed: contexts may insert while the process exits
        return *given;
    }
};

}  // namespace

void FVManagedObject::awakeFromInsert() {
    NSManagedObject::awakeFromInsert();
    // An entity without a uid attribute gets no uid, and nothing is added to the set.
    if (!entity().attributeNamed("uid")) return;
    std::string uid = NSStringHelpers::UUIDString();
    {
        // Noted before anything can be written under the uid's name.
        auto& given = GivenUids::shared();
        std::lock_guard lock(given.mutex);
        // A repeated uid leaves the set as it was.
        given.uids.insert(uid);
    }
    setValueForKey(std::move(uid), "uid");
}

bool FVManagedObject::uidGivenByThisProcess(const std::string& uid) {
    auto& given = GivenUids::shared();
    std::lock_guard lock(given.mutex);
    return given.uids.count(uid) != 0;
}

void FVManagedObject::forgetGivenUidsForTesting() {
    auto& given = GivenUids::shared();
    std::lock_guard lock(given.mutex);
    given.uids.clear();
}

bool FVManagedObject::isSafePathComponent(std::string_view component) {
    if (component.empty() || component == "." || component == "..") return false;
    // The explicit length 3 makes the NUL a third character to search for; a plain literal would
    // end at it. For example, "a/b" and "a\b" are refused, while "a.b" is accepted.
    return component.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::shared_ptr<NSManagedObject> FVManagedObject::instanceWithObjectIDInContext(
    const NSManagedObjectID& objectID, const std::shared_ptr<NSManagedObjectContext>& context) {
    NSError error;
    std::shared_ptr<NSManagedObject> object;
    // With no ID or no context, no lookup is made: object stays null and the log shows "(none)"
    // with an unset error.
    if (objectID && context) object = context->existingObjectWithIDError(objectID, &error);
    if (!object) {
        FVLogError("Error while fetching object with ID: {}, {}",
                   objectID ? objectID.URIRepresentation() : std::string("(none)"), error.description());
    }
    return object;
}
