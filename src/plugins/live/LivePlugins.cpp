/*
 * Registers both engine classes under their class names. Under the plug-in names "SkyDrive" and
 * "OneNote", it registers each export form and a settings-form factory that builds the form from
 * the plug-in name it is given.
 */
#include "plugins/live/LivePlugins.h"

#include "plugins/live/LiveForms.h"
#include "plugins/live/OneNoteEngine.h"
#include "plugins/live/SkyDriveEngine.h"

void registerLivePlugins() {
    Engine::registerEngineClass<SkyDriveEngine>("SkyDriveEngine");
    Engine::registerEngineClass<OneNoteEngine>("OneNoteEngine");
    ExportViewController::registerExportViewControllerForPlugin<SkyDriveExportViewController>("SkyDrive");
    ExportViewController::registerExportViewControllerForPlugin<OneNoteExportViewController>("OneNote");
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "SkyDrive", [](const std::string& plugin) { return std::make_shared<SkyDriveExportSettingsViewController>(plugin); });
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "OneNote", [](const std::string& plugin) { return std::make_shared<OneNoteExportSettingsViewController>(plugin); });
}
