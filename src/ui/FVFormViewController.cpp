#include "ui/FVFormViewController.h"

#include <algorithm>
#include <cctype>

#include "ui/FVFormAppearance.h"

FOLIVO_REGISTER_CLASS(FormViewController, FVFormViewController)

void FVFormViewController::viewWillAppear(bool animated) {
    FormViewController::viewWillAppear(animated);
    auto form = root();
    if (!form) return;
    form->setAppearance(std::make_shared<FVFormAppearance>());
    for (const auto& section : form->sections()) {
        std::string title = section->title();
        if (title.empty()) continue;
        // The titles are English keys of the string table; their letters are ASCII.
        std::transform(title.begin(), title.end(), title.begin(), [](unsigned char c) { return std::toupper(c); });
        section->setTitle(std::move(title));
    }
    // The base reloaded the rows before the look was set.
    tableView()->reloadData();
}
