#pragma once
// The settings form of one export plug-in. Which plug-ins have one is fixed when the program is
// built: a table in ExportSettingsViewController.cpp maps each form's class name (the plug-in name
// followed by "ExportSettingsViewController") to the code that makes it. Names read from the
// plug-in table only ever select an entry of that table.

#include <memory>
#include <string>

#include "ui/FVFormViewController.h"

class ExportSettingsViewController : public FVFormViewController {
public:
    static constexpr const char* kClassNameSuffix = "ExportSettingsViewController";

    explicit ExportSettingsViewController(std::string pluginName);

    static bool pluginHasSettingsController(const std::string& pluginName);
    // A new form for the plug-in; null when it has none.
    static std::shared_ptr<ExportSettingsViewController> exportSettingsViewControllerForPlugin(const std::string& pluginName);

    const std::string& pluginName() const { return pluginName_; }

private:
    std::string pluginName_;
};
