#include "export/SystemWorkflows.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Logging/Logging.h"
#include "store/Settings.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "ui/UIAlertView+Helpers.h"

namespace SystemWorkflows {

void registerAll() { ExportWorkflow::registerWorkflowForPlugin<EmailWorkflow>("Email"); }

std::vector<std::string> recipientsFromSetting(const std::string& setting) {
    std::vector<std::string> recipients;
    size_t start = 0;
    while (start <= setting.size()) {
        size_t end = setting.find_first_of(",;", start);
        if (end == std::string::npos) end = setting.size();
        std::string part = setting.substr(start, end - start);
        const size_t first = part.find_first_not_of(' ');
        // The composer takes bare addresses only: "a@x.org, b@x.org" must give two of them.
        if (first != std::string::npos) recipients.push_back(part.substr(first, part.find_last_not_of(' ') - first + 1));
        start = end + 1;
    }
    return recipients;
}

}  // namespace SystemWorkflows

std::shared_ptr<UIViewController> EmailWorkflow::exportViewWithExportContainer(const std::shared_ptr<ExportContainer>& container) {
    if (!MFMailComposeViewController::canSendMail()) {
        UIAlertViewHelpers::alertWithBody(
            NSLocalizedString("Unable to Export by Email"),
            NSLocalizedString("Folivo Scan relies on the Apple Mail app to send emails. It looks like that no mail account has "
                              "been configured in the Mail app. Make sure you configure at least one in your device's settings."));
        return nullptr;
    }
    auto composer = MFMailComposeViewController::create();
    composer->setMailComposeDelegate(std::dynamic_pointer_cast<MFMailComposeViewControllerDelegate>(shared_from_this()));
    const Settings& settings = Settings::sharedSettings();
    composer->setToRecipients(SystemWorkflows::recipientsFromSetting(settings.defaultEmailTo()));
    composer->setCcRecipients(SystemWorkflows::recipientsFromSetting(settings.defaultEmailCc()));
    composer->setBccRecipients(SystemWorkflows::recipientsFromSetting(settings.defaultEmailBcc()));
    const std::string subjectFormat = NSLocalizedString("[Scan] %@");
    std::string subject = subjectFormat;
    if (auto at = subject.find("%@"); at != std::string::npos) subject.replace(at, 2, container->title());
    composer->setSubject(subject);
    composer->setMessageBodyIsHTML(settings.defaultEmailSignature(), false);
    for (const auto& exportable : container->exportables()) {
        NSError error;
        auto bytes = NSFileManager::defaultManager().contentsAtPath(exportable->fileToExport(), &error);
        if (!bytes) {
            // No mail leaves without its attachment.
            FVLogError("The file of {} could not be read: {}", exportable->title(), error.description());
            UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error while exporting"), error.localizedDescription());
            return nullptr;
        }
        composer->addAttachmentDataMimeTypeFileName(std::move(*bytes), exportable->mimeType(), exportable->exportedFilename());
    }
    return composer;
}

void EmailWorkflow::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& composer, MFMailComposeResult result,
                                                                  const NSError* error) {
    auto screen = std::static_pointer_cast<UIViewController>(composer.shared_from_this());
    switch (result) {
        case MFMailComposeResult::Cancelled:
        case MFMailComposeResult::Saved:
            exportViewDidCancel(screen);
            break;
        case MFMailComposeResult::Sent:
            exportViewDidSucceedWithExportContainer(screen, exportContainer());
            break;
        case MFMailComposeResult::Failed:
            exportViewDoneWithError(screen, error ? *error : NSError(std::string(MFMailComposeErrorDomain), MFMailComposeErrorCodeSendFailed));
            break;
    }
}
