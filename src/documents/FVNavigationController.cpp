/*
 * The phone container implements the front-controller calls on a single navigation stack. The list
 * is the stack's first controller, a document is pushed on top of it, and replacing the root
 * replaces the whole stack.
 */
#include "documents/FVNavigationController.h"

#include "documents/AllDocumentListController.h"

std::shared_ptr<FVNavigationController> FVNavigationController::navigationControllerWithDocumentListController() {
    auto navigation = std::make_shared<FVNavigationController>();
    navigation->setViewControllers({FVTableViewController::create<AllDocumentListController>()});
    return navigation;
}

std::shared_ptr<UIViewController> FVNavigationController::documentListController() const {
    // Null when the stack is empty.
    return viewControllers().empty() ? nullptr : viewControllers().front();
}

void FVNavigationController::showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                            const std::shared_ptr<UIResponder>&) {
    pushViewControllerAnimated(controller, true);
}

void FVNavigationController::showDetailViewControllerWithoutAnimationSender(const std::shared_ptr<UIViewController>& controller,
                                                                            const std::shared_ptr<UIResponder>&) {
    // Popping to the root first drops any document or deeper screen, so the new one lands directly
    // above the list; neither step is animated.
    popToRootViewControllerAnimated(false);
    pushViewControllerAnimated(controller, false);
}

void FVNavigationController::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    // The whole stack is replaced, so anything that was pushed is gone.
    setViewControllers({controller});
}
