#pragma once
// The Box plug-in's forms are the bases (they exist so that the lookups by plug-in name find them);
// the settings form names a missing deployment setting with a failed sign-in.

#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"
#include "plugins/kit/SettingFailureFooter.h"

class BoxExportViewController : public ExportViewController {};

class BoxExportSettingsViewController : public SettingFailureFooter<ExportSettingsViewController> {
public:
    using SettingFailureFooter::SettingFailureFooter;
};
