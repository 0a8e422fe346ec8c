/*
 * Runs the help screen: a form web view opened at the help collection, whose contact link is
 * caught and turned into a support mail. The mail path first checks whether mail can be sent, then
 * builds a composer with the recipient, a body ending in deviceInfo, and the log from logData as
 * an attachment, and presents it. The composer's finish comes back to
 * mailComposeControllerDidFinishWithResultError, which hands it to the shared dismissal code. The
 * tail reader is used only when the capped file read refuses the log as too large.
 */
#include "help/HelpViewController.h"

#include <fstream>

#include "Foundation/NSBundle.h"
#include "Foundation/SafeFile.h"
#include "Logging/Logging.h"
#include "UIKit/UIDevice.h"
#include "help/HelpSettings.h"
#include "help/MailComposeResultHandling.h"
#include "help/UIDevice+Hardware.h"
#include "store/FVEnvironment.h"
#include "store/Settings.h"
#include "store/StringFormat.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+FV.h"

namespace {

NSURL helpStartURL() {
    auto url = NSURL::URLWithString(HelpSettings::helpCollectionURL());
    // A collection URL that does not parse falls back to the file URL of the root directory.
    return url ? *url : NSURL::fileURLWithPath("/");
}

std::string helpDisplayName() {
    const auto& bundle = NSBundle::mainBundle();
    // The display name is used first, then the bundle name, then the literal.
    if (auto name = bundle.objectForInfoDictionaryKey("CFBundleDisplayName").stringValue()) return *name;
    return bundle.objectForInfoDictionaryKey("CFBundleName").stringValue().value_or("Folivo Scan");
}

// The tail of a file that is too long to attach whole, from the start of a line.
std::optional<std::string> helpReadTail(const std::filesystem::path& path, std::size_t cap) {
    // The file is opened at its end, so tellg gives its size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const auto size = static_cast<std::size_t>(in.tellg());
    // Callers pass only files already found to be larger than cap. For example, a 5 MiB file with
    // a 4 MiB cap starts reading 1 MiB in.
    in.seekg(static_cast<std::streamoff>(size - cap));
    std::string tail(cap, '\0');
    in.read(tail.data(), static_cast<std::streamsize>(cap));
    // gcount trims the buffer to the bytes that were actually read.
    tail.resize(static_cast<std::size_t>(in.gcount()));
    // The part before the first newline is a cut-off line and is dropped. A tail with no newline
    // is kept whole.
    if (const auto newline = tail.find('\n'); newline != std::string::npos) tail.erase(0, newline + 1);
    return tail;
}

}  // namespace

// The start URL is resolved once, here, so a later setting change only affects screens made
// afterwards.
HelpViewController::HelpViewController() : FormWebViewController(helpStartURL()) {}

void HelpViewController::viewWillAppear(bool animated) {
    FormWebViewController::viewWillAppear(animated);
    UIViewControllerFV::setupRevealToggle(*this);
}

bool HelpViewController::webViewShouldStartLoadWithRequestNavigationType(UIWebView& webView, const NSURLRequest& request,
                                                                         UIWebViewNavigationType type) {
    // This is an exact string match. The contact URL with a query, a fragment or an extra slash
    // loads as a normal page.
    if (request.URL().absoluteString() == HelpSettings::helpContactURL()) {
        // Returning false stops the load, and the current page's title becomes the mail's article
        // line.
        sendSupportEmailWithBodyCurrentPageTitle("", title());
        return false;
    }
    return FormWebViewController::webViewShouldStartLoadWithRequestNavigationType(webView, request, type);
}

void HelpViewController::sendSupportEmailWithBodyCurrentPageTitle(const std::string& body, const std::string& title) {
    // Without a mail account the user gets an alert and no composer is made.
    if (!MFMailComposeViewController::canSendMail()) {
        failedToSendEmail();
        return;
    }
    auto composer = MFMailComposeViewController::create();
    composer->setToRecipients({HelpSettings::supportEmailAddress()});
    // The body is plain text: the caller's text, then deviceInfo, then the article title on its
    // own line.
    composer->setMessageBodyIsHTML(body + deviceInfo() + StringFormat::fill("\nArticle: %@", {title}), false);
    // shared_from_this needs this screen to be owned by a shared pointer at the time the contact
    // link is tapped.
    composer->setMailComposeDelegate(std::dynamic_pointer_cast<MFMailComposeViewControllerDelegate>(shared_from_this()));
    // When there is no log data, the mail goes out without an attachment.
    if (auto log = logData()) composer->addAttachmentDataMimeTypeFileName(std::move(*log), "text/plain", "log.txt");
    composer->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    presentViewControllerAnimatedCompletion(composer, true);
}

std::string HelpViewController::deviceInfo() const {
    // Yields two blank lines, a "--" separator, a line with the app name, version and debug
    // identifier, then the model line and the OS line.
    return StringFormat::fill("\n\n--\n%@ %@ (%@)\nDevice Model: %@\nOS: %@ %@",
                              {helpDisplayName(), FVEnvironment::sharedFVEnvironment().versionString(),
                               Settings::sharedSettings().debugID(), UIDeviceHardware::platformString(),
                               UIDeviceHardware::systemName(), UIDeviceHardware::systemRelease()});
}

std::optional<NSData> HelpViewController::logData() const {
    auto logger = FVEnvironment::sharedFVEnvironment().fileLogger();
    if (!logger) return std::nullopt;
    // What was logged up to now belongs in the mail.
    Logging::flush();
    // The first of the logger's sorted paths is the file that gets attached.
    const auto files = logger->sortedLogFilePaths();
    if (files.empty()) return std::nullopt;
    SafeFile::Refusal refusal;
    // The read is capped at kMaximumLogAttachmentBytes. Only a too-large refusal (EFBIG) falls
    // back to reading the tail; any other refusal gives no attachment.
    auto text = SafeFile::read(files.front(), kMaximumLogAttachmentBytes, &refusal);
    if (!text && refusal.code == EFBIG) text = helpReadTail(files.front(), kMaximumLogAttachmentBytes);
    if (!text) return std::nullopt;
    return NSData(text->begin(), text->end());
}

void HelpViewController::failedToSendEmail() {
    UIAlertViewHelpers::alertWithBody(
        NSLocalizedString("Error"),
        NSLocalizedString("Folivo Scan relies on the Apple Mail app to send emails. It looks like that no mail account has been "
                          "configured in the Mail app. Make sure you configure at least one in your device's settings."));
}

void HelpViewController::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& controller,
                                                       MFMailComposeResult result, const NSError* error) {
    // Dismissal and failure reporting are shared with the about screen.
    MailComposeResultHandling::dismissComposerTellingFailure(controller, result, error);
}
