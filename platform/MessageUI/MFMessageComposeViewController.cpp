/*
 * Composes a text message and, on Send, writes it into the outbox as a message file, then tells
 * the delegate the result. Every setter refreshes the sheet, which shows the To line and the body.
 * Send checks the recipients character by character, renders a MIMEMessage that holds only the
 * body, puts the To line in front of it and hands the whole to MFOutbox. A recipient with any
 * character other than digits and "+-() " fails the send before anything is written.
 */
#include "MessageUI/MFMessageComposeViewController.h"

#include "MessageUI/MFComposeSheet.h"
#include "MessageUI/MFOutbox.h"
#include "MessageUI/MIMEMessage.h"

namespace {

// Process-wide override shared by every composer; while no test has set it, canSendText falls back
// to true.
std::optional<bool>& messageComposeCanSendOverride() {
    static std::optional<bool> can;
    return can;
}

// A text goes to phone numbers, which are no e-mail addresses: only the characters of a number
// pass into the To line.
std::string messageComposeHeaderLine(const std::vector<std::string>& recipients, bool* refused) {
    std::string line;
    for (const auto& recipient : recipients) {
        for (char c : recipient) {
            // One bad character in any recipient marks the whole list refused, yet the recipient
            // still goes into the line; each caller decides what refusal means.
            if (!std::isdigit(static_cast<unsigned char>(c)) && std::string_view("+-() ").find(c) == std::string_view::npos) *refused = true;
        }
        // The separator goes only between items: ["+1 555", "123"] gives "+1 555, 123".
        line += (line.empty() ? "" : ", ") + recipient;
    }
    return line;
}

}  // namespace

// finish relies on shared_from_this, which needs the composer to be owned by a shared_ptr; with
// the constructor private, create is the way to get one.
std::shared_ptr<MFMessageComposeViewController> MFMessageComposeViewController::create() {
    std::shared_ptr<MFMessageComposeViewController> composer(new MFMessageComposeViewController());
    composer->sheet_ = MFComposeSheet::forComposer(composer);
    composer->setViewControllers({composer->sheet_});
    composer->refreshSheet();
    return composer;
}

bool MFMessageComposeViewController::canSendText() { return messageComposeCanSendOverride().value_or(true); }

void MFMessageComposeViewController::setCanSendTextForTesting(std::optional<bool> can) { messageComposeCanSendOverride() = can; }

void MFMessageComposeViewController::setBody(std::string body) {
    body_ = std::move(body);
    refreshSheet();
}

void MFMessageComposeViewController::setRecipients(std::vector<std::string> recipients) {
    recipients_ = std::move(recipients);
    refreshSheet();
}

void MFMessageComposeViewController::refreshSheet() {
    bool ignored = false;
    // The sheet shows the To line even when a recipient would be refused, so what the user sees is
    // what Send will check.
    sheet_->setLines({"To: " + messageComposeHeaderLine(recipients_, &ignored), body_});
}

void MFMessageComposeViewController::send() {
    bool refused = false;
    const std::string to = messageComposeHeaderLine(recipients_, &refused);
    // Fails before any file is written; this delegate gets Failed with no reason attached.
    if (refused) {
        finish(MessageComposeResult::Failed);
        return;
    }
    MIMEMessage message;
    message.body = body_;
    // The To line goes ahead of the rendered headers rather than through MIMEMessage, whose
    // address check would refuse a phone number; with no recipients there is no To line.
    std::string text = to.empty() ? "" : "To: " + to + "\r\n";
    auto rendered = message.render();
    std::optional<std::filesystem::path> file;
    // A failed render and a failed write both end as Failed.
    if (rendered) file = MFOutbox::write("text", text + *rendered, nullptr);
    if (!file) {
        finish(MessageComposeResult::Failed);
        return;
    }
    // Set only on success, so a failed send leaves the previous file's path in place.
    writtenFile_ = file;
    MFOutbox::announce("Text message written to " + file->string());
    finish(MessageComposeResult::Sent);
}

void MFMessageComposeViewController::cancel() { finish(MessageComposeResult::Cancelled); }

// The strong reference keeps the composer alive for the call, even if the delegate drops its own
// reference while handling the result.
void MFMessageComposeViewController::finish(MessageComposeResult result) {
    auto self = std::static_pointer_cast<MFMessageComposeViewController>(shared_from_this());
    if (auto delegate = delegate_.lock()) delegate->messageComposeViewControllerDidFinishWithResult(*self, result);
}
