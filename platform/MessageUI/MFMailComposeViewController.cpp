/*
 * A mail composer that keeps one message, mirrors it into its compose sheet after every setter
 * through refreshSheet, and takes a person's edits from the sheet back into the message. send
 * renders the message and writes it to the outbox, and cancel ends without sending; both report
 * through finish to the delegate, if one still lives. create is the way to build one, because
 * refreshSheet and finish call shared_from_this and every setter needs the sheet to exist.
 */
#include "MessageUI/MFMailComposeViewController.h"

#include <atomic>
#include <pwd.h>
#include <unistd.h>

#include "Foundation/NSUserDefaults.h"
#include "MessageUI/MFComposeSheet.h"
#include "MessageUI/MFOutbox.h"

namespace {

std::optional<bool>& mailComposeCanSendOverride() {
    // A test override; while it is unset, canSendMail answers true.
    static std::optional<bool> can;
    return can;
}

std::string mailComposeJoined(const std::vector<std::string>& items) {
    std::string out;
    // {"a@x", "b@y"} becomes "a@x, b@y"; an empty list becomes "".
    for (const auto& item : items) out += (out.empty() ? "" : ", ") + item;
    return out;
}

// "a@x, b@y" as typed into an address field: the addresses, without blanks or empty entries.
std::vector<std::string> mailComposeAddresses(const std::string& text) {
    std::vector<std::string> addresses;
    std::size_t start = 0;
    // Using <= reads the item after the last comma too. For "a@x, ,b@y" the items are "a@x", " "
    // and "b@y", and the blank one is skipped. Empty text yields one empty item and no addresses.
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = text.substr(start, comma - start);
        const auto first = item.find_first_not_of(" \t");
        // Spaces and tabs are trimmed from both ends of each item.
        if (first != std::string::npos) addresses.push_back(item.substr(first, item.find_last_not_of(" \t") - first + 1));
        start = comma + 1;
    }
    return addresses;
}

// As mail programs do without a configured sender: the login name at the host name.
std::optional<std::string> loginAtHost() {
    const struct passwd* user = ::getpwuid(::geteuid());
    // The buffer starts zeroed and gethostname gets one byte less than its size, so the name
    // always ends in a zero byte.
    char host[256] = {};
    if (!user || !user->pw_name || ::gethostname(host, sizeof host - 1) != 0) return std::nullopt;
    const std::string address = std::string(user->pw_name) + "@" + host;
    // A login and host that do not form a plain address give no sender at all.
    if (!MIMEMessage::isPlainAddress(address)) return std::nullopt;
    return address;
}

}  // namespace

std::shared_ptr<MFMailComposeViewController> MFMailComposeViewController::create() {
    // The composer must be owned by a shared_ptr before the sheet is made, since forComposer keeps
    // a weak pointer to it.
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
    // An empty setting counts as unset and falls back to login@host, which may also be none.
    if (!value || value->empty()) return loginAtHost();
    return value;
}

void MFMailComposeViewController::setSubject(std::string subject) {
    message_.subject = std::move(subject);
    // The sheet's title follows the subject and shows "New Message" while the subject is empty.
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
    // What a person fills in before Send; each change goes straight into the message.
    std::weak_ptr<MFMailComposeViewController> weak = std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
    // The same four fields are passed on every refresh, so the sheet keeps its text field views
    // and only updates their text.
    sheet_->setFields({{"To", mailComposeJoined(message_.to)},
                       {"Cc", mailComposeJoined(message_.cc)},
                       {"Subject", message_.subject},
                       {"Body", message_.body}},
                      [weak](const std::string& name, const std::string& text) {
                          auto self = weak.lock();
                          if (!self) return;
                          // To and Cc edits are parsed into addresses without a refresh, so the
                          // field keeps exactly what was typed.
                          if (name == "To") self->message_.to = mailComposeAddresses(text);
                          else if (name == "Cc") self->message_.cc = mailComposeAddresses(text);
                          else if (name == "Body") {
                              self->message_.body = text;
                              // A refresh follows a body edit so that a body that now has a line
                              // break also appears in full as a label.
                              self->refreshSheet();
                          }
                          else if (name == "Subject") {
                              self->message_.subject = text;
                              self->sheet_->setTitle(text.empty() ? "New Message" : text);
                          }
                      });
    std::vector<std::string> lines;
    // Bcc has no field and is shown only as a line.
    if (!message_.bcc.empty()) lines.push_back("Bcc: " + mailComposeJoined(message_.bcc));
    // A one-line field shows a body of several lines only in part: the whole of it reads below.
    if (message_.body.find('\n') != std::string::npos) lines.push_back(message_.body);
    for (const auto& attachment : message_.attachments)
        lines.push_back("Attachment: " + attachment.fileName + " (" + std::to_string(attachment.data.size()) + " bytes)");
    sheet_->setLines(std::move(lines));
}

void MFMailComposeViewController::send() {
    // The message is stamped with the time it is sent, not the time it was composed.
    message_.date = std::chrono::system_clock::now();
    std::string why;
    auto text = message_.render(&why);
    std::optional<std::filesystem::path> file;
    // Either step can fail, and its reason is placed in why for the error below.
    if (text) file = MFOutbox::write("mail", *text, &why);
    if (!file) {
        const NSError error = NSError::errorWithDescription(std::string(MFMailComposeErrorDomain), MFMailComposeErrorCodeSendFailed,
                                                            "The message was not sent: " + why + ".");
        // A failure is reported to the delegate with an error, and nothing is announced.
        finish(MFMailComposeResult::Failed, &error);
        return;
    }
    // The path of the written file is kept after a successful send.
    writtenFile_ = file;
    MFOutbox::announce("Mail written to " + file->string());
    finish(MFMailComposeResult::Sent, nullptr);
}

void MFMailComposeViewController::cancel() { finish(MFMailComposeResult::Cancelled, nullptr); }

void MFMailComposeViewController::finish(MFMailComposeResult result, const NSError* error) {
    auto self = std::static_pointer_cast<MFMailComposeViewController>(shared_from_this());
    // With no living delegate, the result goes nowhere.
    if (auto delegate = delegate_.lock()) delegate->mailComposeControllerDidFinishWithResultError(*self, result, error);
}
