#pragma once
// The choice list's codec between a set of choice texts and one comma-separated line. The store
// keeps the codec itself (a document's tag line is made there); these are the list's class
// operations over it. The list screen joins this class with the rest of the export screens.

#include <optional>
#include <set>
#include <string>

class MultiSelectTableViewController {
public:
    static std::string stringFromChoices(const std::optional<std::set<std::string>>& choices);
    static std::set<std::string> choicesFromString(const std::optional<std::string>& text);
};
