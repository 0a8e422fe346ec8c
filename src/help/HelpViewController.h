#pragma once
// The maker's online help in the toolkit's web screen. The help site's contact link does not
// load: it becomes a support mail that carries the device, the version, the debug identifier, the
// article being read and the newest log file.

#include <optional>
#include <string>

#include "Forms/FormWebViewController.h"
#include "Foundation/NSData.h"
#include "MessageUI/MFMailComposeViewController.h"

class HelpViewController : public FormWebViewController, public MFMailComposeViewControllerDelegate {
public:
    HelpViewController();

    void viewWillAppear(bool animated) override;
    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView& webView, const NSURLRequest& request,
                                                         UIWebViewNavigationType type) override;

    void sendSupportEmailWithBodyCurrentPageTitle(const std::string& body, const std::string& title);
    std::string deviceInfo() const;
    // The newest log file's contents; no value without a log file.
    std::optional<NSData> logData() const;
    void failedToSendEmail();

    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& controller, MFMailComposeResult result,
                                                       const NSError* error) override;

    // A log file larger than this is attached by its last part only.
    static constexpr std::size_t kMaximumLogAttachmentBytes = 4 * 1024 * 1024;
};
