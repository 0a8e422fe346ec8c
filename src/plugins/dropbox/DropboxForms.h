#pragma once
// The Dropbox plug-in's forms: the export form names its folder row "Folder"; the settings form
// adds nothing to the base. They exist so that the lookups by plug-in name find them.

#include <string>

#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"

class DropboxExportViewController : public ExportViewController {
public:
    std::string titleForDirectoryLabel() override;
};

class DropboxExportSettingsViewController : public ExportSettingsViewController {
public:
    using ExportSettingsViewController::ExportSettingsViewController;
};
