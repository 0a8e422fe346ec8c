#include "ui/UIViewController+HUD.h"

#include <map>

#include "Dispatch/Dispatch.h"
#include "ui/UIViewController+FV.h"

namespace UIViewControllerHUD {

namespace {

// Every overlay covers the same window, so a screen finds its own by who showed it: a turn that
// ends must not take away the "Importing…" of an import still under way. Main thread only.
using HudOwner = const UIViewController*;

std::map<HudOwner, std::vector<std::weak_ptr<ProgressHUD>>>& hudsShownByScreen() {
    static std::map<HudOwner, std::vector<std::weak_ptr<ProgressHUD>>> shown;
    return shown;
}

void hideHudsOf(HudOwner owner) {
    auto& shown = hudsShownByScreen();
    auto found = shown.find(owner);
    if (found == shown.end()) return;
    const auto huds = std::move(found->second);
    shown.erase(found);
    for (const auto& weak : huds)
        if (auto hud = weak.lock(); hud && !hud->isHiding()) hud->hideAnimated(true);
}

// Overlays that are gone no longer tie their screens' addresses.
void forgetHiddenHuds() {
    auto& shown = hudsShownByScreen();
    for (auto it = shown.begin(); it != shown.end();) {
        std::erase_if(it->second, [](const std::weak_ptr<ProgressHUD>& weak) {
            auto hud = weak.lock();
            return !hud || hud->isHiding();
        });
        it = it->second.empty() ? shown.erase(it) : std::next(it);
    }
}

}  // namespace

UIViewPtr viewForHud(const UIViewController&) { return UIViewControllerFV::applicationWindow(); }

std::shared_ptr<ProgressHUD> showHudWithText(const UIViewController& controller, const std::optional<std::string>& text) {
    auto hud = ProgressHUD::showInViewAnimated(viewForHud(controller), true);
    if (!hud) return hud;
    if (text) hud->setLabelText(*text);
    forgetHiddenHuds();
    hudsShownByScreen()[&controller].push_back(hud);
    return hud;
}

std::shared_ptr<ProgressHUD> showHudWithTextWhileExecuting(const UIViewController& controller,
                                                           const std::optional<std::string>& text,
                                                           std::function<void()> operation) {
    auto hud = showHudWithText(controller, text);
    if (hud) hud->showWhileExecuting(std::move(operation), true);
    return hud;
}

void hideHud(const UIViewController& controller) {
    const HudOwner owner = &controller;
    if (!isMainThread()) {
        dispatch_async(dispatch_get_main_queue(), [owner] { hideHudsOf(owner); });
        return;
    }
    hideHudsOf(owner);
}

}  // namespace UIViewControllerHUD
