#pragma once
// The settings form of one export plug-in. Which plug-ins have one is fixed when the program is
// built: a table in ExportSettingsViewController.cpp maps each form's class name (the plug-in name
// followed by "ExportSettingsViewController") to the code that makes it. Names read from the
// plug-in table only ever select an entry of that table.

#include <functional>
#include <memory>
#include <string>

#include "ui/FVFormViewController.h"

class ExportSettingsViewController;

class ExportSettingsViewControllerDelegate {
public:
    virtual ~ExportSettingsViewControllerDelegate() = default;
    virtual void exportSettingsViewControllerDone(ExportSettingsViewController& controller) = 0;
    virtual void exportSettingsViewControllerDidCancel(ExportSettingsViewController& controller) = 0;
};

class ExportSettingsViewController : public FVFormViewController {
public:
    static constexpr const char* kClassNameSuffix = "ExportSettingsViewController";

    explicit ExportSettingsViewController(std::string pluginName);

    static bool pluginHasSettingsController(const std::string& pluginName);
    // A new form for the plug-in; null when it has none.
    static std::shared_ptr<ExportSettingsViewController> exportSettingsViewControllerForPlugin(const std::string& pluginName);

    // A form class registered at run time (a connector's own form, a test's stand-in); it takes
    // precedence over the built-in entry of the same plug-in.
    using Factory = std::function<std::shared_ptr<ExportSettingsViewController>(const std::string& pluginName)>;
    static void registerExportSettingsFormForPlugin(const std::string& pluginName, Factory factory);
    static void unregisterExportSettingsFormForPlugin(const std::string& pluginName);

    const std::string& pluginName() const { return pluginName_; }
    std::shared_ptr<ExportSettingsViewControllerDelegate> exportSettingsDelegate() const { return exportSettingsDelegate_.lock(); }
    void setExportSettingsDelegate(std::weak_ptr<ExportSettingsViewControllerDelegate> delegate) {
        exportSettingsDelegate_ = std::move(delegate);
    }

private:
    std::string pluginName_;
    std::weak_ptr<ExportSettingsViewControllerDelegate> exportSettingsDelegate_;
};
