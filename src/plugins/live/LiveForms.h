#pragma once
// The forms of the Microsoft account plug-ins. OneDrive's are the bases as they are (they exist so
// that the lookups by plug-in name find them); OneNote's export form adds a description, which
// becomes the page's paragraph, and calls its folder a section.

#include <memory>

#include "Forms/FormMultilineElement.h"
#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"

class SkyDriveExportViewController : public ExportViewController {};

class SkyDriveExportSettingsViewController : public ExportSettingsViewController {
public:
    using ExportSettingsViewController::ExportSettingsViewController;
};

class OneNoteExportViewController : public ExportViewController {
public:
    const std::shared_ptr<FormMultilineElement>& descriptionMultiline() const { return descriptionMultiline_; }

    void viewDidLoad() override;
    std::string titleForDirectoryLabel() override;
    void prepareExportDataForSending() override;

private:
    std::shared_ptr<FormMultilineElement> descriptionMultiline_;
};

class OneNoteExportSettingsViewController : public ExportSettingsViewController {
public:
    using ExportSettingsViewController::ExportSettingsViewController;
};
