// The fetched-results controller: sections, index paths, and the delegate's callbacks for saves,
// pending changes and merges.

#include <gtest/gtest.h>

#include <algorithm>

#include "CoreData/NSFetchedResultsController.h"
#include "Dispatch/NSOperation.h"
#include "Foundation/NSException.h"
#include "Foundation/NSNotificationCenter.h"
#include "StoreFixture.h"

namespace {

// Turns each delegate callback into one line of text, so a test can compare the whole sequence of
// a change batch at once, bracketed by "will" and "did".
class Recorder : public NSFetchedResultsControllerDelegate {
public:
    void controllerWillChangeContent(NSFetchedResultsController&) override { log.push_back("will"); }
    // Any section change type other than insert is logged as "section delete", with the section's
    // index and its name in quotes, e.g. "section delete 1 '2'" for the section of status 2.
    void controllerDidChangeSectionAtIndexForChangeType(NSFetchedResultsController&, const NSFetchedResultsSectionInfo& info,
                                                        size_t index, NSFetchedResultsChangeType type) override {
        log.push_back(std::string(type == NSFetchedResultsChangeInsert ? "section insert " : "section delete ") +
                      std::to_string(index) + " '" + info.name + "'");
    }
    // Inserts log the new index path, deletes and updates the old one, and moves both as old->new;
    // index paths print as section.row, so "0.2" is row 2 of section 0.
    void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(NSFetchedResultsController&,
                                                                       const std::shared_ptr<NSManagedObject>& object,
                                                                       std::optional<NSIndexPath> from,
                                                                       NSFetchedResultsChangeType type,
                                                                       std::optional<NSIndexPath> to) override {
        std::string name = object->stringForKey("name");
        switch (type) {
            case NSFetchedResultsChangeInsert: log.push_back("insert " + name + " " + to->description()); break;
            case NSFetchedResultsChangeDelete: log.push_back("delete " + name + " " + from->description()); break;
            case NSFetchedResultsChangeMove:
                log.push_back("move " + name + " " + from->description() + "->" + to->description());
                break;
            case NSFetchedResultsChangeUpdate: log.push_back("update " + name + " " + from->description()); break;
        }
    }
    void controllerDidChangeContent(NSFetchedResultsController&) override { log.push_back("did"); }

    // Hands back everything logged so far and leaves the log empty, so each check sees only the
    // callbacks since the previous take.
    std::vector<std::string> take() { return std::exchange(log, {}); }
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

class FetchedResultsTest : public StoreTest {
protected:
    // Inserts a document without saving it; status picks its section and order its row within that
    // section.
    std::shared_ptr<TestDocument> add(const std::string& name, int status, int order) {
        auto doc = insertDocument(context_, name);
        doc->setValueForKey(status, "status");
        doc->setValueForKey(order, "order");
        return doc;
    }
    // Sorts by status then order and sections by status, so section names are the status values as
    // text and rows follow order. The delegate is attached before performFetch, and a failed fetch
    // fails the test with the error's description but still returns the controller.
    std::shared_ptr<NSFetchedResultsController> controller(std::optional<NSPredicate> predicate = std::nullopt) {
        NSFetchRequest request("Document");
        request.setPredicate(std::move(predicate));
        request.setSortDescriptors({NSSortDescriptor("status", true), NSSortDescriptor("order", true)});
        request.setFetchBatchSize(8);
        auto frc = NSFetchedResultsController::create(request, context_, std::string("status"));
        frc->setDelegate(recorder_);
        NSError error;
        EXPECT_TRUE(frc->performFetch(&error)) << error.description();
        return frc;
    }
    // Renders each section as its name, a colon and its objects' names in row order, e.g. "1: A
    // B".
    std::vector<std::string> sectionNames(const NSFetchedResultsController& frc) {
        std::vector<std::string> out;
        for (const auto& s : frc.sections()) {
            std::string line = s.name + ":";
            for (const auto& o : s.objects) line += " " + o->stringForKey("name");
            out.push_back(line);
        }
        return out;
    }
    std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
};

}  // namespace

TEST_F(FetchedResultsTest, SectionsAndIndexPaths) {
    auto a = add("A", 1, 0);
    add("B", 1, 1);
    auto c = add("C", 2, 0);
    save(context_);
    auto frc = controller();
    EXPECT_EQ(sectionNames(*frc), (std::vector<std::string>{"1: A B", "2: C"}));
    EXPECT_EQ(frc->sections()[0].numberOfObjects(), 2u);
    // indexPathForRowInSection takes the row first: row 1 of section 0 is B.
    EXPECT_EQ(frc->objectAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 0))->stringForKey("name"), "B");
    // C is the only object of status 2, so it sits at row 0 of section 1.
    EXPECT_EQ(frc->indexPathForObject(c), NSIndexPath::indexPathForRowInSection(0, 1));
    EXPECT_EQ(frc->fetchedObjects().front(), a);
    // Section 1 holds only C, so row 1 is out of range and raises.
    EXPECT_THROW(frc->objectAtIndexPath(NSIndexPath::indexPathForRowInSection(1, 1)), NSException);
    // An object inserted after the fetch is in no section, so the lookup comes back empty.
    EXPECT_FALSE(frc->indexPathForObject(insertDocument(context_, "unsaved and unfetched")));
}

TEST_F(FetchedResultsTest, ChangesArriveInOrderWithTheirIndexPaths) {
    auto a = add("A", 1, 0);
    auto b = add("B", 1, 1);
    auto c = add("C", 2, 0);
    save(context_);
    auto frc = controller();

    auto d = add("D", 1, 2);
    EXPECT_TRUE(recorder_->take().empty());  // nothing until the changes are processed
    save(context_);
    // D has status 1 and order 2, after A (0) and B (1), so it lands at row 2 of section 0.
    EXPECT_EQ(recorder_->take(), (Log{"will", "insert D 0.2", "did"}));

    b->setName("B2");
    save(context_);
    // Renaming changes no sort key, so B2 stays at row 1 and only an update is reported.
    EXPECT_EQ(recorder_->take(), (Log{"will", "update B2 0.1", "did"}));

    a->setValueForKey(5, "order");
    save(context_);
    // Order 5 sorts A after B2 (1) and D (2), so it moves from row 0 to row 2 of section 0.
    EXPECT_EQ(recorder_->take(), (Log{"will", "move A 0.0->0.2", "did"}));
    EXPECT_EQ(sectionNames(*frc), (std::vector<std::string>{"1: B2 D A", "2: C"}));

    context_->deleteObject(c);
    save(context_);
    // C was the only object of status 2, so its section goes too; the section change is reported
    // before the object's deletion.
    EXPECT_EQ(recorder_->take(), (Log{"will", "section delete 1 '2'", "delete C 1.0", "did"}));

    add("E", 0, 0);
    save(context_);
    // Status 0 sorts before status 1, so E opens a new section 0 and the older sections shift up
    // by one.
    EXPECT_EQ(recorder_->take(), (Log{"will", "section insert 0 '0'", "insert E 0.0", "did"}));

    // One batch of several kinds: deletions first, then insertions, moves and updates.
    context_->deleteObject(b);
    add("F", 1, 9);
    d->setName("D2");
    a->setValueForKey(0, "order");
    save(context_);
    // Before this save section 1 was "B2 D A". B2 is deleted at its old path 1.0; F (order 9)
    // lands at new path 1.2; A, now order 0, moves from old 1.2 to new 1.0; D2 is reported at its
    // old path 1.1.
    EXPECT_EQ(recorder_->take(), (Log{"will", "delete B2 1.0", "insert F 1.2", "move A 1.2->1.0", "update D2 1.1", "did"}));
    EXPECT_EQ(sectionNames(*frc), (std::vector<std::string>{"0: E", "1: A D2 F"}));

    // Changes the main queue processes without a save reach the controller too.
    add("G", 3, 0);
    // Running the main run loop until idle processes G's pending insert with no save; status 3
    // opens section 2, after sections 0 and 1.
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(recorder_->take(), (Log{"will", "section insert 2 '3'", "insert G 2.0", "did"}));
}

TEST_F(FetchedResultsTest, SortKeysComeWithTheFetchSoObjectsStayFaultsUntilUsed) {
    // Statuses cycle 0, 1, 2 and order falls as i grows, so each section lists its highest i
    // first: 7 documents in sections 0 and 1, 6 in section 2.
    for (int i = 0; i < 20; ++i) add("D" + std::to_string(i), i % 3, 20 - i);
    save(context_);
    auto frc = controller();
    const auto& objects = frc->fetchedObjects();
    ASSERT_EQ(objects.size(), 20u);
    // Building the sections and their order fires no fault: the controller sorts on values that
    // came with the fetch.
    EXPECT_TRUE(std::all_of(objects.begin(), objects.end(), [](const auto& o) { return o->isFault(); }));
    ASSERT_EQ(frc->sections().size(), 3u);
    EXPECT_EQ(frc->sections()[0].name, "0");
    EXPECT_EQ(frc->sections()[2].numberOfObjects(), 6u);

    // The keys read with the fetch place a changed object among faults that were never loaded.
    auto moved = frc->objectAtIndexPath(NSIndexPath::indexPathForRowInSection(0, 1));  // D19
    // D19 has order 1; order 9 sorts it between D13 (7) and D10 (10), so it moves from row 0 to
    // row 2 of section 1.
    moved->setValueForKey(9, "order");
    save(context_);
    EXPECT_EQ(recorder_->take(), (Log{"will", "move D19 1.0->1.2", "did"}));
    // Row 3 of section 1 is D10, which placing D19 did not need to load.
    EXPECT_TRUE(frc->sections()[1].objects[3]->isFault());
    EXPECT_EQ(sectionNames(*frc), (std::vector<std::string>{"0: D18 D15 D12 D9 D6 D3 D0", "1: D16 D13 D19 D10 D7 D4 D1",
                                                           "2: D17 D14 D11 D8 D5 D2"}));
}

TEST_F(FetchedResultsTest, MergedSavesReachTheControllerWhenTheMainQueueRuns) {
    auto a = add("A", 1, 0);
    auto outside = add("Outside", 2, 0);
    save(context_);
    // Only status 1 passes the predicate, so Outside starts outside the results.
    auto frc = controller(NSPredicate::predicateWithFormat("status = %d", {1}));
    EXPECT_EQ(sectionNames(*frc), (std::vector<std::string>{"1: A"}));

    auto background = makeContext(NSPrivateQueueConcurrencyType);
    // Each save of the background context is merged into context_ on the main queue, so the
    // controller sees it only when the main queue runs.
    auto token = NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
        std::string(NSManagedObjectContextDidSaveNotification), background.get(), NSOperationQueue::mainQueue(),
        [&](const NSNotification& n) { context_->mergeChangesFromContextDidSaveNotification(n); });
    NSManagedObjectID aID = a->objectID(), outsideID = outside->objectID();
    background->performBlockAndWait([&] {
        auto theirs = background->existingObjectWithIDError(aID);
        theirs->setValueForKey(2, "status");                                          // leaves the list
        background->existingObjectWithIDError(outsideID)->setValueForKey(1, "status");  // joins it
        // The new page is tied to A in the same save, so after the merge A counts one page even
        // though A has left the results.
        auto page = background->insertNewObjectForEntityForName("DocumentPage");
        page->setObjectForKey(theirs, "document");
        NSError error;
        EXPECT_TRUE(background->save(&error));
    });
    // The merge is queued on the main queue, so nothing has reached the delegate yet.
    EXPECT_TRUE(recorder_->take().empty());
    // Runs the main run loop until the first callback arrives, giving up after a limit of 5.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !recorder_->log.empty(); }, 5));
    // A leaves row 0 of section 0, and Outside, now status 1 with order 0, takes that same path.
    EXPECT_EQ(recorder_->take(), (Log{"will", "delete A 0.0", "insert Outside 0.0", "did"}));
    EXPECT_EQ(a->countForKey("pages"), 1u);
    // The observer's block captures this test's context by reference, so it is removed before the
    // test ends.
    NSNotificationCenter::defaultCenter().removeObserver(token);
}
