#pragma once
// Alerts in one call. The callback form keeps its callbacks with its own alert: with two alerts
// open, each alert's buttons run that alert's callbacks.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "UIKit/UIAlertView.h"

namespace UIAlertViewHelpers {

// Gets the index of the chosen extra button (the first extra button is 0).
using DismissBlock = std::function<void(long buttonIndex)>;
using CancelBlock = std::function<void()>;

// The first name is the cancel button; the extra names follow in order. Shows the alert.
std::shared_ptr<UIAlertView> alertWithBodyFirstButtonNamedWithExtraButtonsInforming(
    const std::string& title, const std::string& body, const std::string& firstButtonName,
    const std::vector<std::string>& extraButtons, std::weak_ptr<UIAlertViewDelegate> delegate);
std::shared_ptr<UIAlertView> alertWithBodyFirstButtonNamed(const std::string& title, const std::string& body,
                                                           const std::string& firstButtonName);
std::shared_ptr<UIAlertView> alertWithBodyFirstButtonNamedInforming(const std::string& title, const std::string& body,
                                                                    const std::string& firstButtonName,
                                                                    std::weak_ptr<UIAlertViewDelegate> delegate);
// The cancel button runs onCancel; an extra button runs onDismiss with its index among the extras.
std::shared_ptr<UIAlertView> alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
    const std::string& title, const std::string& body, const std::string& firstButtonName,
    const std::vector<std::string>& extraButtons, DismissBlock onDismiss, CancelBlock onCancel);
// One button, the localized "OK".
std::shared_ptr<UIAlertView> alertWithBody(const std::string& title, const std::string& body);
// Titled "Folivo Scan".
std::shared_ptr<UIAlertView> alertWithBody(const std::string& body);

}  // namespace UIAlertViewHelpers
