/*
 * Gathers view-controller helpers: reaching the reveal menu and the app window through hooks that
 * may be unset, storing a popover on a controller, deciding whether a controller is shown modally,
 * and a dismissal helper that always runs its completion.
 */
#include "ui/UIViewController+FV.h"

#include "Foundation/NSException.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIImage.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "ui/FVTableViewController.h"

namespace UIViewControllerFV {

namespace {
// The key under which the popover is stored as the controller's associated object.
constexpr const char* kFVPopoverController = "kFVPopoverController";
}

std::shared_ptr<UIViewController> revealController() {
    // While no provider is set, there is no reveal controller and the result is null.
    return revealControllerProvider ? revealControllerProvider() : nullptr;
}

std::shared_ptr<UIWindow> applicationWindow() {
    // A provider that returns null falls through to the key window, just like a missing provider.
    if (applicationWindowProvider) {
        if (auto window = applicationWindowProvider()) return window;
    }
    return UIWindow::keyWindow();
}

std::shared_ptr<UIPopoverController> fvPopoverController(const UIViewController& controller) {
    // The cast assumes that whatever is stored under the key is a popover; setFvPopoverController
    // is the writer here.
    return std::static_pointer_cast<UIPopoverController>(controller.associatedObject(kFVPopoverController));
}

void setFvPopoverController(UIViewController& controller, std::shared_ptr<UIPopoverController> popover) {
    controller.setAssociatedObject(kFVPopoverController, std::move(popover));
}

bool isModal(const UIViewController& controller) {
    auto presenting = controller.presentingViewController();
    // First case: the controller itself is what its presenter currently presents.
    if (presenting && presenting->presentedViewController().get() == &controller) return true;
    auto navigation = controller.navigationController();
    auto navigationPresenting = navigation ? navigation->presentingViewController() : nullptr;
    auto presentedByThat = navigationPresenting ? navigationPresenting->presentedViewController() : nullptr;
    // Neither presented nor in a navigation controller: both sides are empty, and so equal.
    return std::static_pointer_cast<UIViewController>(navigation) == presentedByThat;
}

void setupRevealToggle(UIViewController& controller) {
    // Modal screens get no menu button, and neither do table controllers that are not the main
    // one.
    if (isModal(controller)) return;
    if (auto* table = dynamic_cast<FVTableViewController*>(&controller); table && !table->isMainViewController()) return;
    // The button's action holds only a weak reference, so the button does not keep its controller
    // alive. Once the controller is gone, a tap does nothing.
    std::weak_ptr<UIViewController> weakController =
        std::static_pointer_cast<UIViewController>(controller.shared_from_this());
    auto button = UIBarButtonItem::initWithImageStyleTargetAction(
        UIImage::imageNamed("menu"), UIBarButtonItemStyle::Bordered, [weakController](UIBarButtonItem&) {
            if (auto owner = weakController.lock()) revealToggle(*owner);
        });
    button->setAccessibilityLabel("Menu");
    controller.navigationItem()->setLeftBarButtonItem(button);
    controller.navigationItem()->setAccessibilityLabel("Menu");
}

void revealToggle(UIViewController& controller) {
    if (!revealToggleHandler) return;
    std::shared_ptr<UIViewController> candidate = std::static_pointer_cast<UIViewController>(controller.shared_from_this());
    // Offers the controller and then each of its parents to the handler, stopping at the first one
    // it accepts or at the top of the chain.
    for (; candidate; candidate = candidate->parentViewController()) {
        if (revealToggleHandler(*candidate)) return;
    }
}

void dismissViewControllerAnimatedAlwaysCompletion(UIViewController& controller, bool animated,
                                                   std::function<void()> completion) {
    // A missing completion raises an invalid-argument exception before anything is dismissed.
    if (!completion) NSException::raise(std::string(NSInvalidArgumentException), "A completion must be given");
    // The completion runs exactly once: after the dismissal when something is presented, otherwise
    // immediately.
    if (controller.presentedViewController()) {
        controller.dismissViewControllerAnimatedCompletion(animated, std::move(completion));
        return;
    }
    completion();
}

}  // namespace UIViewControllerFV
