// The application's status bar and interface orientation, as the top controllers decide them.

#include "UIKit/UIApplication.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {

// Follows the controllers' hand-over to a child as long as they name one (at most a few levels;
// a controller that names an ancestor must not make this loop).
template <class Next>
std::shared_ptr<UIViewController> followChildren(std::shared_ptr<UIViewController> controller, Next next) {
    for (int depth = 0; controller && depth < 32; ++depth) {
        auto child = next(*controller);
        if (!child || child == controller) break;
        controller = child;
    }
    return controller;
}

}  // namespace

std::shared_ptr<UIViewController> UIApplication::topStatusBarController() {
    // The highest visible window that has a controller rules, from its root or the controller
    // presented over it that takes the status bar over.
    auto shown = UIWindow::windows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        auto controller = (*it)->rootViewController();
        if (!controller) continue;
        while (auto over = controller->presentationHost()->presentedControllerTakingOverStatusBar()) controller = over;
        return controller;
    }
    return nullptr;
}

std::shared_ptr<UIViewController> UIApplication::statusBarHiddenController() {
    return followChildren(topStatusBarController(), [](const UIViewController& c) { return c.childViewControllerForStatusBarHidden(); });
}

std::shared_ptr<UIViewController> UIApplication::statusBarStyleController() {
    return followChildren(topStatusBarController(), [](const UIViewController& c) { return c.childViewControllerForStatusBarStyle(); });
}

bool UIApplication::isStatusBarHidden() const {
    if (!viewControllerBasedStatusBar_) return statusBarHidden_;
    auto controller = statusBarHiddenController();
    return controller ? controller->prefersStatusBarHidden() : statusBarHidden_;
}

UIStatusBarStyle UIApplication::statusBarStyle() const {
    if (!viewControllerBasedStatusBar_) return statusBarStyle_;
    auto controller = statusBarStyleController();
    return controller ? controller->preferredStatusBarStyle() : statusBarStyle_;
}

void UIApplication::setStatusBarHiddenWithAnimation(bool hidden, UIStatusBarAnimation) { statusBarHidden_ = hidden; }

void UIApplication::setStatusBarStyleAnimated(UIStatusBarStyle style, bool) { statusBarStyle_ = style; }

UIInterfaceOrientation UIApplication::statusBarOrientation() const { return UIScreen::mainScreen().interfaceOrientation(); }
