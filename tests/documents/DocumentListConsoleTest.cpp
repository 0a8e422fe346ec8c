// The console's search command types into the search bar of the list on screen.
#include <gtest/gtest.h>

#include <sstream>

#include "Console/Console.h"
#include "ListTestSupport.h"
#include "documents/AllDocumentListController.h"
#include "documents/DocumentListConsole.h"

namespace folivo::test {
namespace {

// Runs console commands as if typed and hands back what each one printed.
class DocumentListConsoleTest : public DocumentListTest {
protected:
    // The command registry is shared by the whole process, so the search command each test
    // registers is removed before the next test starts.
    void TearDown() override {
        Console::unregisterCommand("search");
        DocumentListTest::TearDown();
    }
    std::string run(const std::string& line) {
        std::ostringstream out;
        // Each call writes to a fresh stream, so the returned text holds exactly one command's
        // reply.
        Console::executeCommand(line, out);
        return out.str();
    }
};

TEST_F(DocumentListConsoleTest, SearchTypesIntoTheBarAndReplacesWhatWasThere) {
    DocumentListConsole::registerCommands();
    // Before any list is shown the command has no search bar to type into and says so instead of
    // failing.
    EXPECT_EQ(run("search bill"), "search: no document list on screen\n");
    for (const char* name : {"Bills", "Bill of sale", "Taxes"}) makeDocument(name);
    save();
    auto list = showList<AllDocumentListController>();
    // "bill" matches "Bills" and "Bill of sale" but not "Taxes": two documents.
    EXPECT_EQ(run("search bill"), "search: 2 documents found\n");
    EXPECT_EQ(list->searchBar()->text(), "bill");
    // A second search replaces the bar's text rather than adding to it, and "taxé" still finds
    // "Taxes", so accents are ignored.
    EXPECT_EQ(run("search taxé"), "search: 1 document found\n");
    EXPECT_EQ(list->searchBar()->text(), "taxé");
    const std::string dump = UITestDriver::screenDump();
    EXPECT_NE(dump.find("Search bar \"taxé\" (focused)"), std::string::npos) << dump;
    // The sort button keeps showing the default date-descending icon while the search is on.
    EXPECT_NE(dump.find("Button \"Sort\" sort-date-desc"), std::string::npos) << dump;
    // The list under the results is not what the user sees: its rows are not read.
    EXPECT_EQ(dump.find("\"Bills\""), std::string::npos) << dump;
}

TEST_F(DocumentListConsoleTest, ASearchThatFindsNothingSaysNoResultsAndAnEmptyOneEndsTheSearch) {
    DocumentListConsole::registerCommands();
    for (const char* name : {"Bills", "Taxes"}) makeDocument(name);
    save();
    auto list = showList<AllDocumentListController>();
    EXPECT_EQ(run("search nothing like it"), "search: 0 documents found\n");
    EXPECT_NE(UITestDriver::screenDump().find("Label \"No Results\""), std::string::npos) << UITestDriver::screenDump();
    // An empty command clears the bar and ends the search, and the reply counts the whole list
    // again.
    EXPECT_EQ(run("search"), "search: cleared; the list shows 2 documents\n");
    const std::string dump = UITestDriver::screenDump();
    EXPECT_EQ(dump.find("No Results"), std::string::npos) << dump;
    EXPECT_NE(dump.find("\"Taxes\""), std::string::npos) << dump;
    EXPECT_EQ(list->searchBar()->text(), "");
}

}  // namespace
}  // namespace folivo::test
