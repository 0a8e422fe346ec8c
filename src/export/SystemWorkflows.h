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

class UIDocumentInteractionController;
#include "UIKit/UIDocumentInteractionController.h"
#include "StoreKit/SKStoreProductViewController.h"
#include "UIKit/UIDocumentPickerViewController.h"

// A hand-off of the job's one file to another application.
class URLWorkflow : public ExportWorkflow {
public:
    using ExportWorkflow::ExportWorkflow;
    // Copies the exportable's built file to the job's title in the exports folder and makes that
    // copy the file to export. The built file stays where it is: a waiting upload of it, or the
    // next staleness test, still finds it. False, with an alert, when the copy failed.
    bool copyFileWithTitle();
};

class OtherAppsWorkflow : public URLWorkflow, public UIDocumentInteractionControllerDelegate {
public:
    using URLWorkflow::URLWorkflow;
    ~OtherAppsWorkflow() override;
    void showExportViewController() override;
    void documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController& controller) override;
    void documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController& controller,
                                                                 const std::string& application) override;
    void documentInteractionControllerFailedSendingToApplication(UIDocumentInteractionController& controller,
                                                                 const std::string& application, const std::string& reason) override;
    const std::shared_ptr<UIDocumentInteractionController>& documentInteractionController() const { return documentInteractionController_; }

private:
    std::shared_ptr<UIDocumentInteractionController> documentInteractionController_;
};

// The system's document picker in export mode: the job's one file is copied into the folder the
// user picks.
class CloudDriveWorkflow : public URLWorkflow, public UIDocumentPickerDelegate {
public:
    using URLWorkflow::URLWorkflow;
    void showExportViewController() override;
    void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& controller, const NSURL& url) override;
    void documentPickerWasCancelled(UIDocumentPickerViewController& controller) override;
};

// The social networks' compose sheets: the job's pictures on a post. Like printing, they report no
// outcome; a finished sheet only goes away.
class SocialWorkflow : public ExportWorkflow {
public:
    using ExportWorkflow::ExportWorkflow;
    std::shared_ptr<UIViewController> exportViewWithExportContainerServiceType(const std::shared_ptr<ExportContainer>& container,
                                                                               std::string_view serviceType);
};

class FacebookWorkflow : public SocialWorkflow {
public:
    using SocialWorkflow::SocialWorkflow;
    std::shared_ptr<UIViewController> exportViewWithExportContainer(const std::shared_ptr<ExportContainer>& container) override;
};

class TwitterWorkflow : public SocialWorkflow {
public:
    using SocialWorkflow::SocialWorkflow;
    std::shared_ptr<UIViewController> exportViewWithExportContainer(const std::shared_ptr<ExportContainer>& container) override;
};

// Printing reports no outcome: no record is made, and the workflow stays with its screen until
// the next export from there replaces it.
class AirPrintWorkflow : public ExportWorkflow {
public:
    using ExportWorkflow::ExportWorkflow;
    void showExportViewController() override;
};

// The hand-off to the sibling fax application through its URL scheme. Like printing, it reports
// no outcome. Without the application: an alert, then its page in the store, whose identifier is
// the setting "FaxAppStoreIdentifier".
class DizereVadWorkflow : public ExportWorkflow, public SKStoreProductViewControllerDelegate {
public:
    static constexpr const char* kStoreIdentifierSetting = "FaxAppStoreIdentifier";
    static constexpr const char* kDefaultStoreIdentifier = "1000000001";

    using ExportWorkflow::ExportWorkflow;
    void productViewControllerDidFinish(SKStoreProductViewController& controller) override;
    void showStorePage();
    // "dizerevad://open?file=…&title=…&format=…": the file's Base64 in lines of 64 (CR LF between,
    // escaped as the fax application reads it), the title escaped as a query component, and the
    // extension with its dot.
    static std::string faxURLString(const NSData& file, const std::string& title, const std::string& extension);
    void showExportViewController() override;
};
