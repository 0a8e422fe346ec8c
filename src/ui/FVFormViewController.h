#pragma once
// The base of the app's form screens: the app's form look and section titles in capitals. Roots
// that name "FVFormViewController" as their screen class get the same for their sub-forms.

#include "Forms/FormViewController.h"

class FVFormViewController : public FormViewController {
public:
    using FormViewController::FormViewController;
    static constexpr const char* kClassName = "FVFormViewController";

    void viewWillAppear(bool animated) override;
};
