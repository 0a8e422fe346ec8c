#pragma once
// The forms of the Microsoft account plug-ins. OneDrive's are the bases as they are (they exist so
// that the lookups by plug-in name find them); OneNote's export form adds a description, which
// becomes the page's paragraph, and calls its folder a section. Both settings forms name a missing
// deployment setting with a failed sign-in.

#include <memory>

#include "Forms/FormMultilineElement.h"
#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"
#include "plugins/kit/SettingFailureFooter.h"
#include "plugins/kit/SettingFailureFooter.h"

class SkyDriveExportViewController : public ExportViewController {};

class SkyDriveExportSettingsViewController : public SettingFailureFooter<ExportSettingsViewController> {
public:
    using SettingFailureFooter::SettingFailureFooter;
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

class OneNoteExportSettingsViewController : public SettingFailureFooter<ExportSettingsViewController> {
public:
    using SettingFailureFooter::SettingFailureFooter;
};
