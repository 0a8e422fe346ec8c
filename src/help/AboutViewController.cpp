/*
 * Builds the About screen as a grouped form: the version, four sharing actions, and a legal page
 * when its URL parses; a shake shows the debug ID. The email and SMS actions present system
 * composers from the navigation controller when there is one, and dismiss them in their delegate
 * callbacks. Following on Twitter runs in stages: show a HUD and ask for account access, list the
 * accounts on the main queue in an action sheet that carries them as an associated object, then
 * send the follow request for the picked one. Each asynchronous step holds the controller weakly
 * and reports through followDidFinish on the main queue.
 */
#include "help/AboutViewController.h"

#include "Dispatch/Dispatch.h"
#include "Forms/FormLabelElement.h"
#include "Forms/FormRootElement.h"
#include "Forms/FormSection.h"
#include "Forms/FormWebElement.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "Social/SLComposeViewController.h"
#include "Social/SLRequest.h"
#include "UIKit/UINavigationController.h"
#include "help/HelpSettings.h"
#include "help/MailComposeResultHandling.h"
#include "store/FVEnvironment.h"
#include "store/Settings.h"
#include "store/StringFormat.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+FV.h"
#include "ui/UIViewController+HUD.h"

namespace {

using AboutAccounts = std::vector<std::shared_ptr<ACAccount>>;

// Makes a row whose selection calls the given member function; the row holds the controller
// weakly, so the form it sits in does not keep the controller alive, and a selection after release
// does nothing.
std::shared_ptr<FormElement> aboutActionRow(const std::string& title, std::weak_ptr<AboutViewController> weak,
                                            void (AboutViewController::*action)()) {
    auto row = std::make_shared<FormElement>(title);
    row->setOnSelected([weak, action](FormElement&) {
        if (auto self = weak.lock()) ((*self).*action)();
    });
    return row;
}

}  // namespace

// Construction is in two steps because initialize calls shared_from_this, which needs a shared_ptr
// to already own the object.
std::shared_ptr<AboutViewController> AboutViewController::create() {
    std::shared_ptr<AboutViewController> about(new AboutViewController());
    about->initialize();
    return about;
}

void AboutViewController::initialize() {
    std::weak_ptr<AboutViewController> weak = std::static_pointer_cast<AboutViewController>(shared_from_this());
    auto root = std::make_shared<FormRootElement>(NSLocalizedString("About"));
    root->setGrouped(true);

    auto version = std::make_shared<FormSection>();
    version->addElement(std::make_shared<FormLabelElement>(FVEnvironment::sharedFVEnvironment().versionString(), ""));
    root->addSection(version);

    auto share = std::make_shared<FormSection>();
    share->addElement(aboutActionRow(NSLocalizedString("Tell a Friend by Email"), weak, &AboutViewController::tellAFriendByEmail));
    share->addElement(aboutActionRow(NSLocalizedString("Tell a Friend by SMS"), weak, &AboutViewController::tellAFriendBySMS));
    share->addElement(aboutActionRow(NSLocalizedString("Tell a Friend on Twitter"), weak, &AboutViewController::tellAFriendOnTwitter));
    share->addElement(aboutActionRow(StringFormat::fill(NSLocalizedString("Follow @%@ on Twitter"), {HelpSettings::socialAccountName()}),
                                     weak, &AboutViewController::followTwitter));
    root->addSection(share);

    auto legal = std::make_shared<FormSection>();
    // When the legal URL does not parse, the section is still added, empty.
    if (auto url = NSURL::URLWithString(HelpSettings::legalPageURL()))
        legal->addElement(std::make_shared<FormWebElement>(NSLocalizedString("Legal"), *url));
    root->addSection(legal);
    setRoot(root);
}

void AboutViewController::viewWillAppear(bool animated) {
    // The base class's appearance work runs first, then the reveal toggle is set up on this
    // screen.
    FVFormViewController::viewWillAppear(animated);
    UIViewControllerFV::setupRevealToggle(*this);
}

void AboutViewController::motionEndedWithEvent(UIEventSubtype motion, const UIEvent*) {
    // Only a shake shows the debug ID; other motions are ignored.
    if (motion != UIEventSubtype::MotionShake) return;
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Debug ID"), Settings::sharedSettings().debugID());
}

// Composers are presented from the navigation controller when this screen has one, otherwise from
// this screen.
std::shared_ptr<UIViewController> AboutViewController::presenterForComposers() {
    if (auto navigation = navigationController()) return navigation;
    return std::static_pointer_cast<UIViewController>(shared_from_this());
}

std::string AboutViewController::shareMessage() const {
    return StringFormat::fill(NSLocalizedString("With Folivo Scan, I can easily scan and send JPEG and PDF documents %@"),
                              {HelpSettings::appDownloadURL()});
}

void AboutViewController::tellAFriendByEmail() {
    // Without a mail account the action does nothing, with no alert.
    if (!MFMailComposeViewController::canSendMail()) return;
    auto composer = MFMailComposeViewController::create();
    composer->setSubject(NSLocalizedString("Folivo Scan for iOS"));
    composer->setMessageBodyIsHTML(shareMessage(), false);
    composer->setMailComposeDelegate(std::dynamic_pointer_cast<MFMailComposeViewControllerDelegate>(shared_from_this()));
    presenterForComposers()->presentViewControllerAnimatedCompletion(composer, true);
}

void AboutViewController::tellAFriendBySMS() {
    if (!MFMessageComposeViewController::canSendText()) return;
    auto composer = MFMessageComposeViewController::create();
    composer->setBody(shareMessage());
    composer->setMessageComposeDelegate(std::dynamic_pointer_cast<MFMessageComposeViewControllerDelegate>(shared_from_this()));
    presenterForComposers()->presentViewControllerAnimatedCompletion(composer, true);
}

void AboutViewController::tellAFriendOnTwitter() {
    // Unlike the mail and SMS actions, the availability of the service is not checked, and the
    // sheet is presented from this screen itself.
    auto sheet = SLComposeViewController::composeViewControllerForServiceType(SLServiceTypeTwitter);
    sheet->setInitialText(StringFormat::fill(NSLocalizedString("I scan my paper with #FolivoScan by @%@: %@"),
                                             {HelpSettings::socialAccountName(), HelpSettings::appDownloadURL()}));
    // The sheet stores its own handler, so it is held weakly there to avoid the sheet owning
    // itself.
    std::weak_ptr<SLComposeViewController> weakSheet = sheet;
    sheet->setCompletionHandler([weakSheet](SLComposeViewControllerResult) {
        if (auto shown = weakSheet.lock()) shown->dismissViewControllerAnimatedCompletion(true);
    });
    presentViewControllerAnimatedCompletion(sheet, true);
}

void AboutViewController::followTwitter() {
    UIViewControllerHUD::showHudWithText(*this, std::nullopt);
    const auto type = accountStore_->accountTypeWithAccountTypeIdentifier(ACAccountTypeIdentifierTwitter);
    std::weak_ptr<AboutViewController> weak = std::static_pointer_cast<AboutViewController>(shared_from_this());
    // The granted flag and error are not read: the accounts are listed on the main queue either
    // way, and an empty list gives the alert below.
    accountStore_->requestAccessToAccountsWithTypeOptionsCompletion(type, [weak, type](bool, const NSError*) {
        dispatch_async(dispatch_get_main_queue(), [weak, type] {
            auto self = weak.lock();
            if (!self) return;
            UIViewControllerHUD::hideHud(*self);
            // Shared so the action sheet can keep the list alive as its associated object until a
            // button is picked.
            auto accounts = std::make_shared<AboutAccounts>(self->accountStore_->accountsWithAccountType(type));
            if (accounts->empty()) {
                UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error"),
                                                  NSLocalizedString("You do not have any Twitter account configured on your device."));
                return;
            }
            auto sheet = std::make_shared<UIActionSheet>(NSLocalizedString("Which Twitter account do you want to use?"),
                                                         std::static_pointer_cast<UIActionSheetDelegate>(self), "", "",
                                                         std::vector<std::string>{});
            // Buttons are added in account order, so button i stands for accounts[i]; the cancel
            // button is added after them.
            for (const auto& account : *accounts) sheet->addButtonWithTitle(StringFormat::fill("@%@", {account->username()}));
            sheet->setCancelButtonIndex(sheet->addButtonWithTitle(NSLocalizedString("Cancel")));
            sheet->setAssociatedObject(kAccountsKey, accounts);
            sheet->showInView(self->view());
        });
    });
}

// Finds the picked account through the list stored on the sheet; the cancel button, a missing list
// or an index outside the list does nothing.
void AboutViewController::actionSheetClickedButtonAtIndex(UIActionSheet& sheet, long buttonIndex) {
    if (buttonIndex == sheet.cancelButtonIndex()) return;
    auto accounts = std::static_pointer_cast<AboutAccounts>(sheet.associatedObject(kAccountsKey));
    if (!accounts || buttonIndex < 0 || static_cast<std::size_t>(buttonIndex) >= accounts->size()) return;
    follow((*accounts)[static_cast<std::size_t>(buttonIndex)]);
}

void AboutViewController::follow(const std::shared_ptr<ACAccount>& account) {
    // The request carries the user's account: it goes over https (or to this machine), never plain http.
    auto url = NSURL::URLWithString(HelpSettings::socialAPIURL() + "/1/friendships/create.format");
    // An empty base URL, one that does not parse, or one that is neither https nor loopback ends
    // at once with a made-up error and status 0, so followDidFinish shows the failure.
    if (HelpSettings::socialAPIURL().empty() || !url || !SLRequestIsSecureOrLoopback(*url)) {
        const NSError error = NSError::errorWithDescription("SocialErrorDomain", 1, NSLocalizedString("Following is not available."));
        followDidFinish(0, &error);
        return;
    }
    auto request = SLRequest::requestForServiceTypeRequestMethodURLParameters(SLServiceTypeTwitter, SLRequestMethod::POST, *url,
                                                                              {{"user_id", HelpSettings::socialAccountID()}});
    request->setAccount(account);
    FVLogInfo("Follow with Twitter account {}", account->username());
    UIViewControllerHUD::showHudWithText(*this, std::nullopt);
    std::weak_ptr<AboutViewController> weak = std::static_pointer_cast<AboutViewController>(shared_from_this());
    // The handler copies the status and the error into values so the main-queue block owns them
    // instead of a pointer that is only valid during this call.
    request->performRequestWithHandler([weak](const NSData&, const NSHTTPURLResponse& response, const NSError* error) {
        const long status = response.statusCode;
        std::optional<NSError> failure = error ? std::optional<NSError>(*error) : std::nullopt;
        dispatch_async(dispatch_get_main_queue(), [weak, status, failure] {
            if (auto self = weak.lock()) self->followDidFinish(status, failure ? &*failure : nullptr);
        });
    });
}

void AboutViewController::followDidFinish(long statusCode, const NSError* error) {
    UIViewControllerHUD::hideHud(*this);
    const std::string account = HelpSettings::socialAccountName();
    // Success needs both no error and a 2xx status: 200 succeeds, while 403 with no error fails
    // with the reason "status 403".
    if (!error && statusCode >= 200 && statusCode < 300) {
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("Success!"),
                                          StringFormat::fill(NSLocalizedString("You are now following @%@ on Twitter."), {account}));
        return;
    }
    const std::string reason = error ? error->localizedDescription() : "status " + std::to_string(statusCode);
    FVLogWarn("Follow failed: {}", reason);
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error"),
                                      StringFormat::fill(NSLocalizedString("Could not follow @%@ on Twitter (%@)."), {account, reason}));
}

// Dismissal and any failure message are left to the shared mail result handling.
void AboutViewController::mailComposeControllerDidFinishWithResultError(MFMailComposeViewController& controller,
                                                       MFMailComposeResult result, const NSError* error) {
    MailComposeResultHandling::dismissComposerTellingFailure(controller, result, error);
}

// The result is ignored; the composer is only dismissed from whichever controller presented it.
void AboutViewController::messageComposeViewControllerDidFinishWithResult(MFMessageComposeViewController& controller,
                                                                          MessageComposeResult) {
    if (auto presenter = controller.presentingViewController()) presenter->dismissViewControllerAnimatedCompletion(true);
}
