#pragma once
// The set of entities an app stores, declared in code:
//
//     auto model = std::make_shared<NSManagedObjectModel>();
//     model->setVersion(2);
//     model->addEntity("Document").setManagedObjectClass<Document>()
//         .addAttribute("name", NSStringAttributeType)
//         .addToManyRelationship("pages", "DocumentPage", "document", NSCascadeDeleteRule);
//
// The version is written into the store; opening a store of an older version adds the columns
// and tables declared since (see NSPersistentStoreCoordinator).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "CoreData/NSEntityDescription.h"

class NSManagedObjectModel {
public:
    NSManagedObjectModel() = default;
    NSManagedObjectModel(const NSManagedObjectModel&) = delete;
    NSManagedObjectModel& operator=(const NSManagedObjectModel&) = delete;

    NSEntityDescription& addEntity(const std::string& name);
    const NSEntityDescription* entityNamed(std::string_view name) const;
    std::vector<const NSEntityDescription*> entities() const;

    void setVersion(int64_t version);
    int64_t version() const { return version_; }

    // Resolves destinations and inverses and freezes the model. Raises NSInvalidArgumentException
    // naming the fault when the declarations do not fit together. Coordinators call it; calling it
    // again does nothing.
    void finalizeModel();
    bool isFinalized() const { return finalized_; }

private:
    std::vector<std::unique_ptr<NSEntityDescription>> entities_;
    int64_t version_ = 1;
    std::atomic<bool> finalized_{false};
    std::mutex mutex_;
};
