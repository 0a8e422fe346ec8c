#pragma once
// The Dropbox plug-in's forms: the export form names its folder row "Folder"; the settings form
// adds nothing to the base. They exist so that the lookups by plug-in name find them.

#include <string>

#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"

class DropboxExportViewController : public ExportViewController {
public:
    // The base form's hook (not marked override while the base may still lack it).
    virtual std::string titleForDirectoryLabel();
};

class DropboxExportSettingsViewController : public ExportSettingsViewController {
public:
    using ExportSettingsViewController::ExportSettingsViewController;
};
