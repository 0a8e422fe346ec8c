#pragma once
// The about screen: the version, telling a friend (mail, text message, a social-network post),
// following the maker's account on the social network, and the legal notice. A shake shows the
// debug identifier.

#include <memory>

#include "MessageUI/MFMailComposeViewController.h"
#include "MessageUI/MFMessageComposeViewController.h"
#include "Social/ACAccountStore.h"
#include "UIKit/UIActionSheet.h"
#include "ui/FVFormViewController.h"

class AboutViewController : public FVFormViewController,
                            public MFMailComposeViewControllerDelegate,
                            public MFMessageComposeViewControllerDelegate,
                            public UIActionSheetDelegate {
public:
    // The form's rows act on the screen, so it is made shared before the form is built.
    static std::shared_ptr<AboutViewController> create();

    void initialize();
    void viewWillAppear(bool animated) override;

    bool canBecomeFirstResponder() const override { return true; }
    void motionEndedWithEvent(UIEventSubtype motion, const UIEvent* event) override;

    void tellAFriendByEmail();
    void tellAFriendBySMS();
    void tellAFriendOnTwitter();
    void followTwitter();
    void actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long buttonIndex) override;

    void mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& controller, MFMailComposeResult result,
                                                       const NSError* error) override;
    void messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& controller,
                                                         MessageComposeResult result) override;

    // The association key of the account list on the follow sheet.
    static constexpr const char* kAccountsKey = "accounts";

private:
    AboutViewController() = default;
    std::shared_ptr<UIViewController> presenterForComposers();
    std::string shareMessage() const;
    void follow(const std::shared_ptr<ACAccount>& account);
    void followDidFinish(long statusCode, const NSError* error);

    std::shared_ptr<ACAccountStore> accountStore_ = std::make_shared<ACAccountStore>();
};
