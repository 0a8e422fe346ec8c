#pragma once
// What My Uploads does to its records: the choice sheet of a row (Retry, Settings, Remove by the
// record's status), and Clear. Everything on the main thread, on main-context records.

#include <memory>

#include "UIKit/UIActionSheet.h"
#include "UIKit/UIView.h"
#include "export/ExportSettingsViewController.h"

class Export;

class EditUploadIntention : public ExportSettingsViewControllerDelegate,
                            public std::enable_shared_from_this<EditUploadIntention> {
public:
    // The sheet, titled with the record's error message: Retry and Settings for a failed record
    // (Settings only where the plug-in has a settings form), Remove unless it is waiting or
    // uploading, Cancel always.
    std::shared_ptr<UIActionSheet> presentChoicesForExport(const std::shared_ptr<Export>& record, const UIViewPtr& view);
    // Deletes the succeeded records at once; with none, asks, then deletes the failed ones.
    void cleanupUploads();
    // Removes the record; a failed one only after "Confirm".
    void deleteExport(const std::shared_ptr<Export>& record);
    // Queues the same record again.
    void startExport(const std::shared_ptr<Export>& record);
    // The plug-in's settings form, presented from the screen on top.
    void settingsExport(const std::shared_ptr<Export>& record);

    void exportSettingsViewControllerDone(ExportSettingsViewController& controller) override;
    void exportSettingsViewControllerDidCancel(ExportSettingsViewController& controller) override;

private:
    void deleteExports(const std::vector<std::shared_ptr<Export>>& records);
    void dismissSettings(ExportSettingsViewController& controller);
};
