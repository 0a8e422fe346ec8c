/*
 * Registers the FTP engine class, the factory of its settings form and its export view controller,
 * the latter two under the plug-in name "FTP".
 */
#include "plugins/ftp/FTPPlugin.h"

#include "plugins/ftp/FTPEngine.h"
#include "plugins/ftp/FTPExportSettingsViewController.h"
#include "plugins/ftp/FTPExportViewController.h"

void registerFTPPlugin() {
    FTPEngine::registerEngine();
    ExportSettingsViewController::registerExportSettingsFormForPlugin("FTP", [](const std::string& pluginName) {
        return std::make_shared<FTPExportSettingsViewController>(pluginName);
    });
    ExportViewController::registerExportViewControllerForPlugin<FTPExportViewController>("FTP");
}
