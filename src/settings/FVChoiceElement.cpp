/*
 * Fills a radio element from parallel lists of stored values and display names, preselects the
 * stored value, and reads the chosen value back as text.
 */
#include "settings/FVChoiceElement.h"

#include "Foundation/NSBundle.h"
#include "ui/FVFormViewController.h"

FVChoiceElement::FVChoiceElement(const std::string& title, const std::vector<std::string>& values,
                                 const std::vector<std::string>& displayNames, const std::string& storedValue) {
    setTitle(NSLocalizedString(title));
    std::vector<std::string> items;
    std::vector<Value> valueList;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // A value with no display name at its index is shown as itself; display names beyond the
        // values' count are ignored.
        items.push_back(i < displayNames.size() ? displayNames[i] : values[i]);
        valueList.emplace_back(values[i]);
        // If the stored value appears more than once, the last match stays selected.
        if (values[i] == storedValue) setSelected(static_cast<long>(i));
    }
    setGrouped(true);
    setItems(std::move(items));
    setValues(std::move(valueList));
    setControllerName(FVFormViewController::kClassName);
}

std::string FVChoiceElement::selectedString() const {
    auto value = selectedValue().stringValue();
    return value ? *value : std::string();
}
