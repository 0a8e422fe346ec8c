// The list screen: its rows, the search bar with the sort button, searching, re-sorting while a
// search is on, and the usage counts sent once per version.
#include <gtest/gtest.h>

#include "ListTestSupport.h"
#include "Foundation/NSUserDefaults.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UISearchBarTextField.h"
#include "documents/AllDocumentListController.h"
#include "documents/DocumentListControllerCell.h"
#include "documents/TagDocumentListController.h"
#include "store/NSDateFormatter+SharedDateFormatter.h"
#include "store/Settings.h"

namespace folivo::test {
namespace {

using ListScreenTest = DocumentListTest;

// Sorting by name puts "Dated" in row 0 and "Undated" in row 1, matching the cases below.
TEST_F(ListScreenTest, ARowShowsNameDateThumbnailAndPageCount) {
    auto dated = makeDocument("Dated", {}, 3);
    auto undated = makeDocument("Undated", {}, 1);
    undated->setDate(*NSDateHelpers::dateWithISO8601String("2014-12-24T18:00:00Z"));
    save();
    // Clearing updatedAt after the save makes the row fall back to the document's own date for its
    // detail line.
    undated->setValueForKey(Value(), "updatedAt");
    Settings::sharedSettings().setDocumentListSortOrder(std::string("kSortName"));
    auto list = showList<AllDocumentListController>();
    auto& formatter = NSDateFormatterSharedDateFormatter::sharedShortDateFormatter();
    struct Case {
        long row;
        std::string name;
        std::string detail;
        std::string badge;
    };
    // Each detail is the short date of updatedAt when it is set and of the document's date
    // otherwise; each badge is the page count, 3 and 1.
    for (const auto& c : {Case{0, "Dated", formatter.stringFromDate(*dated->updatedAt()), "3"},
                          Case{1, "Undated", formatter.stringFromDate(*undated->date()), "1"}}) {
        SCOPED_TRACE(c.name);
        // A cell of another class gives a null pointer here and stops that case at the assertion.
        auto cell = std::dynamic_pointer_cast<DocumentListControllerCell>(
            list->tableView()->cellForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(c.row, 0)));
        ASSERT_TRUE(cell);
        EXPECT_EQ(cell->style(), UITableViewCellStyle::Subtitle);
        EXPECT_EQ(cell->textLabel()->text(), c.name);
        EXPECT_EQ(cell->detailTextLabel()->text(), c.detail);
        EXPECT_EQ(cell->badgeView()->badgeText(), c.badge);
        EXPECT_EQ(cell->accessoryView(), cell->badgeView());
        EXPECT_TRUE(cell->imageView()->image()) << "the mini thumbnail";
        // Both rows are 60 points high.
        EXPECT_EQ(list->tableView()->rectForRowAtIndexPath(NSIndexPath::indexPathForRowInSection(c.row, 0)).size.height, 60);
    }
    const std::string dump = UITestDriver::screenDump();
    // The name and the detail text must appear together, as one row, in the screen dump.
    EXPECT_NE(dump.find("\"Dated\" \"" + formatter.stringFromDate(*dated->updatedAt()) + "\""), std::string::npos) << dump;
    EXPECT_NE(dump.find("BadgeView \"3\""), std::string::npos) << dump;
}

TEST_F(ListScreenTest, TheSortButtonSitsBesideTheNarrowedTextField) {
    auto list = showList<AllDocumentListController>();
    auto bar = list->searchBar();
    // Layout runs first so the field and button frames read below are final.
    bar->layoutIfNeeded();
    auto field = bar->searchBarTextField();
    ASSERT_TRUE(field);
    // A plain search bar with the same frame gives the layout the custom bar is measured against.
    auto plain = std::make_shared<UISearchBar>(bar->frame());
    plain->layoutIfNeeded();
    // The field gives up 50 points of width for the button but keeps the plain field's origin and
    // height.
    EXPECT_EQ(field->frame().size.width, plain->searchField()->frame().size.width - 50);
    EXPECT_EQ(field->frame().origin, plain->searchField()->frame().origin);
    EXPECT_EQ(field->frame().size.height, plain->searchField()->frame().size.height);
    auto button = bar->sortButton();
    EXPECT_EQ(button->superview(), field->superview());
    // The button is a 44-point square placed 10 points right of the narrowed field's right edge,
    // in the field's superview.
    EXPECT_EQ(button->frame(), CGRectMake(CGRectGetMaxX(field->frame()) + 10, 0, 44, 44));
    // The table starts scrolled down by exactly the bar's height.
    EXPECT_EQ(list->tableView()->contentOffset().y, bar->frame().size.height) << "the bar starts out of sight";

    // A bar without its text field keeps its layout and puts the button at the left edge.
    auto bare = std::make_shared<DocumentListSearchBar>(CGRectMake(0, 0, 320, 44));
    // With no text field to measure, layout still runs and the button falls back to x = 10.
    bare->searchField()->removeFromSuperview();
    bare->layoutIfNeeded();
    EXPECT_EQ(bare->sortButton()->frame(), CGRectMake(10, 0, 44, 44));
}

TEST_F(ListScreenTest, TypingSearchesAndTheSortButtonResortsTheResultsAndTheList) {
    // Name order makes the expected lists below independent of creation times.
    Settings::sharedSettings().setDocumentListSortOrder(std::string("kSortName"));
    for (const char* name : {"Bills 2", "bills 1", "Taxes", "Bills 3"}) makeDocument(name);
    save();
    auto list = showList<AllDocumentListController>();
    // The bar starts scrolled out of sight: the user pulls the list down to reach it.
    ASSERT_TRUE(UITestDriver::scrollTo(list->tableView(), CGPointMake(0, 0)));
    ASSERT_TRUE(UITestDriver::tapView(list->searchBar()->searchField()));
    ASSERT_TRUE(UITestDriver::typeText("bill"));
    // Pumping lets the typed text reach the search controller before its results are read.
    UITestDriver::pump();
    ASSERT_TRUE(list->searchDisplayController()->isActive());
    // Matching ignores case, so "bills 1" is found and sorted among the others by case-insensitive
    // name.
    EXPECT_EQ(rowNames(list->searchDataSource()), (std::vector<std::string>{"bills 1", "Bills 2", "Bills 3"}));
    EXPECT_EQ(list->searchDisplayController()->searchResultsTableView()->numberOfRowsInSection(0), 3);

    // One tap moves from name ascending to name descending, and both the search results and the
    // full list under them are re-sorted.
    ASSERT_TRUE(UITestDriver::tapView(list->searchBar()->sortButton()));
    EXPECT_EQ(rowNames(list->searchDataSource()), (std::vector<std::string>{"Bills 3", "Bills 2", "bills 1"}));
    EXPECT_EQ(rowNames(list->tableViewDataSource()), (std::vector<std::string>{"Taxes", "Bills 3", "Bills 2", "bills 1"}));
    auto image = list->searchBar()->sortButton()->imageForState(UIControlStateNormal);
    ASSERT_TRUE(image);
    // The button's icon follows the new order.
    EXPECT_EQ(image->name(), "sort-za");
}

TEST_F(ListScreenTest, EachListSaysWhyItIsEmpty) {
    auto all = showList<AllDocumentListController>();
    // Each empty list shows its own message: the all-documents list a general one, the tag list
    // one naming its tag.
    EXPECT_NE(UITestDriver::screenDump().find("No documents."), std::string::npos);
    auto tagged = FVTableViewController::create<TagDocumentListController>();
    tagged->setTag(tagNamed("Bank"));
    save();
    showList(tagged);
    EXPECT_NE(UITestDriver::screenDump().find("No document labelled with 'Bank'."), std::string::npos);
    EXPECT_EQ(tagged->navigationItem()->title(), "Bank");
    // The tag list leaves 50 points free below its rows.
    EXPECT_EQ(tagged->tableView()->contentInset().bottom, 50);
    EXPECT_EQ(tagged->debugInformation(), "0 documents, tag: Bank");
}

TEST_F(ListScreenTest, TheCountsAreSentOncePerVersion) {
    makeDocument("A", {}, 2);
    makeDocument("B", {}, 1);
    save();
    // Collects only the count events, each as its name and count, in the order they were logged.
    auto counts = [] {
        std::vector<std::string> sent;
        for (const auto& event : UsageAnalytics::sharedAnalytics().loggedEventsWithParameters())
            if (event.name.rfind("NUMBER_OF_", 0) == 0) sent.push_back(event.name + " count=" + event.parameters.at("count"));
        return sent;
    };
    // Loading the view starts the counting; the counts come from background work, so that work is
    // drained and the main loop run idle before the events are read.
    auto load = [] {
        auto list = FVTableViewController::create<AllDocumentListController>();
        list->view();
        RunLoop::main().runUntilBackgroundWorkEnds();
        RunLoop::main().runUntilIdle();
    };
    load();
    // Two documents with 2 and 1 pages give a document count of 2 and a page count of 3.
    EXPECT_EQ(counts(), (std::vector<std::string>{"NUMBER_OF_DOCUMENTS count=2", "NUMBER_OF_PAGES count=3"}));
    load();
    EXPECT_EQ(counts().size(), 2u) << "a second list of the same version sends nothing";

    // A restart of the same version reads the flag from the stored settings.
    NSUserDefaults::resetStandardUserDefaults();
    load();
    // Still two events: resetting the standard defaults did not clear the sent flag.
    EXPECT_EQ(counts().size(), 2u);

    FVEnvironment::resetForTesting();
    // With the environment reset and the flag written as false, the next load sends both counts
    // again, four events in all.
    Settings::sharedSettings().setBoolForKey(false, AllDocumentListController::statisticsFlagKey());
    load();
    EXPECT_EQ(counts().size(), 4u);
}

}  // namespace
}  // namespace folivo::test

namespace folivo::test {
namespace {

// A list over a store that cannot be read shows nothing and the app goes on.
TEST_F(ListScreenTest, AStoreThatCannotBeReadGivesAnEmptyListNotAnEnd) {
    // A directory at the store file's path makes the store impossible to open.
    std::filesystem::create_directories(dataRoot() / "Documents" / "Archive.sqlite");
    auto list = showList<AllDocumentListController>();
    // The failure is logged rather than ending the process, and the list shows zero rows with its
    // empty message.
    EXPECT_TRUE(logged("Unresolved error"));
    EXPECT_EQ(list->tableView()->numberOfRowsInSection(0), 0);
    EXPECT_NE(UITestDriver::screenDump().find("No documents."), std::string::npos);
}

}  // namespace
}  // namespace folivo::test
