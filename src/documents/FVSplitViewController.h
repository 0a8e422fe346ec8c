#pragma once
// The tablet's front container: the list on the left, the document screen on the right. Each shown
// document gets a detail navigation controller of its own; in a compact width (size classes, from
// platform version 8) documents are pushed on the list's side instead.

#include <memory>

#include "UIKit/UINavigationController.h"
#include "UIKit/UISplitViewController.h"
#include "documents/FVFrontViewController.h"

class DocumentViewController;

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
    // The document screen on the right, if one is there.
    std::shared_ptr<DocumentViewController> documentViewController() const;
    void showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                        const std::shared_ptr<UIResponder>& sender) override;
    void showDetailViewControllerWithoutAnimationSender(const std::shared_ptr<UIViewController>& controller,
                                                        const std::shared_ptr<UIResponder>& sender) override;
    // The list stays visible in portrait as in landscape.
    bool splitViewControllerShouldHideViewControllerInOrientation(UISplitViewController&, UIViewController&,
                                                                   UIInterfaceOrientation) override {
        return false;
    }

protected:
    void setRootViewController(const std::shared_ptr<UIViewController>& controller) override;

private:
    bool isHorizontallyCompact() const;

    std::shared_ptr<UINavigationController> masterNavigationController_;
    std::shared_ptr<UINavigationController> detailsNavigationController_;
};
