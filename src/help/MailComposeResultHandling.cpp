/*
 * Ends a mail composer session. It decides whether the user must be told of a failure, logs it,
 * and dismisses the composer through its presenter, showing the alert only once the dismissal
 * completes.
 */
#include "help/MailComposeResultHandling.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "ui/UIAlertView+Helpers.h"

namespace MailComposeResultHandling {

void dismissComposerTellingFailure(MFMailComposeViewController& controller, MFMailComposeResult result, const NSError* error) {
    std::function<void()> tell;
    // Cancelled, saved and sent results leave tell empty, so only a failure is reported.
    if (result == MFMailComposeResult::Failed) {
        const std::string reason = error ? error->localizedDescription() : NSLocalizedString("The message was not sent.");
        FVLogWarn("Mail not sent: {}", reason);
        tell = [reason] { UIAlertViewHelpers::alertWithBody(NSLocalizedString("The Email Could Not Be Sent"), reason); };
    }
    auto presenter = controller.presentingViewController();
    // Without a presenter there is nothing to dismiss, so a failure is told at once.
    if (!presenter) {
        if (tell) tell();
        return;
    }
    presenter->dismissViewControllerAnimatedCompletion(true, tell);
}

}  // namespace MailComposeResultHandling
