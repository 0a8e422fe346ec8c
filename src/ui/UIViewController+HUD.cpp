#include "ui/UIViewController+HUD.h"

#include "Dispatch/Dispatch.h"
#include "ui/UIViewController+FV.h"

namespace UIViewControllerHUD {

UIViewPtr viewForHud(const UIViewController&) { return UIViewControllerFV::applicationWindow(); }

std::shared_ptr<ProgressHUD> showHudWithText(const UIViewController& controller, const std::optional<std::string>& text) {
    auto hud = ProgressHUD::showInViewAnimated(viewForHud(controller), true);
    if (hud && text) hud->setLabelText(*text);
    return hud;
}

std::shared_ptr<ProgressHUD> showHudWithTextWhileExecuting(const UIViewController& controller,
                                                           const std::optional<std::string>& text,
                                                           std::function<void()> operation) {
    auto hud = showHudWithText(controller, text);
    if (hud) hud->showWhileExecuting(std::move(operation), true);
    return hud;
}

namespace {
void hideAllOnWindow() { ProgressHUD::hideAllInViewAnimated(UIViewControllerFV::applicationWindow(), true); }
}  // namespace

void hideHud(const UIViewController&) {
    if (!isMainThread()) {
        dispatch_async(dispatch_get_main_queue(), [] { hideAllOnWindow(); });
        return;
    }
    hideAllOnWindow();
}

}  // namespace UIViewControllerHUD
