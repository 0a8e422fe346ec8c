#pragma once
// The Google Drive plug-in's forms: the export form names its folder row "Collection" and adds
// the "OCR" switch to its first section, written into the job as "GoogleDriveOCR"; the settings
// form names a missing deployment setting with a failed sign-in.

#include <memory>
#include <string>

#include "Forms/FormBooleanElement.h"
#include "export/ExportSettingsViewController.h"
#include "export/ExportViewController.h"
#include "plugins/kit/SettingFailureFooter.h"

class GoogleDocsExportViewController : public ExportViewController {
public:
    void viewDidLoad() override;
    std::string titleForDirectoryLabel() override;
    // The base's preparation first, then the switch's value as the job's "GoogleDriveOCR".
    void prepareExportDataForSending() override;

    const std::shared_ptr<FormBooleanElement>& ocrBoolean() const { return ocrBoolean_; }

private:
    std::shared_ptr<FormBooleanElement> ocrBoolean_;
};

class GoogleDocsExportSettingsViewController : public SettingFailureFooter<ExportSettingsViewController> {
public:
    using SettingFailureFooter::SettingFailureFooter;
};
