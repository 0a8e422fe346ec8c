#pragma once
// The Dropbox plug-in's forms: the export form names its folder row "Folder"; the settings form
// names a missing deployment setting with a failed sign-in. They exist so that the lookups by
// plug-in name find them.

#include <string>

#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"
#include "plugins/kit/SettingFailureFooter.h"

class DropboxExportViewController : public ExportViewController {
public:
    std::string titleForDirectoryLabel() override;
};

class DropboxExportSettingsViewController : public SettingFailureFooter<ExportSettingsViewController> {
public:
    using SettingFailureFooter::SettingFailureFooter;
};
