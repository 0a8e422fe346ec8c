#pragma once
// A master and a detail controller side by side (the master 320 points wide). On a phone the
// split view is collapsed: only the master shows, and a detail shown with showDetail… is pushed on
// the master's navigation controller (or presented when the master is none).

#include <memory>
#include <vector>

#include "UIKit/UIViewController.h"

class UISplitViewController;

class UISplitViewControllerDelegate {
public:
    virtual ~UISplitViewControllerDelegate() = default;
    virtual bool splitViewControllerShouldHideViewControllerInOrientation(UISplitViewController&, UIViewController&,
                                                                           UIInterfaceOrientation) {
        return false;
    }
};

class UISplitViewController : public UIViewController {
public:
    static constexpr CGFloat kMasterWidth = 320;

    UISplitViewController() = default;

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return controllers_; }
    // Replaces the children; on screen, those that leave disappear and those that come appear.
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);
    std::weak_ptr<UISplitViewControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UISplitViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    bool isCollapsed() const;

    void loadView() override;
    void showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                        const std::shared_ptr<UIResponder>& sender) override;

private:
    void layoutContainer();
    bool showsController(std::size_t index) const { return index == 0 || !isCollapsed(); }

    std::vector<std::shared_ptr<UIViewController>> controllers_;
    std::weak_ptr<UISplitViewControllerDelegate> delegate_;
};
