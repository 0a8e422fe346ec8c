// The store file: object IDs and their URIs, saves as one transaction, delete rules, every
// attribute type across a restart, damaged and foreign files, and upgrades of the schema.

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <latch>
#include <thread>

#include "Foundation/NSException.h"
#include "StoreFixture.h"

namespace {

// The test builds this value before saving and again after reloading, and compares the two with
// exact equality. Any rounding by the store therefore fails that test.
NSDate preciseDate() {
    // Nanoseconds that a double of seconds could not carry.
    return NSDate(std::chrono::duration_cast<NSDate::duration>(std::chrono::nanoseconds(1715000000123456789LL)));
}

}  // namespace

// IDs are temporary until a save makes them permanent. A permanent ID's URI parses back to an
// equal ID that another context, and later another coordinator on the same file, can resolve.
TEST_F(StoreTest, IDsAreTemporaryUntilSavedAndTheirURIsTurnBackIntoIDs) {
    auto doc = insertDocument(context_, "A");
    NSManagedObjectID temporary = doc->objectID();
    EXPECT_TRUE(temporary.isTemporaryID());
    save(context_);
    EXPECT_FALSE(doc->objectID().isTemporaryID());
    EXPECT_EQ(context_->existingObjectWithIDError(temporary), doc);  // still found by the ID handed out before

    std::string uri = doc->objectID().URIRepresentation();
    auto id = coordinator_->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id);
    EXPECT_EQ(*id, doc->objectID());
    auto other = makeContext();
    auto copy = std::dynamic_pointer_cast<TestDocument>(other->existingObjectWithIDError(*id));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->name(), "A");

    std::string storeID = coordinator_->persistentStores().front()->identifier();
    // Each URI differs from a valid one in a single part: empty, no scheme, another store
    // identifier, an unknown entity, a zero, negative or trailing-character key, a key without the
    // p prefix, or another scheme. None of them yields an ID.
    for (const std::string& bad : std::vector<std::string>{"", "A", "x-objectstore://OTHER/Document/p1",
                            "x-objectstore://" + storeID + "/Nope/p1", "x-objectstore://" + storeID + "/Document/p0",
                            "x-objectstore://" + storeID + "/Document/p-1", "x-objectstore://" + storeID + "/Document/p1x",
                            "x-objectstore://" + storeID + "/Document/q1", "http://" + storeID + "/Document/p1"})
        EXPECT_FALSE(coordinator_->managedObjectIDForURIRepresentation(bad)) << bad;

    // A temporary ID's URI names nothing in another context.
    auto unsaved = insertDocument(context_, "B");
    // A temporary ID's URI still parses, but a context other than the one holding the object finds
    // nothing for it.
    auto temporaryID = coordinator_->managedObjectIDForURIRepresentation(unsaved->objectID().URIRepresentation());
    ASSERT_TRUE(temporaryID);
    NSError error;
    EXPECT_FALSE(makeContext()->existingObjectWithIDError(*temporaryID, &error));
    EXPECT_EQ(error.code(), NSManagedObjectReferentialIntegrityError);

    reopen();  // the store keeps its identifier, so URIs outlive the process
    id = coordinator_->managedObjectIDForURIRepresentation(uri);
    ASSERT_TRUE(id);
    auto reopened = context_->existingObjectWithIDError(*id);
    ASSERT_TRUE(reopened);
    context_->deleteObject(reopened);
    save(context_);
    // After the deletion is saved, the ID resolved just before no longer names a row.
    EXPECT_FALSE(makeContext()->existingObjectWithIDError(*id, &error));
    EXPECT_EQ(error.code(), NSManagedObjectReferentialIntegrityError);
}

TEST_F(StoreTest, AFailedSaveWritesNothingAndKeepsTheChanges) {
    auto doc = insertDocument(context_, "kept");
    auto page = insert(context_, "DocumentPage");
    page->setObjectForKey(doc, "document");
    // The trigger is created through a separate connection. Once it exists, any insert into
    // DocumentPage aborts, so this save cannot complete.
    rawExec(storePath(), "CREATE TRIGGER refuse BEFORE INSERT ON DocumentPage BEGIN SELECT RAISE(ABORT, 'refused'); END");

    NSError error;
    EXPECT_FALSE(context_->save(&error));
    EXPECT_EQ(error.code(), NSPersistentStoreSaveError);
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Document"), 0);  // the document's row went back too
    // The failed save leaves the changes pending, the IDs temporary and the relationship in place,
    // so the retry below writes both rows unchanged.
    EXPECT_TRUE(context_->hasChanges());
    EXPECT_TRUE(doc->objectID().isTemporaryID());
    EXPECT_EQ(doc->countForKey("pages"), 1u);

    rawExec(storePath(), "DROP TRIGGER refuse");
    save(context_);
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Document WHERE name = 'kept'"), 1);
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM DocumentPage WHERE document IS NOT NULL"), 1);
}

// An exception raised in willSave becomes the save's error. Its reason becomes the localized
// description and its name goes under NSExceptionName in userInfo. The store keeps the last saved
// name, while the object keeps its unsaved change.
TEST_F(StoreTest, AnExceptionFromWillSaveFailsTheSave) {
    auto doc = insertDocument(context_, "first");
    save(context_);
    doc->setName("second");
    TestDocument::willSaveHook = [](TestDocument&) {
        NSException::raise("DurideRevaStoreException", "disk full");
    };
    NSError error;
    EXPECT_FALSE(context_->save(&error));
    EXPECT_EQ(error.localizedDescription(), "disk full");
    EXPECT_EQ(error.userInfo().at("NSExceptionName"), Value("DurideRevaStoreException"));
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Document WHERE name = 'first'"), 1);
    EXPECT_EQ(doc->name(), "second");
    EXPECT_TRUE(doc->isUpdated());

    // With the hook cleared, the same pending change saves without being made again.
    TestDocument::willSaveHook = nullptr;
    save(context_);
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Document WHERE name = 'second'"), 1);
}

// Folder.name is declared non-optional, so an unnamed folder fails validation before anything is
// written.
TEST_F(StoreTest, ValidationAndDenyRuleStopASave) {
    auto folder = insert(context_, "Folder");  // its name is required
    NSError error;
    EXPECT_FALSE(context_->save(&error));
    EXPECT_EQ(error.code(), NSValidationMissingMandatoryPropertyError);
    folder->setValueForKey("Inbox", "name");
    auto doc = insertDocument(context_, "filed");
    doc->setObjectForKey(folder, "folder");
    save(context_);

    // The deny rule on Folder.documents refuses the deletion while doc is still filed there, and
    // the Folder row stays.
    context_->deleteObject(folder);
    EXPECT_FALSE(context_->save(&error));
    EXPECT_EQ(error.code(), NSValidationRelationshipDeniedDeleteError);
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Folder"), 1);
    // Rollback discards the pending deletion, which brings the folder back as not deleted.
    context_->rollback();
    EXPECT_FALSE(folder->isDeleted());

    context_->deleteObject(doc);  // once empty, the folder may go
    context_->deleteObject(folder);
    save(context_);
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Folder"), 0);
}

TEST_F(StoreTest, DeleteRulesCascadeAndNullify) {
    auto doc = insertDocument(context_, "doc");
    auto tag = insert(context_, "Tag");
    tag->setValueForKey("keep", "name");
    doc->addObjectForKey(tag, "tags");
    std::vector<std::shared_ptr<NSManagedObject>> pages;
    // Each page gets its own image, giving three pages and three images for the cascades to
    // remove.
    for (int i = 0; i < 3; ++i) {
        auto page = insert(context_, "DocumentPage");
        page->setValueForKey(i, "order");
        page->setObjectForKey(insert(context_, "DocumentPageImage"), "image");
        doc->addObjectForKey(page, "pages");
        pages.push_back(page);
    }
    save(context_);
    auto count = [&](const char* table) { return rawCount(storePath(), std::string("SELECT COUNT(*) FROM ") + table); };
    ASSERT_EQ(count("DocumentPageImage"), 3);

    // A page alone: its image goes with it, its document loses it.
    context_->deleteObject(pages[0]);
    EXPECT_EQ(doc->countForKey("pages"), 3u);  // until the deletion is carried through
    // Processing pending changes runs the cascade and the inverse update now rather than at save.
    // The document's page count drops and the document becomes updated.
    context_->processPendingChanges();
    EXPECT_EQ(doc->countForKey("pages"), 2u);
    EXPECT_TRUE(doc->isUpdated());
    save(context_);
    EXPECT_EQ(count("DocumentPage"), 2);
    EXPECT_EQ(count("DocumentPageImage"), 2);

    // The document: its pages and their images go, its tag stays without it.
    std::string deletedDocumentName;
    // The hook records the owner only for deleted pages. Deleting the document cascades to its two
    // remaining pages, so the hook fires for them.
    TestPage::didSaveHook = [&](TestPage& page) {
        if (!page.isDeleted()) return;
        auto owner = page.objectForKey<TestDocument>("document");
        if (owner) deletedDocumentName = owner->name();
    };
    context_->deleteObject(doc);
    save(context_);
    EXPECT_EQ(deletedDocumentName, "doc");  // a deleted page still reaches its deleted document in didSave
    EXPECT_EQ(count("Document"), 0);
    EXPECT_EQ(count("DocumentPage"), 0);
    EXPECT_EQ(count("DocumentPageImage"), 0);
    EXPECT_EQ(count("Tag"), 1);
    // The nullify rule empties the many-to-many join table while the Tag row itself survives.
    EXPECT_EQ(count("Z_Document_tags"), 0);
    EXPECT_EQ(tag->countForKey("documents"), 0u);
    // Once its deletion is saved, the document no longer belongs to any context.
    EXPECT_FALSE(doc->managedObjectContext());
}

TEST_F(StoreTest, EveryAttributeTypeAndRelationshipSurvivesARestart) {
    NSData bytes{0, 1, 2, 0xff, 0};
    // The explicit length keeps the embedded NUL and the bytes after it, which a plain literal
    // would cut off.
    auto doc = insertDocument(context_, std::string("Ünïcödé \0 name", 15));
    doc->setValueForKey(preciseDate(), "date");
    // Each value sits where a careless store would lose it: the lowest 64-bit and 16-bit integers,
    // a sum that is not exactly representable as a double, and bytes that include zeros and 0xff.
    doc->setValueForKey(Value(int64_t(INT64_MIN)), "order");
    doc->setValueForKey(-32768, "status");
    doc->setValueForKey(0.1 + 0.2, "score");
    doc->setValueForKey(true, "flag");
    doc->setValueForKey(bytes, "payload");
    doc->setValueForKey(NSData{'{', '}'}, "settings");
    doc->setValueForKey("in memory only", "scratch");
    auto tag = insert(context_, "Tag");
    tag->setValueForKey("t", "name");
    doc->addObjectForKey(tag, "tags");
    auto page = insert(context_, "DocumentPage");
    auto image = insert(context_, "DocumentPageImage");
    image->setValueForKey(4.0 / 3.0, "aspectRatio");
    page->setObjectForKey(image, "image");
    page->setObjectForKey(doc, "document");
    save(context_);
    std::string uri = doc->objectID().URIRepresentation();

    reopen();
    auto loaded = std::dynamic_pointer_cast<TestDocument>(
        context_->existingObjectWithIDError(*coordinator_->managedObjectIDForURIRepresentation(uri)));
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->name(), std::string("Ünïcödé \0 name", 15));
    EXPECT_EQ(loaded->dateForKey("date"), preciseDate());
    EXPECT_EQ(loaded->integerForKey("order"), INT64_MIN);
    EXPECT_EQ(loaded->integerForKey("status"), -32768);
    EXPECT_EQ(loaded->doubleForKey("score"), 0.1 + 0.2);
    EXPECT_EQ(loaded->valueForKey("flag"), Value(true));
    EXPECT_EQ(loaded->dataForKey("payload"), bytes);
    EXPECT_EQ(loaded->dataForKey("settings"), (NSData{'{', '}'}));
    // scratch is transient, so it is never written and comes back null. updatedAt was never set
    // and has no default.
    EXPECT_TRUE(loaded->valueForKey("scratch").isNull());
    EXPECT_TRUE(loaded->valueForKey("updatedAt").isNull());
    auto tags = loaded->objectsForKey("tags");
    ASSERT_EQ(tags.size(), 1u);
    EXPECT_EQ(tags[0]->stringForKey("name"), "t");
    EXPECT_EQ(tags[0]->objectsForKey("documents").front(), loaded);  // one object per ID in a context
    auto pages = loaded->objectsForKey<TestPage>("pages");
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0]->objectForKey("image")->doubleForKey("aspectRatio"), 4.0 / 3.0);
    EXPECT_EQ(pages[0]->objectForKey("image")->objectForKey("page"), pages[0]);
}

TEST_F(StoreTest, DamagedOrForeignFilesAreReportedAndLeftAsTheyWere) {
    insertDocument(context_, "precious");
    save(context_);
    context_.reset();
    coordinator_.reset();
    // Context and coordinator are released first, so the bytes read here are the store as it was
    // closed.
    std::string original = fileBytes(storePath());

    struct Case {
        std::string name;
        std::string bytes;
        long code;
    };
    std::string truncated = original.substr(0, original.size() / 2);
    std::string header = original;
    // Keeps the first 100 bytes, the SQLite file header, and overwrites the 200 bytes after them.
    header.replace(100, 200, std::string(200, '\xAA'));
    std::vector<Case> cases = {
        {"garbage", std::string("this is not a database, just text\n") + std::string(5000, 'x'), NSFileReadCorruptFileError},
        {"truncated", truncated, NSFileReadCorruptFileError},
        {"scribbled", header, NSFileReadCorruptFileError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before the open.
        std::ofstream(storePath(), std::ios::binary | std::ios::trunc) << c.bytes;
        NSError error;
        EXPECT_FALSE(openCoordinator(nullptr, {}, &error));
        EXPECT_EQ(error.code(), c.code) << error.description();
        EXPECT_FALSE(error.localizedDescription().empty());
        // A failed open must neither repair nor recreate the file.
        EXPECT_EQ(fileBytes(storePath()), c.bytes);
    }

    // Somebody else's database.
    std::filesystem::remove(storePath());
    // The empty file must exist first because openRaw does not create one. rawExec then turns it
    // into a valid SQLite database whose only table is unrelated to the model.
    std::ofstream(storePath()).close();
    rawExec(storePath(), "CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine')");
    std::string foreign = fileBytes(storePath());
    NSError error;
    EXPECT_FALSE(openCoordinator(nullptr, {}, &error));
    EXPECT_EQ(error.code(), NSPersistentStoreIncompatibleSchemaError);
    EXPECT_EQ(fileBytes(storePath()), foreign);
}

TEST_F(StoreTest, OpenersRacingOnANewFileAllGetTheOneStore) {
    // As when two instances of the app start at once on an empty data root: one creates the schema,
    // the others wait for it and then use it.
    constexpr int kOpeners = 3;
    // Each round uses a new path, so every race starts on a file that does not yet exist.
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        const auto path = dir_.path() / ("race-" + std::to_string(round) + ".sqlite");
        std::vector<std::shared_ptr<NSPersistentStoreCoordinator>> coordinators;
        for (int i = 0; i < kOpeners; ++i) coordinators.push_back(std::make_shared<NSPersistentStoreCoordinator>(model_));
        std::vector<NSError> errors(kOpeners);
        std::vector<int> opened(kOpeners, 0);  // not vector<bool>: each thread writes its own element
        // The latch releases all openers together, making their opens overlap as much as possible.
        std::latch start(kOpeners);
        std::vector<std::thread> openers;
        for (int i = 0; i < kOpeners; ++i)
            openers.emplace_back([&, i] {
                start.arrive_and_wait();
                opened[i] = coordinators[i]->addPersistentStoreWithTypeConfigurationURLOptionsError(
                                NSSQLiteStoreType, "", path, {}, &errors[i]) != nullptr;
            });
        for (auto& opener : openers) opener.join();
        for (int i = 0; i < kOpeners; ++i) ASSERT_TRUE(opened[i]) << i << ": " << errors[i].description();
        // Equal identifiers show that one store was created and the other openers adopted it
        // rather than each making their own.
        for (int i = 1; i < kOpeners; ++i)
            EXPECT_EQ(coordinators[i]->persistentStores().front()->identifier(),
                      coordinators[0]->persistentStores().front()->identifier());

        // Writing through the first coordinator and reading through the last confirms they share
        // one file.
        auto writer = NSManagedObjectContext::create(NSMainQueueConcurrencyType);
        writer->setPersistentStoreCoordinator(coordinators[0]);
        insertDocument(writer, "shared");
        save(writer);
        auto reader = NSManagedObjectContext::create(NSMainQueueConcurrencyType);
        reader->setPersistentStoreCoordinator(coordinators[kOpeners - 1]);
        EXPECT_EQ(names(fetch(reader, "Document")), std::multiset<std::string>{"shared"});
    }
}

TEST_F(StoreTest, AnOlderStoreGainsNewColumnsOnlyWithTheMigrationOptions) {
    insertDocument(context_, "old");
    save(context_);
    context_.reset();
    coordinator_.reset();
    std::string before = fileBytes(storePath());

    auto newer = makeTestModel(2);

    NSError error;
    // Without the migration options, a newer model refuses the older store and leaves the file
    // unchanged.
    EXPECT_FALSE(openCoordinator(newer, {}, &error));
    EXPECT_EQ(error.code(), NSPersistentStoreIncompatibleVersionHashError);
    EXPECT_EQ(fileBytes(storePath()), before);

    // Both options are passed, so the store migrates automatically with an inferred mapping.
    Value::Dictionary options{{std::string(NSMigratePersistentStoresAutomaticallyOption), true},
                              {std::string(NSInferMappingModelAutomaticallyOption), true}};
    coordinator_ = openCoordinator(newer, options, &error);
    ASSERT_TRUE(coordinator_) << error.description();
    context_ = makeContext();
    auto old = fetchOne(context_, "Document", NSPredicate::predicateWithFormat("name = 'old'"));
    // The row saved under version 1 picks up the new column's default.
    EXPECT_EQ(old->stringForKey("color"), "blue");
    insert(context_, "Note")->setValueForKey("new", "text");
    save(context_);
    context_.reset();
    coordinator_.reset();

    // The older model may not open what the newer one wrote.
    before = fileBytes(storePath());
    // The options do not let an older model open a newer store.
    EXPECT_FALSE(openCoordinator(makeTestModel(), options, &error));
    EXPECT_EQ(error.code(), NSPersistentStoreIncompatibleVersionHashError);
    EXPECT_EQ(fileBytes(storePath()), before);

    // A model whose column changed type does not fit either.
    auto clashing = std::make_shared<NSManagedObjectModel>();
    clashing->setVersion(3);
    clashing->addEntity("Document").addAttribute("name", NSInteger64AttributeType);
    EXPECT_FALSE(openCoordinator(clashing, options, &error));
    EXPECT_EQ(error.code(), NSPersistentStoreIncompatibleVersionHashError);
    EXPECT_EQ(fileBytes(storePath()), before);
}

// A coordinator with no store added still accepts the context. Fetches fail, counts return
// NSNotFound and saves fail with a save error.
TEST_F(StoreTest, ACoordinatorWithoutAStoreReportsErrors) {
    auto lonely = NSManagedObjectContext::create(NSMainQueueConcurrencyType);
    lonely->setPersistentStoreCoordinator(std::make_shared<NSPersistentStoreCoordinator>(model_));
    NSError error;
    EXPECT_FALSE(lonely->executeFetchRequestError(NSFetchRequest("Document"), &error));
    EXPECT_EQ(lonely->countForFetchRequestError(NSFetchRequest("Document"), &error), NSNotFound);
    lonely->insertNewObjectForEntityForName("Document");
    EXPECT_FALSE(lonely->save(&error));
    EXPECT_EQ(error.code(), NSPersistentStoreSaveError);
}
