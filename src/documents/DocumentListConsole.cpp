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
    if (text.empty()) {
        // Nothing to look for: the search ends as its Cancel button ends it, and the whole list shows.
        auto cancel = list->searchBar()->cancelButton();
        if (list->searchBar()->showsCancelButton() && cancel) UITestDriver::tapView(cancel);
        UITestDriver::pump();
        auto table = list->tableView();
        long shown = 0;
        for (long s = 0; s < table->numberOfSections(); ++s) shown += table->numberOfRowsInSection(s);
        out << "search: cleared; the list shows " << shown << (shown == 1 ? " document" : " documents") << "\n";
        return;
    }
    if (!field->isFirstResponder()) {
        // The bar sits above the first row: the list is pulled down to reach it, as a finger does.
        UITestDriver::scrollTo(list->tableView(), CGPointMake(0, 0));
        if (!UITestDriver::tapView(field)) {
            out << "search: the search bar cannot be reached\n";
            return;
        }
    }
    if (!field->text().empty()) UITestDriver::deleteBackward(documentListConsoleCharacters(field->text()));
    UITestDriver::typeText(text);
    UITestDriver::pump();
    const auto& controller = list->searchDataSource()->fetchedResultsController();
    const size_t found = controller ? controller->fetchedObjects().size() : 0;
    out << "search: " << found << (found == 1 ? " document" : " documents") << " found\n";
}

}  // namespace

namespace DocumentListConsole {

void registerCommands() { Console::registerCommand("search", "search TEXT", documentListConsoleSearch); }

}  // namespace DocumentListConsole
