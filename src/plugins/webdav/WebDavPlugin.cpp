/*
 * Registers the WebDAV connector, then its settings and export forms, both under the plug-in name
 * "WebDav".
 */
#include "plugins/webdav/WebDavPlugin.h"

#include "plugins/webdav/WebDavEngine.h"
#include "plugins/webdav/WebDavExportSettingsViewController.h"
#include "plugins/webdav/WebDavExportViewController.h"

void registerWebDavPlugin() {
    WebDavEngine::registerEngine();
    // The factory builds a new settings controller on each call, passing on the name it is given.
    ExportSettingsViewController::registerExportSettingsFormForPlugin("WebDav", [](const std::string& pluginName) {
        return std::make_shared<WebDavExportSettingsViewController>(pluginName);
    });
    ExportViewController::registerExportViewControllerForPlugin<WebDavExportViewController>("WebDav");
}
