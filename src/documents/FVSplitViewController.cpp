#include "documents/FVSplitViewController.h"

#include "documents/AllDocumentListController.h"

std::shared_ptr<FVSplitViewController> FVSplitViewController::splitViewControllerWithDocumentListController() {
    auto split = std::make_shared<FVSplitViewController>();
    split->setDelegate(std::static_pointer_cast<UISplitViewControllerDelegate>(split));
    split->masterNavigationController_ = UINavigationController::initWithRootViewController(std::make_shared<AllDocumentListController>());
    split->detailsNavigationController_ = std::make_shared<UINavigationController>();
    split->setViewControllers({split->masterNavigationController_, split->detailsNavigationController_});
    return split;
}

std::shared_ptr<UIViewController> FVSplitViewController::documentListController() const {
    if (!masterNavigationController_ || masterNavigationController_->viewControllers().empty()) return nullptr;
    return masterNavigationController_->viewControllers().front();
}

void FVSplitViewController::showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                           const std::shared_ptr<UIResponder>&) {
    detailsNavigationController_ = UINavigationController::initWithRootViewController(controller);
    setViewControllers({masterNavigationController_, detailsNavigationController_});
}

void FVSplitViewController::showDetailViewControllerWithoutAnimationSender(const std::shared_ptr<UIViewController>& controller,
                                                                           const std::shared_ptr<UIResponder>& sender) {
    showDetailViewControllerSender(controller, sender);
}
