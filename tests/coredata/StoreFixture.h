#pragma once
// A small model in the shape of the app's (documents, pages, page images, tags, folders) on a
// store file of its own per test.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "CoreData/NSFetchRequest.h"
#include "CoreData/NSManagedObject.h"
#include "CoreData/NSManagedObjectContext.h"
#include "CoreData/NSManagedObjectModel.h"
#include "CoreData/NSPersistentStoreCoordinator.h"
#include "CoreData/NSPredicate.h"
#include "Dispatch/Dispatch.h"
#include "support/TempDir.h"

// Readable values in failure messages.
inline void PrintTo(const Value& value, std::ostream* out) { *out << value.description(); }

class TestDocument : public NSManagedObject {
public:
    std::string name() const { return stringForKey("name"); }
    void setName(const std::string& name) { setValueForKey(name, "name"); }
    void awakeFromInsert() override { setValueForKey(NSDateHelpers::date(), "date"); }
    void willSave() override {
        if (willSaveHook) willSaveHook(*this);
    }
    void didSave() override {
        if (didSaveHook) didSaveHook(*this);
    }
    static inline std::function<void(TestDocument&)> willSaveHook;
    static inline std::function<void(TestDocument&)> didSaveHook;
};

class TestPage : public NSManagedObject {
public:
    void didSave() override {
        if (didSaveHook) didSaveHook(*this);
    }
    static inline std::function<void(TestPage&)> didSaveHook;
};

// Version 2 adds Document.color (default "blue", indexed) and the entity Note.
std::shared_ptr<NSManagedObjectModel> makeTestModel(int version = 1);

// Reads the store file with a connection of its own.
int64_t rawCount(const std::filesystem::path& store, const std::string& sql);
void rawExec(const std::filesystem::path& store, const std::string& sql);
std::string fileBytes(const std::filesystem::path& path);

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    std::filesystem::path storePath() const { return dir_.path() / "Archive.sqlite"; }
    // A coordinator on the test's store file with the given model (the test model by default).
    std::shared_ptr<NSPersistentStoreCoordinator> openCoordinator(std::shared_ptr<NSManagedObjectModel> model = nullptr,
                                                                  const Value::Dictionary& options = {},
                                                                  NSError* error = nullptr);
    std::shared_ptr<NSManagedObjectContext> makeContext(NSManagedObjectContextConcurrencyType type = NSMainQueueConcurrencyType);
    // Drops the context and coordinator and opens the file again, as a restart would.
    void reopen();

    std::shared_ptr<TestDocument> insertDocument(const std::shared_ptr<NSManagedObjectContext>& context,
                                                 const std::optional<std::string>& name);
    std::shared_ptr<NSManagedObject> insert(const std::shared_ptr<NSManagedObjectContext>& context, const std::string& entity);
    NSManagedObjectSet fetch(const std::shared_ptr<NSManagedObjectContext>& context, const std::string& entity,
                             std::optional<NSPredicate> predicate = std::nullopt,
                             std::vector<NSSortDescriptor> sort = {});
    std::shared_ptr<NSManagedObject> fetchOne(const std::shared_ptr<NSManagedObjectContext>& context,
                                              const std::string& entity, const NSPredicate& predicate);
    void save(const std::shared_ptr<NSManagedObjectContext>& context);
    // Names of documents, "<nil>" for none, as a set.
    static std::multiset<std::string> names(const NSManagedObjectSet& objects);

    folivo::test::TempDir dir_;
    std::shared_ptr<NSManagedObjectModel> model_;
    std::shared_ptr<NSPersistentStoreCoordinator> coordinator_;
    std::shared_ptr<NSManagedObjectContext> context_;
};
