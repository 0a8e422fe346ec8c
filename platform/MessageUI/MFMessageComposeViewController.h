#pragma once
// The text-message composer. On Linux, Send writes the text as a message file into the outbox
// (MFOutbox, the same form as mail: recipients in To, the text as its body), says on the console
// where it went and reports "sent"; the delegate dismisses the composer.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UIKit/UINavigationController.h"

class MFComposeSheet;
class MFMessageComposeViewController;

// The platform's numbers.
enum class MessageComposeResult : int { Cancelled = 0, Sent = 1, Failed = 2 };

class MFMessageComposeViewControllerDelegate {
public:
    virtual ~MFMessageComposeViewControllerDelegate() = default;
    virtual void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController&, MessageComposeResult) {}
};

class MFMessageComposeViewController : public UINavigationController {
public:
    static std::shared_ptr<MFMessageComposeViewController> create();

    static bool canSendText();
    static void setCanSendTextForTesting(std::optional<bool> can);

    std::weak_ptr<MFMessageComposeViewControllerDelegate> messageComposeDelegate() const { return delegate_; }
    void setMessageComposeDelegate(std::weak_ptr<MFMessageComposeViewControllerDelegate> delegate) {
        delegate_ = std::move(delegate);
    }

    const std::string& body() const { return body_; }
    void setBody(std::string body);
    const std::vector<std::string>& recipients() const { return recipients_; }
    void setRecipients(std::vector<std::string> recipients);
    const std::optional<std::filesystem::path>& writtenFile() const { return writtenFile_; }

    void send();
    void cancel();

private:
    MFMessageComposeViewController() = default;
    void refreshSheet();
    void finish(MessageComposeResult result);

    std::weak_ptr<MFMessageComposeViewControllerDelegate> delegate_;
    std::shared_ptr<MFComposeSheet> sheet_;
    std::string body_;
    std::vector<std::string> recipients_;
    std::optional<std::filesystem::path> writtenFile_;
};
