#pragma once
// The link between contexts and the store file. One SQLite store per coordinator:
//
//     auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model);
//     NSError error;
//     auto store = coordinator->addPersistentStoreWithTypeConfigurationURLOptionsError(
//         NSSQLiteStoreType, "", documents / "Archive.sqlite",
//         {{std::string(NSMigratePersistentStoresAutomaticallyOption), true},
//          {std::string(NSInferMappingModelAutomaticallyOption), true}}, &error);
//
// A store file that cannot be opened — not a database, damaged, another program's database, made
// by a newer model, or by an older one without the two migration options — gives no store and an
// error, and the file is left untouched: never rewritten, never removed. With both options, a store
// of an older model gets the tables and columns declared since (new columns hold the attribute's
// default value).

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreData/NSManagedObjectID.h"
#include "CoreData/NSManagedObjectModel.h"
#include "Foundation/NSError.h"
#include "Foundation/Value.h"

inline constexpr std::string_view NSSQLiteStoreType = "SQLite";
// An SQLite database in memory, gone with its coordinator (tests, benchmarks).
inline constexpr std::string_view NSInMemoryStoreType = "InMemory";

inline constexpr std::string_view NSMigratePersistentStoresAutomaticallyOption = "NSMigratePersistentStoresAutomaticallyOption";
inline constexpr std::string_view NSInferMappingModelAutomaticallyOption = "NSInferMappingModelAutomaticallyOption";
inline constexpr std::string_view NSReadOnlyPersistentStoreOption = "NSReadOnlyPersistentStoreOption";

namespace coredata {
class SQLiteStore;
}

class NSPersistentStore {
public:
    const std::string& type() const { return type_; }
    const std::filesystem::path& URL() const { return url_; }
    // A UUID made when the store file was created; part of every object ID's URI.
    const std::string& identifier() const;

    // Internal.
    NSPersistentStore(std::string type, std::filesystem::path url, std::unique_ptr<coredata::SQLiteStore> store);
    ~NSPersistentStore();
    coredata::SQLiteStore& sqliteStore() const { return *store_; }

private:
    std::string type_;
    std::filesystem::path url_;
    std::unique_ptr<coredata::SQLiteStore> store_;
};

class NSPersistentStoreCoordinator {
public:
    // initWithManagedObjectModel: freezes the model (see NSManagedObjectModel::finalizeModel).
    explicit NSPersistentStoreCoordinator(std::shared_ptr<NSManagedObjectModel> model);

    const std::shared_ptr<NSManagedObjectModel>& managedObjectModel() const { return model_; }

    // `configuration` is accepted and ignored (the model has one configuration). No value, and the
    // error, when the store cannot be added.
    std::shared_ptr<NSPersistentStore> addPersistentStoreWithTypeConfigurationURLOptionsError(
        std::string_view type, std::string_view configuration, const std::filesystem::path& url,
        const Value::Dictionary& options = {}, NSError* error = nullptr);
    bool removePersistentStoreError(const std::shared_ptr<NSPersistentStore>& store, NSError* error = nullptr);
    std::vector<std::shared_ptr<NSPersistentStore>> persistentStores() const;

    // The ID a URI names, when it names an object of this store's model (and, for a permanent ID,
    // of this very store); no value for anything else. Whether the object still exists is the
    // business of the context that uses the ID.
    std::optional<NSManagedObjectID> managedObjectIDForURIRepresentation(std::string_view uri) const;

    // Internal: the store contexts read and write through; nullptr before a store is added.
    std::shared_ptr<NSPersistentStore> store() const;

private:
    std::shared_ptr<NSManagedObjectModel> model_;
    mutable std::mutex mutex_;
    std::shared_ptr<NSPersistentStore> store_;
};
