#pragma once
// The phone's front container: a navigation stack rooted at the all-documents list.

#include <memory>

#include "UIKit/UINavigationController.h"
#include "documents/FVFrontViewController.h"

class FVNavigationController : public UINavigationController, public FVFrontViewController {
public:
    static std::shared_ptr<FVNavigationController> navigationControllerWithDocumentListController();

    std::shared_ptr<UIViewController> documentListController() const override;
    // Pushed, animated.
    void showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                        const std::shared_ptr<UIResponder>& sender) override;
    // Straight on the list: whatever was pushed goes.
    void showDetailViewControllerWithoutAnimationSender(const std::shared_ptr<UIViewController>& controller,
                                                        const std::shared_ptr<UIResponder>& sender) override;

protected:
    void setRootViewController(const std::shared_ptr<UIViewController>& controller) override;
};
