/*
 * Builds alerts whose first named button is the cancel button, appends the extra buttons in the
 * given order and shows each alert before returning it. The delegate forms pass the delegate on,
 * and the callback form instead installs a per-alert dismiss handler. The short forms all reduce
 * to the delegate form.
 */
#include "ui/UIAlertView+Helpers.h"

#include "Foundation/NSBundle.h"

namespace UIAlertViewHelpers {

std::shared_ptr<UIAlertView> alertWithBodyFirstButtonNamedWithExtraButtonsInforming(
    const std::string& title, const std::string& body, const std::string& firstButtonName,
    const std::vector<std::string>& extraButtons, std::weak_ptr<UIAlertViewDelegate> delegate) {
    auto alert = std::make_shared<UIAlertView>(title, body, std::move(delegate), firstButtonName, std::vector<std::string>{});
    // Extras are appended one by one after construction, so their button indices follow the
    // vector's order.
    for (const auto& name : extraButtons) alert->addButtonWithTitle(name);
    alert->show();
    return alert;
}

std::shared_ptr<UIAlertView> alertWithBodyFirstButtonNamed(const std::string& title, const std::string& body,
                                                           const std::string& firstButtonName) {
    // No extras and an empty delegate: the alert only shows and closes.
    return alertWithBodyFirstButtonNamedWithExtraButtonsInforming(title, body, firstButtonName, {}, {});
}

std::shared_ptr<UIAlertView> alertWithBodyFirstButtonNamedInforming(const std::string& title, const std::string& body,
                                                                    const std::string& firstButtonName,
                                                                    std::weak_ptr<UIAlertViewDelegate> delegate) {
    return alertWithBodyFirstButtonNamedWithExtraButtonsInforming(title, body, firstButtonName, {}, std::move(delegate));
}

std::shared_ptr<UIAlertView> alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
    const std::string& title, const std::string& body, const std::string& firstButtonName,
    const std::vector<std::string>& extraButtons, DismissBlock onDismiss, CancelBlock onCancel) {
    auto alert = std::make_shared<UIAlertView>(title, body, std::weak_ptr<UIAlertViewDelegate>{}, firstButtonName,
                                               std::vector<std::string>{});
    for (const auto& name : extraButtons) alert->addButtonWithTitle(name);
    // The callbacks travel with this alert, so a second alert opened meanwhile cannot take them over.
    alert->setDismissHandler([onDismiss = std::move(onDismiss), onCancel = std::move(onCancel)](UIAlertView& dismissed,
                                                                                                 long buttonIndex) {
        // The cancel button is recognised by the alert's own cancel index, not by position.
        if (buttonIndex == dismissed.cancelButtonIndex()) {
            if (onCancel) onCancel();
        } else if (onDismiss) {
            // Subtracting 1 turns the alert's button index into an index among the extras, with
            // the cancel button taken as index 0. Example: with extras "A" and "B", tapping "B"
            // gives buttonIndex 2, and onDismiss receives 1.
            onDismiss(buttonIndex - 1);
        }
    });
    alert->show();
    return alert;
}

std::shared_ptr<UIAlertView> alertWithBody(const std::string& title, const std::string& body) {
    // The single button comes from the localized string table.
    return alertWithBodyFirstButtonNamed(title, body, NSLocalizedString("OK"));
}

std::shared_ptr<UIAlertView> alertWithBody(const std::string& body) { return alertWithBody("Folivo Scan", body); }

}  // namespace UIAlertViewHelpers
