// Export records in the document store, and the choice list's codec.
#include <gtest/gtest.h>

#include "Foundation/NSLocale.h"
#include "export/Export.h"
#include "export/MultiSelectTableViewController.h"
#include "store/DocumentManager.h"
#include "support/DataRoot.h"

namespace folivo::test {
namespace {

// The shared DocumentManager is reset before and after each test. On teardown the main loop is
// drained first, so work queued during the test finishes before the manager is dropped.
class ExportRecords : public DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        DocumentManager::resetSharedManagerForTesting();
    }
    void TearDown() override {
        RunLoop::main().runUntilIdle();
        DocumentManager::resetSharedManagerForTesting();
        RunLoop::main().reset();
        DataRootTest::TearDown();
    }
    // Goes through the shared manager on every call, so after a reset it returns the new manager's
    // context.
    std::shared_ptr<NSManagedObjectContext> context() { return DocumentManager::sharedManager().managedObjectContext(); }
};

TEST_F(ExportRecords, InterruptedUploadsBecomeFailedAcrossARestart) {
    // 3 and 65536 are statuses no version writes (the latter does not even fit the attribute).
    for (int64_t status : {0, 1, 2, 3, 4, 5, 65536}) {
        auto record = Export::newInstanceInManagedObjectContext(context());
        record->setValueForKey(Value(status), "status");
        record->setName("Dropbox");
        record->setTitle("Status " + std::to_string(status));
        record->setDictionary(NSDataFromString("{\"plugin\":\"Dropbox\"}"));
        record->setSize(1234);
        record->setDate(1400000000.5);
        // Every field other than status gets a fixed value, so the checks below can tell these
        // fields survive the marking step.
        record->setProgress(-1);
    }
    ASSERT_TRUE(context()->save());
    RunLoop::main().runUntilIdle();
    // Resetting the manager between saving, marking and loading makes each step start from a new
    // manager, as after a restart.
    DocumentManager::resetSharedManagerForTesting();

    // Statuses 1, 2 and 5, the ones treated as running, become failed with a temporary error and
    // "Upload was interrupted".
    Export::markAllRunningOperationAsFailed();
    DocumentManager::resetSharedManagerForTesting();

    auto records = Export::loadExportsWithPredicateInManagedObjectContext(std::nullopt, context());
    ASSERT_TRUE(records);
    ASSERT_EQ(records->size(), 7u);
    for (const auto& record : *records) {
        SCOPED_TRACE(record->title());
        const bool wasRunning = record->title() == "Status 1" || record->title() == "Status 2" || record->title() == "Status 5";
        const bool unknown = record->title() == "Status 3" || record->title() == "Status 65536";
        if (wasRunning) {
            EXPECT_EQ(record->status(), ExportStatusFailed);
            EXPECT_EQ(record->errorMessage(), "Upload was interrupted");
            EXPECT_EQ(record->errorType(), ExportErrorTemporary);
            EXPECT_EQ(record->shortErrorMessage(), "Temporary error");
        } else if (unknown) {
            // Read as an error, never as delivered; the stored value is left for a later version.
            EXPECT_EQ(record->status(), ExportStatusFailed);
            EXPECT_EQ(record->shortErrorMessage(), "Unknown error");
        } else {
            // Statuses 0 and 4 keep their number, which is read back from the title after "Status
            // ".
            EXPECT_EQ(record->status(), std::stoi(record->title().substr(7)));
            EXPECT_FALSE(record->errorMessage());
        }
        EXPECT_EQ(record->name(), "Dropbox");
        EXPECT_EQ(NSStringFromData(record->dictionary()), "{\"plugin\":\"Dropbox\"}");
        EXPECT_EQ(record->size(), 1234);
        EXPECT_DOUBLE_EQ(record->date(), 1400000000.5);
        // Every record gets a UID even though none was set here.
        EXPECT_FALSE(record->uid().empty());
    }
    // Exactly one of the seven records is removed. The unknown statuses, read as failed, stay.
    Export::cleanupAllSuccessfulExports(context());
    EXPECT_EQ(Export::loadExportsWithPredicateInManagedObjectContext(std::nullopt, context())->size(), 6u);
}

TEST(ChoiceList, CodecTable) {
    NSLocale::setCurrentLocaleForTesting("en_US");
    using Set = std::set<std::string>;
    // Choices are joined with ", " in en_US collation order, which ignores case and accents, so
    // "Émile" falls between "Apple" and "mango".
    EXPECT_EQ(MultiSelectTableViewController::stringFromChoices(Set{"zebra", "Apple", "mango", "Émile"}),
              "Apple, Émile, mango, zebra");
    EXPECT_EQ(MultiSelectTableViewController::stringFromChoices(Set{}), "");
    EXPECT_EQ(MultiSelectTableViewController::stringFromChoices(std::nullopt), "");
    // Encoding keeps the spaces inside an item.
    EXPECT_EQ(MultiSelectTableViewController::stringFromChoices(Set{" padded "}), " padded ");
    // Decoding trims each item and drops the empty ones but is case-sensitive. Repeated "a"
    // collapses while "A" stays, so " b ,a,\n,, a ,A" gives {"A", "a", "b"}.
    EXPECT_EQ(MultiSelectTableViewController::choicesFromString(" b ,a,\n,, a ,A"), (Set{"A", "a", "b"}));
    EXPECT_EQ(MultiSelectTableViewController::choicesFromString(std::nullopt), Set{});
    EXPECT_EQ(MultiSelectTableViewController::choicesFromString(""), Set{});
    // Restores the normal locale so later tests are not left on en_US.
    NSLocale::setCurrentLocaleForTesting(std::nullopt);
}

}  // namespace
}  // namespace folivo::test
