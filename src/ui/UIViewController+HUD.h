#pragma once
// The progress overlay over the whole app window.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "HUD/ProgressHUD.h"
#include "UIKit/UIViewController.h"

namespace UIViewControllerHUD {

// The application delegate's window: every overlay covers it whole.
UIViewPtr viewForHud(const UIViewController& controller);
// Shows an overlay, animated, labelled with the text (no label without one), and returns it.
std::shared_ptr<ProgressHUD> showHudWithText(const UIViewController& controller, const std::optional<std::string>& text);
// The same, and runs the operation away from the main thread; the overlay hides itself, animated,
// when the operation returns.
std::shared_ptr<ProgressHUD> showHudWithTextWhileExecuting(const UIViewController& controller,
                                                           const std::optional<std::string>& text,
                                                           std::function<void()> operation);
// Hides the overlays this screen showed, animated; those of other screens and operations stay.
// From another thread it hands itself to the main queue and returns at once.
void hideHud(const UIViewController& controller);

}  // namespace UIViewControllerHUD
