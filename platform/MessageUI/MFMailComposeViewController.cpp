#include "MessageUI/MFMailComposeViewController.h"

#include <atomic>

#include "Foundation/NSUserDefaults.h"
#include "MessageUI/MFComposeSheet.h"
#include "MessageUI/MFOutbox.h"

namespace {

std::optional<bool>& mailComposeCanSendOverride() {
    static std::optional<bool> can;
    return can;
}

std::string mailComposeJoined(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

}  // namespace

std::shared_ptr<MFMailComposeViewController> MFMailComposeViewController::create() {
    std::shared_ptr<MFMailComposeViewController> composer(new MFMailComposeViewController());
    composer->sheet_ = MFComposeSheet::forComposer(composer);
    composer->message_.from = senderAddress();
    composer->setViewControllers({composer->sheet_});
    composer->refreshSheet();
    return composer;
}

bool MFMailComposeViewController::canSendMail() { return mailComposeCanSendOverride().value_or(true); }

void MFMailComposeViewController::setCanSendMailForTesting(std::optional<bool> can) { mailComposeCanSendOverride() = can; }

std::optional<std::string> MFMailComposeViewController::senderAddress() {
    auto value = NSUserDefaults::standardUserDefaults()->stringForKey(kSenderAddressSetting);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

void MFMailComposeViewController::setSubject(std::string subject) {
    message_.subject = std::move(subject);
    sheet_->setTitle(message_.subject.empty() ? "New Message" : message_.subject);
    refreshSheet();
}

void MFMailComposeViewController::setToRecipients(std::vector<std::string> recipients) {
    message_.to = std::move(recipients);
    refreshSheet();
}

void MFMailComposeViewController::setCcRecipients(std::vector<std::string> recipients) {
    message_.cc = std::move(recipients);
    refreshSheet();
}

void MFMailComposeViewController::setBccRecipients(std::vector<std::string> recipients) {
    message_.bcc = std::move(recipients);
    refreshSheet();
}

void MFMailComposeViewController::setMessageBodyIsHTML(std::string body, bool isHTML) {
    message_.body = std::move(body);
    message_.bodyIsHTML = isHTML;
    refreshSheet();
}

void MFMailComposeViewController::addAttachmentDataMimeTypeFileName(NSData data, std::string mimeType, std::string fileName) {
    message_.attachments.push_back({std::move(data), std::move(mimeType), std::move(fileName)});
    refreshSheet();
}

void MFMailComposeViewController::refreshSheet() {
    std::vector<std::string> lines{"To: " + mailComposeJoined(message_.to)};
    if (!message_.cc.empty()) lines.push_back("Cc: " + mailComposeJoined(message_.cc));
    if (!message_.bcc.empty()) lines.push_back("Bcc: " + mailComposeJoined(message_.bcc));
    lines.push_back("Subject: " + message_.subject);
    lines.push_back(message_.body);
    for (const auto& attachment : message_.attachments)
        lines.push_back("Attachment: " + attachment.fileName + " (" + std::to_string(attachment.data.size()) + " bytes)");
    sheet_->setLines(std::move(lines));
}

void MFMailComposeViewController::send() {
    message_.date = std::chrono::system_clock::now();
    std::string why;
    auto text = message_.render(&why);
    std::optional<std::filesystem::path> file;
    if (text) file = MFOutbox::write("mail", *text, &why);
    if (!file) {
        const NSError error = NSError::errorWithDescription(std::string(MFMailComposeErrorDomain), MFMailComposeErrorCodeSendFailed,
                                                            "The message was not sent: " + why + ".");
        finish(MFMailComposeResult::Failed, &error);
        return;
    }
    writtenFile_ = file;
    MFOutbox::announce("Mail written to " + file->string());
    finish(MFMailComposeResult::Sent, nullptr);
}

void MFMailComposeViewController::cancel() { finish(MFMailComposeResult::Cancelled, nullptr); }

void MFMailComposeViewController::finish(MFMailComposeResult result, const NSError* error) {
    auto self = std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
    if (auto delegate = delegate_.lock()) delegate->mailComposeControllerDidFinishWithResultError(*self, result, error);
}
