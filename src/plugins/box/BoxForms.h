#pragma once
// The Box plug-in's forms add nothing to the bases; they exist so that the lookups by plug-in
// name find them.

#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"

class BoxExportViewController : public ExportViewController {};

class BoxExportSettingsViewController : public ExportSettingsViewController {
public:
    using ExportSettingsViewController::ExportSettingsViewController;
};
