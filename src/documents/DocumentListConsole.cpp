#include "documents/DocumentListConsole.h"

#include <ostream>

#include "Console/Console.h"
#include "UIKit/UITestDriver.h"
#include "documents/DocumentListController.h"

namespace {

size_t documentListConsoleCharacters(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

void documentListConsoleSearch(const std::string& text, std::ostream& out) {
    auto list = std::dynamic_pointer_cast<DocumentListController>(UITestDriver::topViewController());
    if (!list) {
        out << "search: no document list on screen\n";
        return;
    }
    auto field = list->searchBar()->searchField();
    if (!field->isFirstResponder()) {
        // The bar sits above the first row: the list is pulled down to reach it, as a finger does.
        UITestDriver::scrollTo(list->tableView(), CGPointMake(0, 0));
        if (!UITestDriver::tapView(field)) {
            out << "search: the search bar cannot be reached\n";
            return;
        }
    }
    if (!field->text().empty()) UITestDriver::deleteBackward(documentListConsoleCharacters(field->text()));
    if (!text.empty()) UITestDriver::typeText(text);
    UITestDriver::pump();
    const auto& controller = list->searchDataSource()->fetchedResultsController();
    const size_t found = controller && !text.empty() ? controller->fetchedObjects().size() : 0;
    out << "search: " << found << (found == 1 ? " document" : " documents") << " found\n";
}

}  // namespace

namespace DocumentListConsole {

void registerCommands() { Console::registerCommand("search", "search TEXT", documentListConsoleSearch); }

}  // namespace DocumentListConsole
