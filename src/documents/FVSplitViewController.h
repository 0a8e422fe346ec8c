#pragma once
// The tablet's front container: the list on the left, the document screen on the right.

#include <memory>

#include "UIKit/UINavigationController.h"
#include "UIKit/UISplitViewController.h"
#include "documents/FVFrontViewController.h"

class FVSplitViewController : public UISplitViewController,
                              public UISplitViewControllerDelegate,
                              public FVFrontViewController {
public:
    static std::shared_ptr<FVSplitViewController> splitViewControllerWithDocumentListController();

    std::shared_ptr<UINavigationController> masterNavigationController() const { return masterNavigationController_; }
    void setMasterNavigationController(std::shared_ptr<UINavigationController> controller) {
        masterNavigationController_ = std::move(controller);
    }
    std::shared_ptr<UINavigationController> detailsNavigationController() const { return detailsNavigationController_; }
    void setDetailsNavigationController(std::shared_ptr<UINavigationController> controller) {
        detailsNavigationController_ = std::move(controller);
    }

    std::shared_ptr<UIViewController> documentListController() const override;
    void showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                        const std::shared_ptr<UIResponder>& sender) override;
    void showDetailViewControllerWithoutAnimationSender(const std::shared_ptr<UIViewController>& controller,
                                                        const std::shared_ptr<UIResponder>& sender) override;
    // The list stays visible in portrait as in landscape.
    bool splitViewControllerShouldHideViewControllerInOrientation(UISplitViewController&, UIViewController&,
                                                                   UIInterfaceOrientation) override {
        return false;
    }

private:
    std::shared_ptr<UINavigationController> masterNavigationController_;
    std::shared_ptr<UINavigationController> detailsNavigationController_;
};
