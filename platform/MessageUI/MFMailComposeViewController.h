#pragma once
// The mail composer. On Linux, Send writes the message (MIMEMessage) into the outbox
// (MFOutbox) instead of handing it to a mail account, says on the console where it went and
// reports "sent" to the delegate; a message that cannot be written (a header with a line break, an
// address that is not plain, a full disk) reports "failed" with the reason and writes nothing.
// The composer's delegate dismisses it, as on the platform.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSData.h"
#include "Foundation/NSError.h"
#include "MessageUI/MIMEMessage.h"
#include "UIKit/UINavigationController.h"

class MFComposeSheet;
class MFMailComposeViewController;

// The platform's numbers.
enum class MFMailComposeResult : int { Cancelled = 0, Saved = 1, Sent = 2, Failed = 3 };

inline constexpr std::string_view MFMailComposeErrorDomain = "MFMailComposeErrorDomain";
inline constexpr long MFMailComposeErrorCodeSendFailed = 1;

class MFMailComposeViewControllerDelegate {
public:
    virtual ~MFMailComposeViewControllerDelegate() = default;
    // `error` is set for Failed only.
    virtual void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController&, MFMailComposeResult,
                                                               const NSError*) {}
};

class MFMailComposeViewController : public UINavigationController {
public:
    static std::shared_ptr<MFMailComposeViewController> create();

    // Whether mail can go out: the outbox is always there, unless a test says otherwise.
    static bool canSendMail();
    static void setCanSendMailForTesting(std::optional<bool> can);
    // The sender written as From; none unless a setting gives one ("MailFromAddress").
    static std::optional<std::string> senderAddress();

    std::weak_ptr<MFMailComposeViewControllerDelegate> mailComposeDelegate() const { return delegate_; }
    void setMailComposeDelegate(std::weak_ptr<MFMailComposeViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void setSubject(std::string subject);
    void setToRecipients(std::vector<std::string> recipients);
    void setCcRecipients(std::vector<std::string> recipients);
    void setBccRecipients(std::vector<std::string> recipients);
    void setMessageBodyIsHTML(std::string body, bool isHTML);
    void addAttachmentDataMimeTypeFileName(NSData data, std::string mimeType, std::string fileName);

    const MIMEMessage& message() const { return message_; }
    // The file the last Send wrote.
    const std::optional<std::filesystem::path>& writtenFile() const { return writtenFile_; }

    // What the sheet's buttons do.
    void send();
    void cancel();

    // Key of the sender setting in the user defaults.
    static constexpr const char* kSenderAddressSetting = "MailFromAddress";

private:
    MFMailComposeViewController() = default;
    void refreshSheet();
    void finish(MFMailComposeResult result, const NSError* error);

    std::weak_ptr<MFMailComposeViewControllerDelegate> delegate_;
    std::shared_ptr<MFComposeSheet> sheet_;
    MIMEMessage message_;
    std::optional<std::filesystem::path> writtenFile_;
};
