// The sort table with its cycle and its stored order, and the search of the lists on one store.
#include <gtest/gtest.h>

#include "ListTestSupport.h"
#include "documents/AllDocumentListController.h"
#include "documents/DocumentChooser.h"
#include "documents/DocumentListSearch.h"
#include "documents/TagDocumentListController.h"
#include "store/Settings.h"

namespace folivo::test {
namespace {

// Turns sort descriptors into "key asc|desc selector" strings; no descriptors at all gives an
// empty list, so an empty case is told apart by the has_value check.
std::vector<std::string> descriptorText(const std::optional<std::vector<NSSortDescriptor>>& descriptors) {
    std::vector<std::string> text;
    if (!descriptors) return text;
    for (const auto& d : *descriptors) text.push_back(d.key() + (d.ascending() ? " asc " : " desc ") + d.selector());
    return text;
}

using SortOrderTest = DocumentListTest;

TEST_F(SortOrderTest, EachOrderHasItsImageItsDescriptorsAndItsSuccessor) {
    struct Case {
        std::string order;
        std::optional<std::string> image;
        std::vector<std::string> descriptors;
        std::string next;
    };
    // The four named orders form a cycle: date, date descending, name, name descending, back to
    // date; an unknown order has no icon and no descriptors and stays itself when tapped.
    const std::vector<Case> cases = {
        {"kSortDate", "sort-date", {"updatedAt asc compare:", "date asc compare:"}, "kSortDateDesc"},
        {"kSortDateDesc", "sort-date-desc", {"updatedAt desc compare:", "date desc compare:"}, "kSortName"},
        {"kSortName", "sort-az", {"name asc caseInsensitiveCompare:"}, "kSortNameDesc"},
        {"kSortNameDesc", "sort-za", {"name desc caseInsensitiveCompare:"}, "kSortDate"},
        {"kSortSize", std::nullopt, {}, "kSortSize"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.order);
        DocumentListUpdateSortIntention intention;
        intention.setSortOrder(c.order);
        DocumentListSearchBar bar;
        EXPECT_EQ(intention.searchBarIconNameForSortButton(bar), c.image);
        EXPECT_EQ(descriptorText(intention.sortDescriptors()), c.descriptors);
        // An order without descriptors gives no value at all rather than an empty list.
        EXPECT_EQ(intention.sortDescriptors().has_value(), !c.descriptors.empty());
        // The tap both advances the intention's order and writes the new one to Settings.
        intention.searchBarDidTapSortButton(bar);
        EXPECT_EQ(intention.sortOrder(), c.next);
        EXPECT_EQ(Settings::sharedSettings().documentListSortOrder(), c.next) << "every tap is stored, even an unchanged order";
    }
}

TEST_F(SortOrderTest, TheStoredOrderIsReadOnceAndFourTapsComeBackToIt) {
    DocumentListUpdateSortIntention fresh;
    // With nothing stored the order is date descending.
    EXPECT_EQ(fresh.sortOrder(), "kSortDateDesc");
    EXPECT_FALSE(Settings::sharedSettings().documentListSortOrder()) << "the default is not written back";

    Settings::sharedSettings().setDocumentListSortOrder(std::string("kSortName"));
    DocumentListUpdateSortIntention intention;
    DocumentListSearchBar bar;
    std::vector<std::string> seen;
    // Starting from name, four taps go to name descending, date, date descending and back to name;
    // after each tap a newly made intention reads the order just stored.
    for (int tap = 0; tap < 4; ++tap) {
        intention.searchBarDidTapSortButton(bar);
        seen.push_back(intention.sortOrder());
        DocumentListUpdateSortIntention later;
        EXPECT_EQ(later.sortOrder(), seen.back()) << "a list made later opens with the stored order";
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"kSortNameDesc", "kSortDate", "kSortDateDesc", "kSortName"}));

    Settings::sharedSettings().setDocumentListSortOrder(std::string("kSortDate"));
    // An intention reads Settings only when it is made, so a later write does not change it.
    EXPECT_EQ(intention.sortOrder(), "kSortName") << "a list keeps its order until it is made again";
}

TEST_F(SortOrderTest, DocumentsWithoutUpdateDateSortByTheirDate) {
    Settings::sharedSettings().setDocumentListSortOrder(std::string("kSortDateDesc"));
    auto older = makeDocument("older");
    older->setDate(*NSDateHelpers::dateWithISO8601String("2015-01-01T00:00:00Z"));
    auto newer = makeDocument("newer");
    newer->setDate(*NSDateHelpers::dateWithISO8601String("2015-02-01T00:00:00Z"));
    // A save of a context marked silent leaves updatedAt unset.
    context()->userInfo()[std::string(kSilentChangeKey)] = Value(true);
    save();
    // The silent save left updatedAt unset, so the order must come from the date descriptor.
    ASSERT_FALSE(older->updatedAt());
    auto list = FVTableViewController::create<AllDocumentListController>();
    // With no search text the controller fetches every document in the stored sort; under date
    // descending "newer" comes first.
    auto controller = list->newFetchedResultsControllerWithSearch(std::nullopt);
    std::vector<std::string> names;
    for (const auto& object : controller->fetchedObjects()) names.push_back(std::dynamic_pointer_cast<Document>(object)->name());
    EXPECT_EQ(names, (std::vector<std::string>{"newer", "older"}));
}

// One store for every search: names with and without accents, tags that contain others, and names
// and tags holding the characters that are wildcards in SQL or in the predicate language.
class DocumentSearchTest : public DocumentListTest {
protected:
    void SetUp() override {
        DocumentListTest::SetUp();
        Settings::sharedSettings().setDocumentListSortOrder(std::string("kSortName"));
        makeDocument("Invoice March");
        makeDocument("Receipt", {"invoices"});
        makeDocument("Résumé");
        makeDocument("Resume draft");
        makeDocument("Statement", {"Bank statements"});
        makeDocument("Loan", {"Bank"});
        makeDocument("Mortgage", {"Banking"});
        makeDocument("Bank letter", {"Letters"});
        makeDocument("100% done");
        makeDocument("1000 done");
        makeDocument("a_b");
        makeDocument("axb");
        makeDocument("Notes", {"to*do"});
        makeDocument("Plan", {"todo"});
        makeDocument("Back\\slash");
        makeDocument("Flagged", {"urgent*"});
        save();
    }

    // Builds a new fetched results controller for the list and text and returns the fetched names
    // in its sort order; no text means no search filter.
    template <class List>
    std::vector<std::string> found(const std::shared_ptr<List>& list, const std::optional<std::string>& text) {
        std::vector<std::string> names;
        auto controller = list->newFetchedResultsControllerWithSearch(text);
        for (const auto& object : controller->fetchedObjects()) names.push_back(std::dynamic_pointer_cast<Document>(object)->name());
        return names;
    }
    // A tag list filtered by the tag with the given name.
    std::shared_ptr<TagDocumentListController> tagList(const std::string& name) {
        auto list = FVTableViewController::create<TagDocumentListController>();
        list->setTag(tagNamed(name));
        return list;
    }
};

TEST_F(DocumentSearchTest, TheSearchTextFindsNamesAndTagsIgnoringCaseAndAccents) {
    auto list = FVTableViewController::create<AllDocumentListController>();
    struct Case {
        std::optional<std::string> text;
        std::vector<std::string> names;
    };
    // "inv" finds "Invoice March" by name and "Receipt" through its tag "invoices"; "%" and "_"
    // find only the document holding them, not "1000 done" or "axb"; a typed backslash matches
    // only a backslash, so "slash\" and "t\" match nothing; "*" matches the two tags holding one;
    // "?" and text written as an SQL statement match nothing.
    const std::vector<Case> cases = {
        {"inv", {"Invoice March", "Receipt"}},
        {"ÉSUMÉ", {"Resume draft", "Résumé"}},
        {"resume", {"Resume draft", "Résumé"}},
        {"%", {"100% done"}},
        {"_", {"a_b"}},
        {"\\", {"Back\\slash"}},
        {"slash\\", {}},
        {"t\\", {}},
        {"urgent*", {"Flagged"}},
        {"to*do", {"Notes"}},
        {"*", {"Flagged", "Notes"}},
        {"?", {}},
        {"t?do", {}},
        {"'; DROP TABLE ZDOCUMENT; --", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(*c.text);
        EXPECT_EQ(found(list, c.text), c.names);
    }
    // Sixteen is every document made in SetUp, so no case above removed or hid any.
    EXPECT_EQ(found(list, std::nullopt).size(), 16u) << "no text, no filter";
}

TEST_F(DocumentSearchTest, ATagListShowsTheDocumentsOfEveryTagContainingItsName) {
    // "Bank" is contained in the tags "Bank", "Bank statements" and "Banking", so their three
    // documents appear, in name order.
    EXPECT_EQ(found(tagList("Bank"), std::nullopt), (std::vector<std::string>{"Loan", "Mortgage", "Statement"}));
    // Tag matching ignores case, and with a search text a document must match both the tag and the
    // text.
    EXPECT_EQ(found(tagList("bank"), "state"), (std::vector<std::string>{"Statement"})) << "the search and the tag both";
    // "Bank letter" matches by name only; its tag "Letters" does not contain "Bank", so it stays
    // out.
    EXPECT_EQ(found(tagList("Bank"), "letter"), std::vector<std::string>{}) << "a name match outside the tag is not shown";
    // Wildcard characters in a tag's name are only characters of the name.
    EXPECT_EQ(found(tagList("to*do"), std::nullopt), (std::vector<std::string>{"Notes"}));
    EXPECT_EQ(found(tagList("b?nk"), std::nullopt), std::vector<std::string>{});
    EXPECT_EQ(found(tagList("urgent*"), "flag"), (std::vector<std::string>{"Flagged"}));

    // A tag list with no tag set filters by the search text alone.
    auto untagged = FVTableViewController::create<TagDocumentListController>();
    EXPECT_EQ(found(untagged, "inv"), (std::vector<std::string>{"Invoice March", "Receipt"})) << "no tag: the plain search";
}

TEST_F(DocumentSearchTest, TheChooserLeavesOutItsDocumentInTheListAndInEverySearch) {
    auto chooser = FVTableViewController::create<DocumentChooser>();
    // With nothing excluded the chooser lists all sixteen, the same documents in the same order as
    // the all-documents list.
    EXPECT_EQ(found(chooser, std::nullopt).size(), 16u);
    auto all = FVTableViewController::create<AllDocumentListController>();
    EXPECT_EQ(found(chooser, std::nullopt), found(all, std::nullopt));

    auto receipt = all->newFetchedResultsControllerWithSearch("Receipt");
    ASSERT_EQ(receipt->fetchedObjects().size(), 1u);
    // The excluded document is the very object fetched by a search for "Receipt".
    chooser->setDocumentToExclude(std::dynamic_pointer_cast<Document>(receipt->fetchedObjects().front()));
    ASSERT_TRUE(chooser->documentToExclude());
    // Excluding one leaves fifteen; "inv" now loses "Receipt" although its tag matches, and
    // searching its exact name finds nothing.
    EXPECT_EQ(found(chooser, std::nullopt).size(), 15u);
    EXPECT_EQ(found(chooser, "inv"), (std::vector<std::string>{"Invoice March"}));
    EXPECT_EQ(found(chooser, "Receipt"), std::vector<std::string>{});
}

// The text is wrapped in "*" on both sides for a contains match; a typed "*" or "?" gets a
// backslash before it and a typed backslash is doubled, so none acts as a wildcard or an escape.
TEST(DocumentListSearchPattern, TypedWildcardsAndTheEscapeCharacterStayLiteral) {
    EXPECT_EQ(DocumentListSearch::containmentPattern("inv"), "*inv*");
    EXPECT_EQ(DocumentListSearch::containmentPattern("a\\"), "*a\\\\*");
    EXPECT_EQ(DocumentListSearch::containmentPattern("to*do?"), "*to\\*do\\?*");
}

}  // namespace
}  // namespace folivo::test
