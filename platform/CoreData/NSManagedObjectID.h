#pragma once
// The identity of a stored object, the one thing that may cross from one context (and queue) to
// another. An object inserted and not yet saved has a temporary ID; its first save gives it a
// permanent one, tied to its row in the store. Its URI form survives a restart of the process and
// turns back into an ID through NSPersistentStoreCoordinator::managedObjectIDForURIRepresentation.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class NSEntityDescription;

class NSManagedObjectID {
public:
    NSManagedObjectID() = default;
    // Internal: IDs are made by contexts and coordinators.
    NSManagedObjectID(const NSEntityDescription* entity, int64_t key, bool temporary,
                      std::shared_ptr<const std::string> storeIdentifier);

    const NSEntityDescription* entity() const { return entity_; }
    bool isTemporaryID() const { return temporary_; }
    bool isValid() const { return entity_ != nullptr; }
    explicit operator bool() const { return isValid(); }

    // "x-objectstore://<store identifier>/<Entity>/p<row>" for a permanent ID,
    // "x-objectstore:///<Entity>/t<number>" for a temporary one (meaningful in its process only).
    std::string URIRepresentation() const;

    // The row number of a permanent ID; the sequence number of a temporary one.
    int64_t key() const { return key_; }
    const std::shared_ptr<const std::string>& storeIdentifier() const { return store_; }

    bool operator==(const NSManagedObjectID& other) const {
        return entity_ == other.entity_ && key_ == other.key_ && temporary_ == other.temporary_;
    }
    // Permanent IDs in row order, temporary ones after them in the order they were made.
    bool operator<(const NSManagedObjectID& other) const;

    static NSManagedObjectID makeTemporary(const NSEntityDescription* entity);

private:
    const NSEntityDescription* entity_ = nullptr;
    int64_t key_ = 0;
    bool temporary_ = false;
    std::shared_ptr<const std::string> store_;
};

struct NSManagedObjectIDHash {
    size_t operator()(const NSManagedObjectID& id) const {
        return std::hash<const void*>()(id.entity()) ^ (std::hash<int64_t>()(id.key()) * 31u) ^ (id.isTemporaryID() ? 0x9e37u : 0u);
    }
};

template <>
struct std::hash<NSManagedObjectID> : NSManagedObjectIDHash {};
