#pragma once
// How the help and about screens end a mail composer: it is dismissed whatever the result, as on
// the platform; a message that could not be sent (an address setting the mail cannot carry, a
// full disk) is also told to the user, with the reason, once the sheet is gone, and logged.
// Without that, a refused mail would close as if it had been sent.

#include "MessageUI/MFMailComposeViewController.h"

namespace MailComposeResultHandling {

void dismissComposerTellingFailure(MFMailComposeViewController& controller, MFMailComposeResult result, const NSError* error);

}  // namespace MailComposeResultHandling
