#pragma once
// The workflows of the plug-ins that hand a job to a facility of the system rather than to a
// connector: the mail composer, and the hand-offs to other applications.

#include <memory>
#include <string>
#include <vector>

#include "MessageUI/MFMailComposeViewController.h"
#include "export/ExportWorkflow.h"

namespace SystemWorkflows {
// Registers every workflow class of this file under its plug-in's name.
void registerAll();
// A recipients setting as the composer takes it: split at "," and ";", each part trimmed of
// blanks, empty parts dropped.
std::vector<std::string> recipientsFromSetting(const std::string& setting);
}  // namespace SystemWorkflows

class EmailWorkflow : public ExportWorkflow, public MFMailComposeViewControllerDelegate {
public:
    using ExportWorkflow::ExportWorkflow;
    bool supportsMultipleFiles() const override { return true; }
    std::shared_ptr<UIViewController> exportViewWithExportContainer(const std::shared_ptr<ExportContainer>& container) override;
    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& composer, MFMailComposeResult result,
                                                       const NSError* error) override;
};
