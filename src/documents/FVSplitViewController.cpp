/*
 * The tablet container keeps a master navigation controller that holds the list and a detail
 * navigation controller that holds the document screen, and sets them as the split's two children.
 * In a regular width, showing a document wraps it in a new detail navigation controller and resets
 * both children. In a compact width, which is possible only where size classes exist, it leaves
 * showing to the split controller or pushes onto the master stack. The split is its own delegate.
 */
#include "documents/FVSplitViewController.h"

#include "documents/AllDocumentListController.h"
#include "documents/DocumentViewController.h"

std::shared_ptr<FVSplitViewController> FVSplitViewController::splitViewControllerWithDocumentListController() {
    auto split = std::make_shared<FVSplitViewController>();
    // Being its own delegate means the override that never hides the list in any orientation takes
    // effect.
    split->setDelegate(std::static_pointer_cast<UISplitViewControllerDelegate>(split));
    split->masterNavigationController_ =
        UINavigationController::initWithRootViewController(FVTableViewController::create<AllDocumentListController>());
    split->detailsNavigationController_ = std::make_shared<UINavigationController>();
    split->setViewControllers({split->masterNavigationController_, split->detailsNavigationController_});
    return split;
}

std::shared_ptr<UIViewController> FVSplitViewController::documentListController() const {
    // Null before a master exists or while its stack is empty.
    if (!masterNavigationController_ || masterNavigationController_->viewControllers().empty()) return nullptr;
    return masterNavigationController_->viewControllers().front();
}

std::shared_ptr<DocumentViewController> FVSplitViewController::documentViewController() const {
    const auto& children = viewControllers();
    // Reads the split's actual second child rather than detailsNavigationController_, so it
    // reports what is on screen. It returns null when that child is not a navigation controller or
    // its root is not a document screen.
    if (children.size() < 2) return nullptr;
    auto details = std::dynamic_pointer_cast<UINavigationController>(children[1]);
    if (!details || details->viewControllers().empty()) return nullptr;
    return std::dynamic_pointer_cast<DocumentViewController>(details->viewControllers().front());
}

bool FVSplitViewController::isHorizontallyCompact() const {
    // Without size classes this is always false, so the two-pane layout is used.
    return FVPlatformOffersSizeClasses() && traitCollection().horizontalSizeClass() == UIUserInterfaceSizeClass::Compact;
}

void FVSplitViewController::showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                           const std::shared_ptr<UIResponder>& sender) {
    if (isHorizontallyCompact()) {
        UISplitViewController::showDetailViewControllerSender(controller, sender);
        return;
    }
    // Each document gets a new detail navigation controller, and the previous one is discarded
    // along with anything pushed onto it.
    detailsNavigationController_ = UINavigationController::initWithRootViewController(controller);
    setViewControllers({masterNavigationController_, detailsNavigationController_});
}

void FVSplitViewController::showDetailViewControllerWithoutAnimationSender(const std::shared_ptr<UIViewController>& controller,
                                                                           const std::shared_ptr<UIResponder>& sender) {
    if (isHorizontallyCompact()) {
        // In a compact width the master stack behaves like the phone: back to the list, then the
        // document pushed, with no animation.
        masterNavigationController_->popToRootViewControllerAnimated(false);
        masterNavigationController_->pushViewControllerAnimated(controller, false);
        return;
    }
    showDetailViewControllerSender(controller, sender);
}

void FVSplitViewController::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    // Only the master's stack changes; the detail side is left as it is.
    masterNavigationController_->setViewControllers({controller});
}
