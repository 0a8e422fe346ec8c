/*
 * Implements the export workflows that hand a job to a facility of the system: the mail composer,
 * the open-in menu of other applications, the document picker in export mode, the print sheet, the
 * social compose sheets and the fax application's URL scheme. registerAll maps each concrete
 * workflow to its plug-in name. The mail and social workflows return a view controller for the
 * caller to present; the others present their own system screen from showExportViewController.
 * Outcomes reach the base class through exportViewDidCancel,
 * exportViewDidSucceedWithExportContainer, exportViewDoneWithError or finishExportWorkflow, while
 * printing, the social sheets and the fax hand-off report none. The single-file workflows first
 * require exactly one exportable, and the open-in and picker ones copy it under the job's title
 * before presenting.
 */
#include "export/SystemWorkflows.h"

#include <cctype>

#include <fmt/format.h>

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Logging/Logging.h"
#include "Foundation/NSException.h"
#include "Social/SLComposeViewController.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIPrintInteractionController.h"
#include "store/FileHelpers.h"
#include "store/NSString+Helpers.h"
#include "store/Settings.h"
#include "store/StringFormat.h"
#include "export/ExportContainer.h"
#include "export/Exportable.h"
#include "ui/UIAlertView+Helpers.h"

namespace SystemWorkflows {

// The names given here are the plug-in names that select each workflow class; URLWorkflow and
// SocialWorkflow are only bases and are not registered.
void registerAll() {
    ExportWorkflow::registerWorkflowForPlugin<EmailWorkflow>("Email");
    ExportWorkflow::registerWorkflowForPlugin<OtherAppsWorkflow>("OtherApps");
    ExportWorkflow::registerWorkflowForPlugin<AirPrintWorkflow>("AirPrint");
    ExportWorkflow::registerWorkflowForPlugin<CloudDriveWorkflow>("CloudDrive");
    ExportWorkflow::registerWorkflowForPlugin<FacebookWorkflow>("Facebook");
    ExportWorkflow::registerWorkflowForPlugin<TwitterWorkflow>("Twitter");
    ExportWorkflow::registerWorkflowForPlugin<DizereVadWorkflow>("DizereVad");
}

// Walks the setting one separator at a time, cutting the part between start and the next "," or
// ";" and keeping it with its outer spaces trimmed. Only spaces are trimmed, not tabs. For " a ;;
// b " the parts are " a ", "" and " b ", giving "a" and "b"; an empty setting gives an empty list.
std::vector<std::string> recipientsFromSetting(const std::string& setting) {
    std::vector<std::string> recipients;
    size_t start = 0;
    // The bound is "<=" so that the part after the last separator is still read; for "a," the
    // second pass cuts the empty part at index 2 and drops it, and the loop then ends with start
    // at 3.
    while (start <= setting.size()) {
        size_t end = setting.find_first_of(",;", start);
        if (end == std::string::npos) end = setting.size();
        std::string part = setting.substr(start, end - start);
        const size_t first = part.find_first_not_of(' ');
        // The composer takes bare addresses only: "a@x.org, b@x.org" must give two of them.
        if (first != std::string::npos) recipients.push_back(part.substr(first, part.find_last_not_of(' ') - first + 1));
        // Steps past the separator; at the end of the string this makes start one more than the
        // size, which ends the loop.
        start = end + 1;
    }
    return recipients;
}

}  // namespace SystemWorkflows

// Returns null, after an alert, either when no mail account can send or when any attachment cannot
// be read; the caller then has nothing to present.
std::shared_ptr<UIViewController> EmailWorkflow::exportViewWithExportContainer(const std::shared_ptr<ExportContainer>& container) {
    if (!MFMailComposeViewController::canSendMail()) {
        UIAlertViewHelpers::alertWithBody(
            NSLocalizedString("Unable to Export by Email"),
            NSLocalizedString("Folivo Scan relies on the Apple Mail app to send emails. It looks like that no mail account has "
                              "been configured in the Mail app. Make sure you configure at least one in your device's settings."));
        return nullptr;
    }
    auto composer = MFMailComposeViewController::create();
    // The workflow is its own composer delegate, so the result arrives in
    // mailComposeControllerDidFinishWithResultError below.
    composer->setMailComposeDelegate(std::dynamic_pointer_cast<MFMailComposeViewControllerDelegate>(shared_from_this()));
    const Settings& settings = Settings::sharedSettings();
    composer->setToRecipients(SystemWorkflows::recipientsFromSetting(settings.defaultEmailTo()));
    composer->setCcRecipients(SystemWorkflows::recipientsFromSetting(settings.defaultEmailCc()));
    composer->setBccRecipients(SystemWorkflows::recipientsFromSetting(settings.defaultEmailBcc()));
    // Only the first "%@" of the localized format is replaced with the job's title: a title
    // "Invoice" gives "[Scan] Invoice". A format with no "%@" is used as it stands.
    const std::string subjectFormat = NSLocalizedString("[Scan] %@");
    std::string subject = subjectFormat;
    if (auto at = subject.find("%@"); at != std::string::npos) subject.replace(at, 2, container->title());
    composer->setSubject(subject);
    // The configured signature is the whole plain-text body.
    composer->setMessageBodyIsHTML(settings.defaultEmailSignature(), false);
    // Each exportable's file is read whole into memory and attached with its own MIME type and
    // exported file name, in container order.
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

// Maps the composer's result onto the base workflow's outcome calls, passing the composer as the
// screen to close.
void EmailWorkflow::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& composer, MFMailComposeResult result,
                                                                  const NSError* error) {
    auto screen = std::static_pointer_cast<UIViewController>(composer.shared_from_this());
    switch (result) {
        case MFMailComposeResult::Cancelled:
        // A saved draft is not a sent mail, so it counts as a cancel like a dismissal.
        case MFMailComposeResult::Saved:
            exportViewDidCancel(screen);
            break;
        case MFMailComposeResult::Sent:
            exportViewDidSucceedWithExportContainer(screen, exportContainer());
            break;
        case MFMailComposeResult::Failed:
            // When the composer reports failure without an error, one is made in the composer's
            // error domain with its send-failed code so the outcome always carries an error.
            exportViewDoneWithError(screen, error ? *error : NSError(std::string(MFMailComposeErrorDomain), MFMailComposeErrorCodeSendFailed));
            break;
    }
}

namespace {
// Raises an internal-inconsistency exception unless the container holds exactly one exportable, so
// an empty container raises too.
void requireOneExportable(const ExportContainer& container, const char* message) {
    if (container.exportables().size() != 1) NSException::raise(std::string(NSInternalInconsistencyException), message);
}
}  // namespace

// Precondition: the container has at least one exportable, since front() is read without a check;
// the callers run requireOneExportable first.
bool URLWorkflow::copyFileWithTitle() {
    const auto& exportable = exportContainer()->exportables().front();
    const auto source = exportable->fileToExport();
    const auto target =
        FileHelpers::filepathForFileInExportsDirectory(Exportable::filenameForTitle(exportContainer()->title(), exportable->fileExtension()));
    // When the built file already has the titled path, there is nothing to copy and it stays the
    // file to export.
    if (target == source) return true;
    std::error_code ec;
    // A failed removal is only logged: the copy below still overwrites an existing file.
    std::filesystem::remove(target, ec);
    if (ec) FVLogError("Error while removing an older file at the destination of the file to export: {}", ec.message());
    // The error_code overload clears ec on success, so the test below sees only the copy's own
    // failure.
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        FVLogError("Error while copying the file to be exported: {}", ec.message());
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error while exporting"), ec.message());
        return false;
    }
    // Only after a successful copy does the titled copy become the file to export; on failure the
    // exportable is left unchanged.
    exportable->setRenamedFileToExport(target.string());
    return true;
}

// Clears the controller's delegate so no callback can reach this workflow once it is destroyed.
OtherAppsWorkflow::~OtherAppsWorkflow() {
    if (documentInteractionController_) documentInteractionController_->setDelegate({});
}

void OtherAppsWorkflow::showExportViewController() {
    requireOneExportable(*exportContainer(), "OtherApps export only supports one document");
    // A failed copy has already alerted, so the workflow is ended without presenting anything.
    if (!copyFileWithTitle()) {
        finishExportWorkflow();
        return;
    }
    // The URL is built from the file to export as it stands after the copy.
    const auto url = NSURL::fileURLWithPath(exportContainer()->exportable()->fileToExport());
    documentInteractionController_ = UIDocumentInteractionController::interactionControllerWithURL(url);
    documentInteractionController_->setDelegate(std::dynamic_pointer_cast<UIDocumentInteractionControllerDelegate>(shared_from_this()));
    bool shown = false;
    // A bar button item is preferred as the anchor; otherwise the view's bounds are used, or a
    // zero rectangle when there is no view.
    if (auto item = presentFromBarButtonItem()) {
        shown = documentInteractionController_->presentOpenInMenuFromBarButtonItemAnimated(item, true);
    } else {
        auto view = presentFromView();
        shown = documentInteractionController_->presentOpenInMenuFromRectInViewAnimated(view ? view->bounds() : CGRectZero, view, true);
    }
    // False from the present call means no installed application can open the file.
    if (!shown) {
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("Folivo Scan"),
                                          NSLocalizedString("There is no application able to open this document."));
    }
    FVLogInfo("Opening {} with controller {} and valid={}", url.path(), static_cast<const void*>(documentInteractionController_.get()),
              shown ? 1 : 0);
}

// Closing the menu without choosing an application counts as a cancel; no screen is passed since
// the menu is not a view controller of this workflow.
void OtherAppsWorkflow::documentInteractionControllerDidDismissOpenInMenu(UIDocumentInteractionController&) {
    exportViewDidCancel(nullptr);
}

// The hand-off to the chosen application counts as a successful export.
void OtherAppsWorkflow::documentInteractionControllerDidEndSendingToApplication(UIDocumentInteractionController&,
                                                                               const std::string&) {
    exportViewDidSucceedWithExportContainer(nullptr, exportContainer());
}

// The failure is logged and shown, then reported as a cancel rather than as an error.
void OtherAppsWorkflow::documentInteractionControllerFailedSendingToApplication(UIDocumentInteractionController&,
                                                                               const std::string& application,
                                                                               const std::string& reason) {
    FVLogError("{} could not open the file: {}", application, reason);
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error while exporting"), reason);
    exportViewDidCancel(nullptr);
}

void CloudDriveWorkflow::showExportViewController() {
    requireOneExportable(*exportContainer(), "CloudDrive export only supports one document");
    auto screen = viewController();
    // Presenting the picker needs a screen, and the picker needs the titled copy; either missing
    // ends the workflow.
    if (!screen || !copyFileWithTitle()) {
        finishExportWorkflow();
        return;
    }
    // Export mode copies the file at this URL into the location the user picks.
    auto picker = UIDocumentPickerViewController::initWithURLInMode(NSURL::fileURLWithPath(exportContainer()->exportable()->fileToExport()),
                                                                   UIDocumentPickerMode::ExportToService);
    picker->setDelegate(std::dynamic_pointer_cast<UIDocumentPickerDelegate>(shared_from_this()));
    screen->presentViewControllerAnimatedCompletion(picker, true);
}

// Only the destination is logged; the job's container is reported as exported.
void CloudDriveWorkflow::documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController&, const NSURL& url) {
    FVLogInfo("Exported to {}", url.path());
    exportViewDidSucceedWithExportContainer(nullptr, exportContainer());
}

void CloudDriveWorkflow::documentPickerWasCancelled(UIDocumentPickerViewController&) { exportViewDidCancel(nullptr); }

// Returns null, after an alert, when the service has no account or any picture cannot be read;
// raises when any exportable has no image.
std::shared_ptr<UIViewController> SocialWorkflow::exportViewWithExportContainerServiceType(const std::shared_ptr<ExportContainer>& container,
                                                                                          std::string_view serviceType) {
    if (!SLComposeViewController::isAvailableForServiceType(serviceType)) {
        // The plug-in's name fills the "%@" of both the title and the body.
        UIAlertViewHelpers::alertWithBody(StringFormat::fill(NSLocalizedString("%@ Account Not Configured"), {container->plugin()}),
                                          StringFormat::fill(NSLocalizedString("Please go in the iOS settings and configure your %@ account"),
                                                             {container->plugin()}));
        return nullptr;
    }
    auto sheet = SLComposeViewController::composeViewControllerForServiceType(serviceType);
    // The handler is stored in the sheet itself, so it holds the sheet weakly; a strong capture
    // would make the sheet own itself.
    std::weak_ptr<SLComposeViewController> weakSheet = sheet;
    sheet->setCompletionHandler([weakSheet](SLComposeViewControllerResult) {
        if (auto shown = weakSheet.lock()) shown->dismissViewControllerAnimatedCompletion(true);
    });
    // Every exportable must be a picture, and each is added to the same post in container order.
    for (const auto& exportable : container->exportables()) {
        if (!exportable->hasImage())
            NSException::raise(std::string(NSInternalInconsistencyException), "Cannot export a non-image to SocialWorkflow");
        auto image = UIImage::imageWithContentsOfFile(exportable->fileToExport());
        if (!image) {
            // A post without its picture is not what the user asked for.
            FVLogError("The picture of {} could not be read from {}", exportable->title(), exportable->fileToExport().string());
            UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error while exporting"),
                                              NSLocalizedString("The file to export could not be read."));
            return nullptr;
        }
        sheet->addImage(image);
    }
    return sheet;
}

std::shared_ptr<UIViewController> FacebookWorkflow::exportViewWithExportContainer(const std::shared_ptr<ExportContainer>& container) {
    return exportViewWithExportContainerServiceType(container, SLServiceTypeFacebook);
}

std::shared_ptr<UIViewController> TwitterWorkflow::exportViewWithExportContainer(const std::shared_ptr<ExportContainer>& container) {
    return exportViewWithExportContainerServiceType(container, SLServiceTypeTwitter);
}

// Precondition: exactly one exportable, enforced by the exception below.
void AirPrintWorkflow::showExportViewController() {
    requireOneExportable(*exportContainer(), "AirPrint export only supports one document");
    // The alert is shown, and the checks below still run.
    if (!UIPrintInteractionController::isPrintingAvailable()) {
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("Folivo Scan"), NSLocalizedString("Printing is not available on this device"));
    }
    const auto file = exportContainer()->exportable()->fileToExport();
    auto printer = UIPrintInteractionController::sharedPrintController();
    // Returns with no alert and no outcome call when there is no shared print controller or the
    // file is not printable.
    if (!printer || !UIPrintInteractionController::canPrintURL(file)) return;
    printer->setJobName(exportContainer()->title());
    printer->setShowsPageRange(true);
    printer->setPrintingItem(file);
    // The outcome is only shown, never reported to the base class: an alert appears only when
    // printing did not complete and an error was given, so a plain cancel is silent.
    auto done = [](UIPrintInteractionController&, bool completed, const std::optional<NSError>& error) {
        if (completed || !error) return;
        UIAlertViewHelpers::alertWithBody(fmt::format(fmt::runtime(NSLocalizedString("Error while printing due to error in domain {} with error code {}")),
                                                      error->domain(), error->code()),
                                          error->localizedDescription());
    };
    auto view = presentFromView();
    auto item = presentFromBarButtonItem();
    // Unlike the open-in menu, the view is preferred over the bar button item here; with neither,
    // the sheet is shown without an anchor.
    if (view) {
        printer->presentFromRectInViewAnimated(view->bounds(), view, true, done);
    } else if (item) {
        printer->presentFromBarButtonItemAnimated(item, true, done);
    } else {
        printer->presentAnimated(true, done);
    }
}

namespace {
// True for letters, digits and "-", ".", "_", "~", the characters a query component may carry
// unescaped.
bool isUnreserved(unsigned char c) { return std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~'; }

// Escapes what may stand nowhere in a URL; reserved characters stay.
std::string escapeLegacy(const std::string& text) {
    // Every other byte becomes "%" and two uppercase hex digits: CR LF becomes "%0D%0A" and the
    // UTF-8 bytes of "é" become "%C3%A9". Base64's "+", "/" and "=" are in this set and stay as
    // they are.
    static const std::string kept = "!$&'()*+,-./:;=?@_~#[]";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || kept.find(static_cast<char>(c)) != std::string::npos) {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

// Escapes all but the unreserved characters: a title's "&", "=", "?", "+" or "#" must not end or
// add a query field.
std::string escapeQueryComponent(const std::string& text) {
    std::string out;
    // Each byte outside the unreserved set is escaped, so a title "A&B" becomes "A%26B".
    for (unsigned char c : text) out += isUnreserved(c) ? std::string(1, static_cast<char>(c)) : fmt::format("%{:02X}", c);
    return out;
}
}  // namespace

// The extension is appended as given, without escaping.
std::string DizereVadWorkflow::faxURLString(const NSData& file, const std::string& title, const std::string& extension) {
    const std::string base64 = base64EncodedString(file);
    std::string lines;
    // Cuts the Base64 text into pieces of 64 characters joined by CR LF, with none after the last:
    // 150 characters give pieces of 64, 64 and 22.
    for (size_t at = 0; at < base64.size(); at += 64) {
        if (at > 0) lines += "\r\n";
        lines += base64.substr(at, 64);
    }
    return "dizerevad://open?file=" + escapeLegacy(lines) + "&title=" + escapeQueryComponent(title) + "&format=" + extension;
}

// Precondition: exactly one exportable. Reads the whole file, builds the fax URL from it, and
// opens it when the fax application can take it; otherwise offers the store page.
void DizereVadWorkflow::showExportViewController() {
    requireOneExportable(*exportContainer(), "Folivo Fax export only supports one document");
    const auto& exportable = exportContainer()->exportables().front();
    NSError error;
    auto bytes = NSFileManager::defaultManager().contentsAtPath(exportable->fileToExport(), &error);
    // An unreadable file is shown to the user and nothing else happens.
    if (!bytes) {
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error while exporting"), error.localizedDescription());
        return;
    }
    const auto url = NSURL::URLWithString(faxURLString(*bytes, exportContainer()->title(), exportable->fileExtension()));
    auto& application = UIApplication::sharedApplication();
    // A null URL from a string that does not parse is treated the same as the application being
    // absent.
    if (url && application.canOpenURL(*url)) {
        if (!application.openURL(*url))
            UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error while exporting"),
                                              NSLocalizedString("The file could not be handed to Folivo Fax."));
        return;
    }
    // The callback passed last opens the store page; it holds the workflow weakly, so a workflow
    // already released by then does nothing.
    std::weak_ptr<DizereVadWorkflow> weak = std::static_pointer_cast<DizereVadWorkflow>(shared_from_this());
    UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
        NSLocalizedString("Please Install Folivo Fax"), NSLocalizedString("Folivo Scan relies on Folivo Fax for faxing."),
        NSLocalizedString("OK"), {}, {}, [weak] {
            if (auto self = weak.lock()) self->showStorePage();
        });
}

void DizereVadWorkflow::showStorePage() {
    auto screen = viewController();
    if (!screen) return;
    // The store identifier comes from the setting when present, else from the class's default.
    const auto identifier = Settings::sharedSettings().stringForKey(kStoreIdentifierSetting).value_or(kDefaultStoreIdentifier);
    auto store = std::make_shared<SKStoreProductViewController>();
    store->setDelegate(std::dynamic_pointer_cast<SKStoreProductViewControllerDelegate>(shared_from_this()));
    store->loadProductWithParametersCompletionBlock({{std::string(SKStoreProductParameterITunesItemIdentifier), Value(identifier)}},
                                                    [](bool, const std::optional<NSError>& error) {
                                                        if (error) FVLogInfo("The store page did not load: {}", error->description());
                                                    });
    // Presented full screen from the workflow's screen; productViewControllerDidFinish below
    // closes it.
    store->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
    screen->presentViewControllerAnimatedCompletion(store, true);
}

// Dismisses whatever the workflow's screen presents, which is the store page opened by
// showStorePage.
void DizereVadWorkflow::productViewControllerDidFinish(SKStoreProductViewController&) {
    if (auto screen = viewController()) screen->dismissViewControllerAnimatedCompletion(true);
}
