/*
 * Builds a versioned object model, gives each test its own SQLite store file, and reads or writes
 * that file through a connection separate from the store's. SetUp builds model_, opens a
 * coordinator on storePath() and then a main-queue context on it. The order matters:
 * openCoordinator falls back to model_, and makeContext attaches coordinator_. TearDown and reopen
 * release the context before its coordinator and drain the main run loop. The save hooks are
 * static, so SetUp and TearDown both clear them.
 */
#include "StoreFixture.h"

#include <sqlite3.h>

#include <fstream>
#include <sstream>

// The third relationship argument names the inverse. The delete rules are what the tests check:
// pages cascade from a document and images from a page, a document's tags only lose it, and a
// folder that still has documents refuses deletion. Attributes without a defaultValue, such as
// updatedAt, stay null until set.
std::shared_ptr<NSManagedObjectModel> makeTestModel(int version) {
    auto model = std::make_shared<NSManagedObjectModel>();
    model->setVersion(version);
    auto& document = model->addEntity("Document");
    document
        .setManagedObjectClass<TestDocument>()
        .addAttribute("name", NSStringAttributeType)
        .addAttribute("date", NSDateAttributeType)
        .addAttribute("updatedAt", NSDateAttributeType)
        .addAttribute("order", NSInteger64AttributeType, {.defaultValue = 0})
        .addAttribute("status", NSInteger16AttributeType)
        .addAttribute("score", NSDoubleAttributeType, {.defaultValue = 0.0})
        .addAttribute("flag", NSBooleanAttributeType, {.defaultValue = false})
        .addAttribute("payload", NSBinaryDataAttributeType)
        .addAttribute("settings", NSTransformableAttributeType)
        .addAttribute("scratch", NSStringAttributeType, {.transient = true})
        .addToManyRelationship("pages", "DocumentPage", "document", NSCascadeDeleteRule)
        .addToManyRelationship("tags", "Tag", "documents", NSNullifyDeleteRule)
        .addToOneRelationship("folder", "Folder", "documents");
    model->addEntity("DocumentPage")
        .setManagedObjectClass<TestPage>()
        .addAttribute("order", NSInteger64AttributeType, {.defaultValue = 0})
        .addToOneRelationship("document", "Document", "pages")
        .addToOneRelationship("image", "DocumentPageImage", "page", NSCascadeDeleteRule);
    model->addEntity("DocumentPageImage")
        .addAttribute("aspectRatio", NSDoubleAttributeType, {.defaultValue = 0.0})
        .addToOneRelationship("page", "DocumentPage", "image");
    model->addEntity("Tag")
        .addAttribute("name", NSStringAttributeType)
        .addToManyRelationship("documents", "Document", "tags");
    model->addEntity("Folder")
        .addAttribute("name", NSStringAttributeType, {.optional = false})
        .addToManyRelationship("documents", "Document", "folder", NSDenyDeleteRule);
    // Version 2 only adds to version 1: one indexed column with a default and one new entity.
    if (version >= 2) {
        document.addAttribute("color", NSStringAttributeType, {.indexed = true, .defaultValue = "blue"});
        model->addEntity("Note").addAttribute("text", NSStringAttributeType);
    }
    return model;
}

namespace {

// Opens without SQLITE_OPEN_CREATE, so a missing file fails instead of becoming an empty database.
// The handle is closed even on failure, because SQLite may allocate one anyway.
sqlite3* openRaw(const std::filesystem::path& store) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(store.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << store << ": " << sqlite3_errmsg(db);
        sqlite3_close(db);
        return nullptr;
    }
    return db;
}

}  // namespace

// Returns column 0 of the first row, so sql should be a single-value query. -1 means the file
// would not open, the SQL would not prepare, or no row came back; it can never be a real count.
int64_t rawCount(const std::filesystem::path& store, const std::string& sql) {
    sqlite3* db = openRaw(store);
    if (!db) return -1;
    sqlite3_stmt* statement = nullptr;
    int64_t count = -1;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        count = sqlite3_column_int64(statement, 0);
    else ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return count;
}

// sqlite3_exec runs each statement of a semicolon-separated string in turn. The error buffer comes
// from SQLite and is freed on every path.
void rawExec(const std::filesystem::path& store, const std::string& sql) {
    sqlite3* db = openRaw(store);
    if (!db) return;
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) ADD_FAILURE() << sql << ": " << message;
    sqlite3_free(message);
    sqlite3_close(db);
}

// A failed open can be checked for leaving the file byte-for-byte unchanged. A file that cannot be
// read gives an empty string.
std::string fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Hooks are cleared here as well, in case an earlier test died before clearing its own. If the
// coordinator fails, ASSERT_TRUE ends SetUp and the test body does not run.
void StoreTest::SetUp() {
    TestDocument::willSaveHook = nullptr;
    TestDocument::didSaveHook = nullptr;
    TestPage::didSaveHook = nullptr;
    model_ = makeTestModel();
    coordinator_ = openCoordinator();
    ASSERT_TRUE(coordinator_);
    context_ = makeContext();
}

void StoreTest::TearDown() {
    TestDocument::willSaveHook = nullptr;
    TestDocument::didSaveHook = nullptr;
    TestPage::didSaveHook = nullptr;
    context_.reset();
    coordinator_.reset();
    RunLoop::main().runUntilIdle();
    RunLoop::main().reset();
}

// A null model means model_. The error is copied out whether or not the store opened.
std::shared_ptr<NSPersistentStoreCoordinator> StoreTest::openCoordinator(std::shared_ptr<NSManagedObjectModel> model,
                                                                         const Value::Dictionary& options, NSError* error) {
    auto coordinator = std::make_shared<NSPersistentStoreCoordinator>(model ? model : model_);
    NSError local;
    auto store = coordinator->addPersistentStoreWithTypeConfigurationURLOptionsError(NSSQLiteStoreType, "", storePath(),
                                                                                     options, &local);
    if (error) *error = local;
    if (!store) return nullptr;
    return coordinator;
}

std::shared_ptr<NSManagedObjectContext> StoreTest::makeContext(NSManagedObjectContextConcurrencyType type) {
    auto context = NSManagedObjectContext::create(type);
    context->setPersistentStoreCoordinator(coordinator_);
    return context;
}

void StoreTest::reopen() {
    context_.reset();
    coordinator_.reset();
    RunLoop::main().runUntilIdle();
    coordinator_ = openCoordinator();
    ASSERT_TRUE(coordinator_);
    context_ = makeContext();
}

std::shared_ptr<TestDocument> StoreTest::insertDocument(const std::shared_ptr<NSManagedObjectContext>& context,
                                                        const std::optional<std::string>& name) {
    auto document = context->insertNewObjectForEntityForName<TestDocument>("Document");
    if (name) document->setName(*name);
    return document;
}

std::shared_ptr<NSManagedObject> StoreTest::insert(const std::shared_ptr<NSManagedObjectContext>& context,
                                                   const std::string& entity) {
    return context->insertNewObjectForEntityForName(entity);
}

// A missing predicate fetches every object of the entity. A failed fetch is a non-fatal failure
// and yields an empty set.
NSManagedObjectSet StoreTest::fetch(const std::shared_ptr<NSManagedObjectContext>& context, const std::string& entity,
                                    std::optional<NSPredicate> predicate, std::vector<NSSortDescriptor> sort) {
    NSFetchRequest request(entity);
    request.setPredicate(std::move(predicate));
    request.setSortDescriptors(std::move(sort));
    NSError error;
    auto result = context->executeFetchRequestError(request, &error);
    EXPECT_TRUE(result) << error.description();
    return result ? *result : NSManagedObjectSet();
}

// When the match count is not one, the failure is recorded but the first match is still returned.
// With no match it returns null, so callers check before dereferencing.
std::shared_ptr<NSManagedObject> StoreTest::fetchOne(const std::shared_ptr<NSManagedObjectContext>& context,
                                                     const std::string& entity, const NSPredicate& predicate) {
    auto objects = fetch(context, entity, predicate);
    EXPECT_EQ(objects.size(), 1u) << predicate.predicateFormat();
    return objects.empty() ? nullptr : objects.front();
}

// ASSERT_TRUE returns only from this helper, so the calling test continues after a failed save.
void StoreTest::save(const std::shared_ptr<NSManagedObjectContext>& context) {
    NSError error;
    ASSERT_TRUE(context->save(&error)) << error.description();
}

// The multiset keeps duplicates, so two objects with the same name both show.
std::multiset<std::string> StoreTest::names(const NSManagedObjectSet& objects) {
    std::multiset<std::string> out;
    for (const auto& o : objects) {
        Value name = o->valueForKey("name");
        out.insert(name.isNull() ? "<nil>" : name.asString());
    }
    return out;
}
