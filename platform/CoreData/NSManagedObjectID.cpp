/*
 * Builds object IDs, hands out temporary keys from one process-wide counter, and turns an ID into
 * its URI text. It also orders IDs. A temporary ID's URI leaves the store part empty, so it means
 * something only in the process that made it.
 */
#include "CoreData/NSManagedObjectID.h"

#include <atomic>

#include "CoreData/NSEntityDescription.h"

namespace {
// Every entity shares this counter, so no two temporary IDs made in one process get the same key.
// Starting at 1 leaves key 0 to the default-constructed ID.
std::atomic<int64_t> nextTemporaryKey{1};
}

NSManagedObjectID::NSManagedObjectID(const NSEntityDescription* entity, int64_t key, bool temporary,
                                     std::shared_ptr<const std::string> storeIdentifier)
    : entity_(entity), key_(key), temporary_(temporary), store_(std::move(storeIdentifier)) {}

NSManagedObjectID NSManagedObjectID::makeTemporary(const NSEntityDescription* entity) {
    // fetch_add returns the value before the increment, so the first call gets key 1 and the next
    // gets 2, even when the calls come from different threads.
    return NSManagedObjectID(entity, nextTemporaryKey.fetch_add(1), true, nullptr);
}

std::string NSManagedObjectID::URIRepresentation() const {
    // An invalid ID, one with no entity, gives an empty string.
    if (!entity_) return {};
    std::string uri = "x-objectstore://";
    if (!temporary_ && store_) uri += *store_;
    uri += "/" + entity_->name() + "/" + (temporary_ ? "t" : "p") + std::to_string(key_);
    return uri;
}

bool NSManagedObjectID::operator<(const NSManagedObjectID& other) const {
    // A permanent ID sorts before any temporary one. Within each kind, IDs sort by key, and entity
    // address breaks ties.
    if (temporary_ != other.temporary_) return !temporary_;
    if (key_ != other.key_) return key_ < other.key_;
    return std::less<const void*>()(entity_, other.entity_);
}
