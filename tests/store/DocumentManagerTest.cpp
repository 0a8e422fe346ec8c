// The document manager: merging, deleting, time stamps, private contexts, conflicts, a broken store
// file, and the lists' search predicates.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <fstream>

#include "Foundation/NSFileManager.h"
#include "Foundation/NSNotificationCenter.h"
#include "StoreTestSupport.h"
#include "store/NSFetchedResultsController+Factory.h"
#include "store/Tag.h"

namespace folivo::test {
namespace {

using Manager = DocumentStoreTest;

// Counts "DocumentSavedNotification" from any queue while it lives.
class SavedDocuments {
public:
    // Observes with no object and no queue filter, so posts from any thread arrive. The mutex
    // guards ids_ because the block may run off the test's thread. Only posts whose object is an
    // NSManagedObjectID are recorded.
    SavedDocuments() {
        token_ = NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
            std::string(DocumentSavedNotification), nullptr, nullptr, [this](const NSNotification& n) {
                std::lock_guard lock(mutex_);
                if (auto id = n.objectAs<NSManagedObjectID>()) ids_.push_back(*id);
            });
    }
    // The observer is removed in the destructor because its block captures this.
    ~SavedDocuments() { NSNotificationCenter::defaultCenter().removeObserver(token_); }
    // Returns a copy taken under the lock, so it can be read while posts keep arriving.
    std::vector<NSManagedObjectID> ids() {
        std::lock_guard lock(mutex_);
        return ids_;
    }

private:
    NSObserverToken token_;
    std::mutex mutex_;
    std::vector<NSManagedObjectID> ids_;
};

// Merging A, B and C keeps A as the target. B's pages, then C's, follow A's, and all are
// renumbered 0 to 5. A gets updatedAt of now and keeps its name. B and C and their folders are
// deleted, and one DocumentSavedNotification is posted, for A.
TEST_F(Manager, MergeAppendsPagesInOrderAndDeletesTheOthers) {
    auto a = makeDocument(mainContext(), "A", {11, 12});
    auto b = makeDocument(mainContext(), "B", {21, 22, 23});
    auto c = makeDocument(mainContext(), "C", {31});
    ASSERT_TRUE(manager().save());
    const auto bDirectory = b->directory(), cDirectory = c->directory();
    ASSERT_TRUE(std::filesystem::exists(bDirectory));
    // Draining first means anything the save left on the main queue has run before the observer
    // below starts counting.
    RunLoop::main().runUntilIdle();

    setNow("2015-03-04T10:00:00Z");
    SavedDocuments saved;
    manager().mergeDocumentsWithIDs({a->objectID(), b->objectID(), c->objectID()});
    ASSERT_EQ(saved.ids().size(), 1u);
    EXPECT_EQ(saved.ids().front(), a->objectID());
    // The source folders are already gone when the merge call returns, before the run loop runs
    // again.
    EXPECT_FALSE(std::filesystem::exists(bDirectory));
    EXPECT_FALSE(std::filesystem::exists(cDirectory));

    // The main context's view of A is checked only after the run loop has run.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(pageWidths(a), (std::vector<int>{11, 12, 21, 22, 23, 31}));
    int64_t expectedOrder = 0;
    for (const auto& page : a->sortedPages()) EXPECT_EQ(page->order(), expectedOrder++);
    EXPECT_EQ(a->updatedAt(), now());
    EXPECT_EQ(a->name(), "A");
    EXPECT_EQ(manager().documentCount(), 1u);
}

// Four degenerate merges must change nothing: one whose target was already deleted, the same ID
// twice, a single ID, and an empty list. None of them may delete B or its picture.
TEST_F(Manager, MergeWithoutItsTargetOrOfADocumentWithItselfDeletesNothing) {
    auto gone = makeDocument(mainContext(), "Gone", {10});
    auto b = makeDocument(mainContext(), "B", {21, 22});
    ASSERT_TRUE(manager().save());
    const auto goneID = gone->objectID();
    manager().deleteDocumentsWithIDs({goneID});
    RunLoop::main().runUntilIdle();
    ASSERT_EQ(manager().documentCount(), 1u);

    // goneID names a deleted document, so this merge has no target and must not delete B as a
    // source.
    manager().mergeDocumentsWithIDs({goneID, b->objectID()});
    // Merging B with itself must not delete B as its own source.
    manager().mergeDocumentsWithIDs({b->objectID(), b->objectID()});
    manager().mergeDocumentsWithIDs({b->objectID()});
    manager().mergeDocumentsWithIDs({});
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(manager().documentCount(), 1u);
    EXPECT_EQ(pageWidths(b), (std::vector<int>{21, 22}));
    EXPECT_TRUE(std::filesystem::exists(b->sortedPages().front()->image()->filename()));
}

// A page whose file was cut short cannot be copied into the target: merging would store an empty
// page and delete the source with its file. The merge stops with nothing changed and says why.
TEST_F(Manager, AMergeMeetingAPageItCannotReadChangesNothing) {
    auto a = makeDocument(mainContext(), "A", {11});
    auto b = makeDocument(mainContext(), "B", {21});
    auto c = makeDocument(mainContext(), "C", {31, 32});
    ASSERT_TRUE(manager().save());
    const auto damaged = c->sortedPages()[1]->image()->filename();
    const auto size = std::filesystem::file_size(damaged);
    // Halving the file of C's second page leaves it in place but unreadable.
    std::filesystem::resize_file(damaged, size / 2);
    RunLoop::main().runUntilIdle();

    auto failure = manager().mergeDocumentsWithIDs({a->objectID(), b->objectID(), c->objectID()});
    ASSERT_TRUE(failure);
    // The message names the source by name and the page by its place counted from 1, so C's second
    // page is "Page 2".
    EXPECT_EQ(failure->localizedDescription(), "Page 2 of 'C' cannot be read. Nothing was merged.");
    RunLoop::main().runUntilIdle();
    // The merge is all or nothing. B, whose page could be read, is not merged either.
    EXPECT_EQ(manager().documentCount(), 3u) << "B, merged before C, is kept too";
    EXPECT_EQ(pageWidths(a), std::vector<int>{11});
    EXPECT_EQ(pageWidths(b), std::vector<int>{21});
    EXPECT_EQ(c->pages().size(), 2u);
    EXPECT_EQ(std::filesystem::file_size(damaged), size / 2) << "the damaged file is left for the user";
    for (const auto& document : {b, c})
        for (const auto& page : document->pages()) EXPECT_TRUE(std::filesystem::exists(page->image()->filename()));
    // Counts every page picture under the documents folder. A, B and C's two pages make 4, and any
    // copy written during the merge would raise the count.
    size_t pageFiles = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(documentsDirectory() / "documents"))
        pageFiles += entry.path().string().ends_with("-page.jpg");
    EXPECT_EQ(pageFiles, 4u) << "no copy of a page was written";
}

// Orders come from the store as data. The target's own pages stay first, in their stored order,
// and a page that cannot be read is named by its place.
TEST_F(Manager, AMergeTakesStoredOrdersAsTheyCome) {
    auto a = makeDocument(mainContext(), "A", {11, 12});
    auto b = makeDocument(mainContext(), "B", {21, 22});
    auto c = makeDocument(mainContext(), "C", {31, 32});
    // Writes raw orders onto the pages in their current sorted order, so the store can hold
    // extreme, unsorted orders.
    const auto setOrders = [](const std::shared_ptr<Document>& document, std::vector<int64_t> orders) {
        const auto pages = document->sortedPages();
        for (size_t i = 0; i < pages.size(); ++i) pages[i]->setOrder(orders[i]);
    };
    // Extreme values check that the merge sorts by stored order and renumbers from 0 instead of
    // adding to these values.
    setOrders(a, {-5, INT64_MAX});
    // B's stored orders put page 22 (INT64_MIN) before page 21 (INT64_MAX), so B's pages arrive as
    // 22, 21.
    setOrders(b, {INT64_MAX, INT64_MIN});
    setOrders(c, {INT64_MIN, INT64_MAX});
    ASSERT_TRUE(manager().save());
    const auto damaged = c->sortedPages()[1]->image()->filename();
    // Damages C's second page by stored order, the one with INT64_MAX, so the merge with C fails.
    std::filesystem::resize_file(damaged, std::filesystem::file_size(damaged) / 2);
    RunLoop::main().runUntilIdle();

    // This merge fails and leaves A as it was, so the merge with B below starts from A's two
    // pages.
    auto failure = manager().mergeDocumentsWithIDs({a->objectID(), c->objectID()});
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->localizedDescription(), "Page 2 of 'C' cannot be read. Nothing was merged.");

    EXPECT_FALSE(manager().mergeDocumentsWithIDs({a->objectID(), b->objectID()}));
    RunLoop::main().runUntilIdle();
    // A's own pages stay first in stored order (-5, then INT64_MAX), followed by B's as 22, 21.
    // All four are renumbered 0 to 3.
    EXPECT_EQ(pageWidths(a), (std::vector<int>{11, 12, 22, 21}));
    std::vector<int64_t> orders;
    for (const auto& page : a->sortedPages()) orders.push_back(page->order());
    EXPECT_EQ(orders, (std::vector<int64_t>{0, 1, 2, 3}));
}

// A refused save deletes nothing, and the caller hears why.
TEST_F(Manager, AMergeOrDeletionWhoseSaveIsRefusedChangesNothing) {
    auto a = makeDocument(mainContext(), "A", {11});
    auto b = makeDocument(mainContext(), "B", {21});
    ASSERT_TRUE(manager().save());
    RunLoop::main().runUntilIdle();
    // The store refuses the operation's save as it is about to be written.
    std::atomic<int> refused = 0;
    // The observer throws during will-save for any context other than the main one, so the
    // operation's own save fails.
    auto token = NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
        std::string(NSManagedObjectContextWillSaveNotification), nullptr, nullptr, [&](const NSNotification& n) {
            auto saving = n.objectAs<std::shared_ptr<NSManagedObjectContext>>();
            // Main-context saves pass through, so only the operation's other context is refused.
            if (!saving || *saving == mainContext()) return;
            ++refused;
            throw NSException("StoreRefusal", "database is locked");
        });
    const auto bID = b->objectID();
    for (const bool merge : {true, false}) {
        SCOPED_TRACE(merge ? "merge" : "delete");
        refused = 0;
        auto failure = merge ? manager().mergeDocumentsWithIDs({a->objectID(), bID}) : manager().deleteDocumentsWithIDs({bID});
        // One refused save per operation shows it saved once and made no retry or partial save.
        EXPECT_EQ(refused, 1);
        ASSERT_TRUE(failure);
        // The failure carries the exception's reason as its localized description.
        EXPECT_EQ(failure->localizedDescription(), "database is locked");
        RunLoop::main().runUntilIdle();
        EXPECT_EQ(manager().documentCount(), 2u);
        EXPECT_EQ(pageWidths(a), std::vector<int>{11});
        // B's picture still exists after each refusal, so no file is removed when the save fails.
        EXPECT_TRUE(std::filesystem::exists(b->sortedPages().front()->image()->filename()));
    }
    NSNotificationCenter::defaultCenter().removeObserver(token);
    // The merge and the deletion each log their own message.
    EXPECT_TRUE(logged("Error while saving after merge"));
    EXPECT_TRUE(logged("Error while saving after delete"));
}

// The save stamps the changed image, its page and its document with now. The page left untouched
// keeps its earlier time.
TEST_F(Manager, OneSaveStampsImagePageAndDocumentWithOneTime) {
    auto document = makeDocument(mainContext(), "Stamped", {10, 11});
    ASSERT_TRUE(manager().save());
    auto untouched = document->sortedPages()[1];
    const auto before = untouched->updatedAt();

    setNow("2015-03-05T12:00:00Z");
    auto page = document->sortedPages().front();
    page->image()->setImage(picture(40));
    ASSERT_TRUE(manager().save());
    EXPECT_EQ(page->image()->updatedAt(), now());
    EXPECT_EQ(page->updatedAt(), now());
    EXPECT_EQ(document->updatedAt(), now());
    EXPECT_EQ(untouched->updatedAt(), before);

    // A silent context changes the ratio and no time stamp.
    const NSDate stamped = now();
    setNow("2015-03-06T12:00:00Z");
    // A silent context saves the ratio change without stamping anything. Image, page and document
    // keep the earlier time although now has moved on.
    auto silent = manager().silentChangeManagedObjectContext();
    const auto imageID = page->image()->objectID();
    silent->performBlockAndWait([&] {
        // The image is loaded into the silent context by its ID, so the change is made and saved
        // there.
        auto image = DocumentPageImage::instanceWithObjectIDInManagedObjectContext(imageID, silent);
        ASSERT_TRUE(image);
        image->setAspectRatio(3.5);
        ASSERT_TRUE(silent->save());
        EXPECT_EQ(image->updatedAt(), stamped);
        EXPECT_EQ(image->page()->updatedAt(), stamped);
        EXPECT_EQ(image->page()->document()->updatedAt(), stamped);
    });
}

// A private context's save shows up in the main context only when the main run loop runs.
TEST_F(Manager, PrivateSaveReachesTheMainContextWhenTheMainQueueRuns) {
    auto document = makeDocument(mainContext(), "Before", {10});
    ASSERT_TRUE(manager().save());
    RunLoop::main().runUntilIdle();

    auto background = manager().privateManagedObjectContext();
    const auto id = document->objectID();
    // dispatch_sync onto a global queue runs the save off the main thread, and it has finished
    // when dispatch_sync returns.
    dispatch_sync(dispatch_get_global_queue(DispatchQueuePriority::High), [&] {
        background->performBlockAndWait([&] {
            auto mine = Document::instanceWithObjectIDInManagedObjectContext(id, background);
            mine->setName("After");
            mine->addPageWithImage(picture(12));
            ASSERT_TRUE(background->save());
        });
    });
    // Right after the background save, the main context still shows the old name and one page.
    EXPECT_EQ(document->name(), "Before");
    EXPECT_EQ(document->pages().size(), 1u);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(document->name(), "After");
    EXPECT_EQ(pageWidths(document), (std::vector<int>{10, 12}));
}

// A background save renames the document first. The main context then saves its own rename and a
// page deletion, and that save must fail, keep its changes, and keep the deleted page's picture.
TEST_F(Manager, ConflictingSaveFailsAndKeepsItsChanges) {
    auto document = makeDocument(mainContext(), "Original", {10});
    ASSERT_TRUE(manager().save());
    RunLoop::main().runUntilIdle();

    auto background = manager().privateManagedObjectContext();
    const auto id = document->objectID();
    background->performBlockAndWait([&] {
        Document::instanceWithObjectIDInManagedObjectContext(id, background)->setName("Theirs");
        ASSERT_TRUE(background->save());
    });
    document->setName("Mine");
    const auto file = document->sortedPages().front()->image()->filename();
    mainContext()->deleteObject(document->sortedPages().front());
    // The background save leaves the main context's copy of the document out of date, and the
    // conflict fails this save.
    EXPECT_FALSE(manager().save());
    EXPECT_TRUE(logged("Error while saving doc:"));
    EXPECT_TRUE(mainContext()->hasChanges());
    EXPECT_EQ(document->name(), "Mine");
    EXPECT_TRUE(std::filesystem::exists(file)) << "the page of the failed save keeps its picture";
}

// Garbage at the store's path must be reported but never replaced or deleted. The coordinator gets
// no store, the error is kept and logged, and documentCount returns NSNotFound.
TEST_F(Manager, CorruptStoreFileIsReportedAndLeftAlone) {
    const auto path = documentsDirectory() / "Archive.sqlite";
    const std::string garbage(4096, 'x');
    std::ofstream(path, std::ios::binary) << garbage;

    auto coordinator = manager().persistentStoreCoordinator();
    ASSERT_TRUE(coordinator);
    EXPECT_TRUE(coordinator->persistentStores().empty());
    EXPECT_TRUE(manager().persistentStoreError());
    EXPECT_TRUE(logged("Error while creating persistent store:"));
    EXPECT_EQ(manager().documentCount(), NSNotFound);

    int status = 0;
    // The termination handler is replaced to capture the exit status instead of ending the test
    // process. A status of -1 shows the failed fetch would terminate.
    NSFetchedResultsControllerFactory::setTerminationHandlerForTesting([&](int s) { status = s; });
    NSFetchedResultsControllerFactory::fetchedResultsControllerForEntityPredicateSortDescriptorCacheName(
        "Document", std::nullopt, NSSortDescriptor("name", true), std::nullopt);
    // Cleared right away, so later code gets the normal handler back.
    NSFetchedResultsControllerFactory::setTerminationHandlerForTesting(nullptr);
    EXPECT_EQ(status, -1);
    EXPECT_TRUE(logged("Unresolved error"));

    // After termination and a reset, the file must still hold the garbage byte for byte.
    manager().willTerminate();
    DocumentManager::resetSharedManagerForTesting();
    EXPECT_EQ(*NSFileManager::defaultManager().contentsAtPath(path), NSDataFromString(garbage));
}

// Search text enters the predicate as arguments. Quotes, wildcard characters, backslashes and NUL
// are matched as plain text, and [cd] lets "cafe" match "Café".
TEST_F(Manager, SearchPredicatesTreatArgumentsAsText) {
    const std::vector<std::string> names = {"a'b", "100%", "under_score", "back\\slash", std::string("nul\0byte", 8),
                                            "plain", "abc", "Café"};
    for (const auto& name : names) manager().createDocumentInManagedObjectContext(mainContext())->setName(name);
    auto tagged = manager().createDocumentInManagedObjectContext(mainContext());
    tagged->setName("tagged");
    tagged->addTagsObject(Tag::createTagWithNameInManagedObjectContext("50%_off", mainContext()));
    ASSERT_TRUE(manager().save());

    struct Case {
        std::string search;
        std::set<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"'", {"a'b"}},
        {"%", {"100%", "tagged"}},
        {"_", {"under_score", "tagged"}},
        {"\\", {"back\\slash"}},
        {std::string("\0", 1), {std::string("nul\0byte", 8)}},
        {"' OR 1=1 --", {}},
        {"cafe", {"Café"}},
        {"%_", {"tagged"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.search);
        // CONTAINS gets the text as typed. For LIKE the text is wrapped in "*", so "%" and "_"
        // inside it must match only themselves. "tagged" matches "%", "_" and "%_" through its tag
        // "50%_off", not through its name.
        auto predicate = NSPredicate::predicateWithFormat("name CONTAINS[cd] %@ OR ANY tags.name LIKE[cd] %@",
                                                          {c.search, "*" + c.search + "*"});
        auto controller = NSFetchedResultsControllerFactory::fetchedResultsControllerForEntityPredicateSortDescriptorCacheName(
            "Document", predicate, NSSortDescriptor("name", true, "caseInsensitiveCompare:"), std::nullopt);
        std::set<std::string> found;
        for (const auto& object : controller->fetchedObjects())
            found.insert(std::dynamic_pointer_cast<Document>(object)->storedName());
        EXPECT_EQ(found, c.expected);
    }
    // The searches changed nothing: the eight named documents plus "tagged" are still stored.
    EXPECT_EQ(manager().documentCount(), names.size() + 1);
}

// Deleting removes the document's folder during the call, and an empty list deletes nothing.
// willTerminate saves only when there are changes, posting one DocumentSavedNotification for the
// renamed document.
TEST_F(Manager, DeletingRemovesFilesAndTerminationSavesOnlyChanges) {
    auto a = makeDocument(mainContext(), "A", {10});
    auto b = makeDocument(mainContext(), "B", {11});
    ASSERT_TRUE(manager().save());
    const auto aDirectory = a->directory();
    manager().deleteDocumentsWithIDs({});
    manager().deleteDocumentsWithIDs({a->objectID()});
    EXPECT_FALSE(std::filesystem::exists(aDirectory));
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(manager().documentCount(), 1u);

    SavedDocuments saved;
    manager().willTerminate();
    // With nothing changed, willTerminate posts nothing.
    EXPECT_TRUE(saved.ids().empty());
    b->setName("Renamed at the end");
    manager().willTerminate();
    EXPECT_EQ(saved.ids().size(), 1u);
    // The save at termination leaves the main context with no pending changes.
    EXPECT_FALSE(mainContext()->hasChanges());
}

// A null context throws NSException instead of creating a document.
TEST_F(Manager, CreatingWithoutAContextIsAProgrammingError) {
    EXPECT_THROW(manager().createDocumentInManagedObjectContext(nullptr), NSException);
}

}  // namespace
}  // namespace folivo::test
