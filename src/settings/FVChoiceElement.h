#pragma once
// A picker row of the settings and properties forms: a single choice among stored values, shown by
// their display names, whose list opens in an app form screen. A stored value that is none of the
// values leaves nothing chosen (selectedValue is then null).

#include <string>
#include <vector>

#include "Forms/FormRadioElement.h"

class FVChoiceElement : public FormRadioElement {
public:
    FVChoiceElement(const std::string& title, const std::vector<std::string>& values,
                    const std::vector<std::string>& displayNames, const std::string& storedValue);

    // The chosen value's text; empty when nothing is chosen.
    std::string selectedString() const;
};
