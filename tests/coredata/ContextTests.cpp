// Contexts: queues, will-save and did-save, merges between contexts, conflicts, fetches that see
// unsaved changes, refresh and rollback, and relationships kept in step with their inverses.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

#include "Dispatch/NSOperation.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "StoreFixture.h"

namespace {

// A fixed base plus `seconds`, so equal arguments give equal dates that can be compared exactly.
NSDate at(int seconds) { return NSDateHelpers::dateWithTimeIntervalSince1970(1700000000 + seconds); }

// Observer tokens are removed in TearDown, before the store goes, because the blocks capture the
// test's locals by reference.
class ContextTest : public StoreTest {
protected:
    void TearDown() override {
        for (auto& token : tokens_) NSNotificationCenter::defaultCenter().removeObserver(token);
        StoreTest::TearDown();
    }
    // The observer fires only for notifications sent by `sender`, and `queue` defaults to none.
    void observe(std::string_view name, const std::shared_ptr<NSManagedObjectContext>& sender,
                 std::function<void(const NSNotification&)> block, std::shared_ptr<NSOperationQueue> queue = nullptr) {
        tokens_.push_back(NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
            std::string(name), sender.get(), std::move(queue), std::move(block)));
    }
    std::vector<NSObserverToken> tokens_;
};

}  // namespace

TEST_F(ContextTest, PrivateContextsRunOnTheirOwnQueue) {
    auto background = makeContext(NSPrivateQueueConcurrencyType);
    // context_ is bound to the main queue, while a private-queue context gets a queue of its own.
    EXPECT_EQ(context_->queue(), dispatch_get_main_queue());
    EXPECT_NE(background->queue(), dispatch_get_main_queue());
    std::atomic<bool> onMain{true};
    // performBlockAndWait runs the block off the main thread yet returns only after it finishes,
    // so the save is done when the fetch below runs.
    background->performBlockAndWait([&] {
        onMain = isMainThread();
        insertDocument(background, "from the background");
        NSError error;
        EXPECT_TRUE(background->save(&error));
    });
    EXPECT_FALSE(onMain);
    std::atomic<int> ran{0};
    // The waiting block is queued behind the async one, so once it returns both blocks have run
    // and ran is 2.
    background->performBlock([&] { ++ran; });
    background->performBlockAndWait([&] { background->performBlockAndWait([&] { ++ran; }); });  // nested: runs at once
    EXPECT_EQ(ran, 2);
    // The background save reached the store, so the main context's fetch finds the one document.
    EXPECT_EQ(fetch(context_, "Document").size(), 1u);
}

TEST_F(ContextTest, WillSaveObserversStampChangesThatJoinTheSave) {
    // A page tied to doc and an unrelated document are both saved first, so the next save holds
    // only the page's change.
    auto doc = insertDocument(context_, "doc");
    auto page = insert(context_, "DocumentPage");
    page->setObjectForKey(doc, "document");
    save(context_);
    auto other = insertDocument(context_, "untouched");
    save(context_);

    int calls = 0;
    // The will-save block stamps updated Documents and, through an updated page, that page's
    // document. The document was unchanged until then, yet the same save writes it.
    observe(NSManagedObjectContextWillSaveNotification, context_, [&](const NSNotification& n) {
        ++calls;
        auto saving = *n.objectAs<std::shared_ptr<NSManagedObjectContext>>();
        for (const auto& o : saving->updatedObjects()) {
            if (o->entity().name() == "Document") o->setValueForKey(at(5), "updatedAt");
            if (o->entity().name() == "DocumentPage")
                o->objectForKey("document")->setValueForKey(at(5), "updatedAt");  // joins the save
        }
    });
    page->setValueForKey(3, "order");
    // Before the save, only the page has changes.
    EXPECT_FALSE(doc->hasChanges());
    save(context_);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(context_->hasChanges());
    // Only doc got the stamp, and a fresh context reads it back with its name intact.
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Document WHERE updatedAt IS NOT NULL"), 1);
    auto fresh = fetchOne(makeContext(), "Document", NSPredicate::predicateWithFormat("updatedAt != nil"));
    EXPECT_EQ(fresh->dateForKey("updatedAt"), at(5));
    EXPECT_EQ(fresh->stringForKey("name"), "doc");
    EXPECT_TRUE(other->valueForKey("updatedAt").isNull());  // not part of that save
    // With nothing to save, no will-save notification is sent, so calls stays at 1.
    save(context_);  // nothing to save: no notification
    EXPECT_EQ(calls, 1);
}

TEST_F(ContextTest, ASaveReachesAnotherContextOnlyWhenItsQueueRuns) {
    auto kept = insertDocument(context_, "A");
    auto doomed = insertDocument(context_, "D");
    save(context_);

    std::vector<std::string> changes;
    // Records each object the main context reports as changed, written as "key name", in the order
    // of the key loop.
    observe(NSManagedObjectContextObjectsDidChangeNotification, context_, [&](const NSNotification& n) {
        for (const char* key : {"inserted", "updated", "deleted", "refreshed"})
            for (const auto& o : *n.userInfoValue<NSManagedObjectSet>(key))
                changes.push_back(std::string(key) + " " + o->stringForKey("name"));
    });
    NSManagedObjectIDSet savedInserted, savedUpdated, savedDeleted;
    auto background = makeContext(NSPrivateQueueConcurrencyType);
    // The background's did-save is delivered on the main queue. There the block records the saved
    // ID sets and merges the changes into context_.
    observe(NSManagedObjectContextDidSaveNotification, background,
            [&](const NSNotification& n) {
                savedInserted = *n.userInfoValue<NSManagedObjectIDSet>(std::string(NSInsertedObjectIDsKey));
                savedUpdated = *n.userInfoValue<NSManagedObjectIDSet>(std::string(NSUpdatedObjectIDsKey));
                savedDeleted = *n.userInfoValue<NSManagedObjectIDSet>(std::string(NSDeletedObjectIDsKey));
                context_->mergeChangesFromContextDidSaveNotification(n);
            },
            NSOperationQueue::mainQueue());

    NSManagedObjectID keptID = kept->objectID(), doomedID = doomed->objectID();
    NSManagedObjectID newID;
    background->performBlockAndWait([&] {
        background->existingObjectWithIDError(keptID)->setValueForKey("B", "name");
        background->deleteObject(background->existingObjectWithIDError(doomedID));
        auto added = insertDocument(background, "C");
        NSError error;
        ASSERT_TRUE(background->save(&error)) << error.description();
        newID = added->objectID();
    });
    // The merge waits for the main queue, which the test has not run yet, so the main context
    // still shows the old state.
    EXPECT_EQ(kept->name(), "A");  // the main queue has not run yet
    EXPECT_TRUE(doomed->managedObjectContext());

    // Runs the main loop for up to 5 until the merge has arrived and the rename shows.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !savedUpdated.empty() && kept->name() == "B"; }, 5));
    EXPECT_EQ(savedInserted, NSManagedObjectIDSet{newID});
    EXPECT_EQ(savedUpdated, NSManagedObjectIDSet{keptID});
    EXPECT_EQ(savedDeleted, NSManagedObjectIDSet{doomedID});
    EXPECT_FALSE(doomed->managedObjectContext());
    // The merged rename is reported as refreshed, not updated, and the deleted object has left its
    // context.
    EXPECT_EQ(changes, (std::vector<std::string>{"inserted C", "deleted D", "refreshed B"}));
    EXPECT_FALSE(context_->hasChanges());
}

TEST_F(ContextTest, AConflictingSaveFailsAndKeepsItsChanges) {
    auto doc = insertDocument(context_, "original");
    save(context_);
    EXPECT_EQ(doc->integerForKey("order"), 0);

    auto background = makeContext(NSPrivateQueueConcurrencyType);
    NSManagedObjectID id = doc->objectID();
    background->performBlockAndWait([&] {
        background->existingObjectWithIDError(id)->setValueForKey("renamed elsewhere", "name");
        NSError error;
        EXPECT_TRUE(background->save(&error));
    });

    // The background save changed the row after doc was loaded, so this save fails with a merge
    // error that lists doc's URI as a conflict.
    doc->setValueForKey(5, "status");
    NSError error;
    EXPECT_FALSE(context_->save(&error));
    EXPECT_EQ(error.code(), NSManagedObjectMergeError);
    ASSERT_EQ(error.userInfo().count(std::string(NSPersistentStoreSaveConflictsErrorKey)), 1u);
    EXPECT_EQ(error.userInfo().at(std::string(NSPersistentStoreSaveConflictsErrorKey)).asArray().front(),
              Value(id.URIRepresentation()));
    // The failed save keeps the local change, and the store keeps the other save's name with no
    // status.
    EXPECT_TRUE(doc->hasChanges());
    EXPECT_EQ(doc->integerForKey("status"), 5);
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Document WHERE name = 'renamed elsewhere' AND status IS NULL"), 1);

    // Taking the other save in keeps this context's change on top of it.
    context_->refreshObjectMergeChanges(doc, true);
    EXPECT_EQ(doc->name(), "renamed elsewhere");
    EXPECT_EQ(doc->integerForKey("status"), 5);
    save(context_);
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Document WHERE name = 'renamed elsewhere' AND status = 5"), 1);

    // Deleting what another context changed meanwhile conflicts too.
    background->performBlockAndWait([&] {
        auto theirs = background->existingObjectWithIDError(id);
        // Refreshing with false first drops the background's stale copy, so its own save does not
        // conflict.
        background->refreshObjectMergeChanges(theirs, false);
        theirs->setValueForKey(6, "status");
        NSError e;
        EXPECT_TRUE(background->save(&e));
    });
    context_->deleteObject(doc);
    EXPECT_FALSE(context_->save(&error));
    EXPECT_EQ(error.code(), NSManagedObjectMergeError);
    // The delete conflicts just as the update did, and the row stays in the store.
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM Document"), 1);
}

TEST_F(ContextTest, FetchesSeeUnsavedChangesOfTheirContext) {
    for (const char* name : {"Able", "Alpha", "Apex", "Beta"}) insertDocument(context_, name);
    save(context_);
    auto byName = fetch(context_, "Document", NSPredicate::predicateWithFormat("name BEGINSWITH 'A'"));
    ASSERT_EQ(byName.size(), 3u);
    context_->deleteObject(byName[0]);                                 // Able
    byName[1]->setValueForKey("Omega", "name");                         // Alpha leaves
    fetchOne(context_, "Document", NSPredicate::predicateWithFormat("name = 'Beta'"))->setValueForKey("Aardvark", "name");
    insertDocument(context_, "Azure");
    insertDocument(context_, "Zulu");

    NSFetchRequest request("Document");
    request.setPredicate(NSPredicate::predicateWithFormat("name BEGINSWITH 'A'"));
    request.setSortDescriptors({NSSortDescriptor("name", true)});
    auto names = [](const NSManagedObjectSet& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(o->stringForKey("name"));
        return out;
    };
    // Pending changes count here. Able (deleted) and Alpha (renamed) drop out, while Beta renamed
    // to Aardvark and the new Azure join, giving Aardvark, Apex, Azure sorted by name.
    EXPECT_EQ(names(*context_->executeFetchRequestError(request)), (std::vector<std::string>{"Aardvark", "Apex", "Azure"}));
    EXPECT_EQ(context_->countForFetchRequestError(request), 3u);
    request.setFetchOffset(1);
    request.setFetchLimit(1);
    // Offset 1 and limit 1 over that same list leave only Apex.
    EXPECT_EQ(names(*context_->executeFetchRequestError(request)), (std::vector<std::string>{"Apex"}));
    request.setFetchOffset(0);
    request.setFetchLimit(0);
    request.setIncludesPendingChanges(false);
    // Without pending changes, the match and the order come from the saved rows: Able, Alpha,
    // Apex. The objects still read their unsaved values, so Alpha shows as Omega and the deleted
    // Able is still listed.
    EXPECT_EQ(names(*context_->executeFetchRequestError(request)), (std::vector<std::string>{"Able", "Omega", "Apex"}));
    // A fresh context sees only what was saved: the four original rows.
    EXPECT_EQ(makeContext()->countForFetchRequestError(NSFetchRequest("Document")), 4u);
}

TEST_F(ContextTest, BatchedFetchesHandOutFaultsThatLoadTheirBatchTogether) {
    // Orders run from 19 down to 0, so ascending by order puts d119 first, and index 9 holds order
    // 9, which is d110.
    for (int i = 0; i < 20; ++i) insertDocument(context_, "d" + std::to_string(100 + i))->setValueForKey(19 - i, "order");
    save(context_);
    auto names = [](const NSManagedObjectSet& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(o->stringForKey("name"));
        return out;
    };
    auto faults = [](const NSManagedObjectSet& objects) {
        std::string out;
        for (const auto& o : objects) out += o->isFault() ? 'f' : '-';
        return out;
    };
    NSFetchRequest request("Document");
    request.setSortDescriptors({NSSortDescriptor("order", true)});
    auto whole = names(*makeContext()->executeFetchRequestError(request));

    // Batch size 8 splits the 20 results into 0–7, 8–15 and 16–19. Reading index 9 loads only the
    // middle batch, as the fault string shows.
    request.setFetchBatchSize(8);
    auto reader = makeContext();
    auto objects = *reader->executeFetchRequestError(request);
    ASSERT_EQ(objects.size(), 20u);
    EXPECT_EQ(faults(objects), std::string(20, 'f'));
    EXPECT_EQ(objects[9]->stringForKey("name"), "d110");
    EXPECT_EQ(faults(objects), "ffffffff--------ffff");

    // Another context deletes one of a batch and renames one of a loaded batch.
    auto writer = makeContext();
    writer->deleteObject(writer->existingObjectWithIDError(objects[2]->objectID()));
    writer->existingObjectWithIDError(objects[9]->objectID())->setValueForKey("renamed", "name");
    save(writer);
    EXPECT_EQ(objects[0]->stringForKey("name"), "d119");
    // Reading index 0 loads the first batch, including the row the writer deleted. That object
    // stops being a fault but can no longer be found by ID.
    EXPECT_EQ(faults(objects), "----------------ffff");
    NSError error;
    EXPECT_FALSE(reader->existingObjectWithIDError(objects[2]->objectID(), &error));
    EXPECT_EQ(error.code(), NSManagedObjectReferentialIntegrityError);
    // A later fetch gives loaded objects what was saved meanwhile, as a whole fetch does.
    auto again = *reader->executeFetchRequestError(request);
    EXPECT_EQ(again[8], objects[9]);
    EXPECT_EQ(objects[9]->stringForKey("name"), "renamed");
    // whole, taken before any change, is edited the same way: drop index 2, then rename the new
    // index 8.
    whole.erase(whole.begin() + 2);
    whole[8] = "renamed";
    EXPECT_EQ(names(again), whole);

    // A fault whose context has gone reads as empty.
    auto gone = makeContext();
    auto last = gone->executeFetchRequestError(request)->back();
    ASSERT_TRUE(last->isFault());
    gone.reset();
    EXPECT_TRUE(last->valueForKey("name").isNull());
    EXPECT_TRUE(last->objectsForKey("pages").empty());
}

// Values put into an integer column from outside read as none. The file's sort, a batched one and
// the in-memory sort of a fetch that merges unsaved changes all put them where none goes (first
// ascending, last descending), ties in row order.
TEST_F(ContextTest, AnIntegerKeyHoldingNoIntegerSortsAsNoneInTheFileAndInMemory) {
    // Each row is saved with order 0 and then overwritten in the file with raw SQL, as a blob, 1,
    // text, -1, NULL and 0.5.
    const std::vector<std::pair<std::string, std::string>> stored = {
        {"blob", "X'01'"}, {"one", "1"}, {"text", "'abc'"}, {"minus", "-1"}, {"null", "NULL"}, {"real", "0.5"}};
    for (const auto& [name, value] : stored) insertDocument(context_, name)->setValueForKey(0, "order");
    save(context_);
    for (const auto& [name, value] : stored)
        rawExec(storePath(), "UPDATE Document SET \"order\" = " + value + " WHERE name = '" + name + "'");
    // Reopening makes the new contexts read the rewritten values from the file.
    reopen();

    auto names = [](const NSManagedObjectSet& objects) {
        std::vector<std::string> out;
        for (const auto& o : objects) out.push_back(o->stringForKey("name"));
        return out;
    };
    // Only 1 and -1 read as integers. The blob, text, NULL and 0.5 all read as none and keep row
    // order, so ascending gives blob, text, null, real, then minus, one.
    const std::vector<std::string> ascending = {"blob", "text", "null", "real", "minus", "one"};
    const std::vector<std::string> descending = {"one", "minus", "blob", "text", "null", "real"};
    for (const bool up : {true, false}) {
        SCOPED_TRACE(up ? "ascending" : "descending");
        NSFetchRequest request("Document");
        request.setSortDescriptors({NSSortDescriptor("order", up)});
        // Each pass uses a new reader, so the unsaved rename from the first pass does not reach
        // the second.
        auto reader = makeContext();
        EXPECT_EQ(names(*reader->executeFetchRequestError(request)), up ? ascending : descending) << "from the file";
        request.setFetchBatchSize(2);
        EXPECT_EQ(names(*makeContext()->executeFetchRequestError(request)), up ? ascending : descending) << "in batches";
        // An unsaved change makes the fetch sort every object in memory.
        fetchOne(reader, "Document", NSPredicate::predicateWithFormat("name = 'one'"))->setValueForKey("1", "name");
        request.setFetchBatchSize(0);
        auto merged = names(*reader->executeFetchRequestError(request));
        // The renamed object reads "1", so it is mapped back to "one" before comparing.
        std::replace(merged.begin(), merged.end(), std::string("1"), std::string("one"));
        EXPECT_EQ(merged, up ? ascending : descending) << "in memory";
    }
}

TEST_F(ContextTest, RollbackAndRefreshDiscardChanges) {
    auto doc = insertDocument(context_, "saved");
    save(context_);
    auto added = insertDocument(context_, "added");
    doc->setName("changed");
    auto gone = insertDocument(context_, "gone");
    // Rollback undoes all three changes: the name reverts and both inserts leave the context.
    context_->rollback();
    EXPECT_FALSE(context_->hasChanges());
    EXPECT_EQ(doc->name(), "saved");
    EXPECT_FALSE(added->managedObjectContext());
    EXPECT_EQ(fetch(context_, "Document").size(), 1u);

    doc->setName("changed again");
    doc->setValueForKey("cache", "scratch");
    // Refreshing with false turns doc back into a fault and drops its unsaved name and its scratch
    // value. The next read loads the saved row.
    context_->refreshObjectMergeChanges(doc, false);
    EXPECT_TRUE(doc->isFault());
    EXPECT_FALSE(doc->hasChanges());
    EXPECT_EQ(doc->name(), "saved");  // loaded again on use
    EXPECT_FALSE(doc->isFault());
    EXPECT_TRUE(doc->valueForKey("scratch").isNull());

    context_->deleteObject(doc);
    // Rolling back a delete brings the object back.
    context_->rollback();
    EXPECT_FALSE(doc->isDeleted());
    EXPECT_EQ(fetch(context_, "Document").size(), 1u);
}

TEST_F(ContextTest, RelationshipsKeepTheirInversesInStep) {
    auto first = insertDocument(context_, "first");
    auto second = insertDocument(context_, "second");
    auto page = insert(context_, "DocumentPage");
    // Setting the to-one side fills the inverse to-many set at once, before any save.
    page->setObjectForKey(first, "document");
    EXPECT_EQ(first->objectsForKey("pages"), NSManagedObjectSet{page});
    save(context_);

    // A page has only one document, so adding it to second's pages removes it from first's.
    second->addObjectForKey(page, "pages");  // moves it
    EXPECT_EQ(page->objectForKey("document"), second);
    EXPECT_EQ(first->countForKey("pages"), 0u);

    auto image = insert(context_, "DocumentPageImage");
    auto otherPage = insert(context_, "DocumentPage");
    page->setObjectForKey(image, "image");
    // The image is one-to-one with a page, so giving it to otherPage clears it from page.
    otherPage->setObjectForKey(image, "image");  // one-to-one: the first page loses it
    EXPECT_FALSE(page->objectForKey("image"));
    EXPECT_EQ(image->objectForKey("page"), otherPage);

    auto tag = insert(context_, "Tag");
    first->addObjectForKey(tag, "tags");
    second->addObjectsForKey({tag}, "tags");
    EXPECT_EQ(tag->countForKey("documents"), 2u);
    // Setting first's tags to empty also removes first from the tag's documents, leaving only
    // second.
    first->setObjectsForKey({}, "tags");
    EXPECT_EQ(tag->objectsForKey<TestDocument>("documents"), std::vector<std::shared_ptr<TestDocument>>{second});
    save(context_);

    auto fresh = makeContext();
    auto freshSecond = fetchOne(fresh, "Document", NSPredicate::predicateWithFormat("name = 'second'"));
    EXPECT_EQ(freshSecond->countForKey("pages"), 1u);
    EXPECT_EQ(freshSecond->countForKey("tags"), 1u);
    EXPECT_EQ(fetchOne(fresh, "Document", NSPredicate::predicateWithFormat("name = 'first'"))->countForKey("tags"), 0u);
    // The fresh context reads the same links from the store, and only otherPage holds the image.
    EXPECT_EQ(rawCount(storePath(), "SELECT COUNT(*) FROM DocumentPage WHERE image IS NOT NULL"), 1);

    auto foreign = insertDocument(fresh, "elsewhere");
    // Relating objects from two contexts throws, and so does putting text into the integer order
    // key.
    EXPECT_THROW(page->setObjectForKey(foreign, "document"), NSException);
    EXPECT_THROW(page->setValueForKey("text", "order"), NSException);
}
