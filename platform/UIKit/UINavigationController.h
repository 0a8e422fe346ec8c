#pragma once
// A stack of controllers with a navigation bar on top and a toolbar below (hidden unless asked
// for, and then shown only while the top controller has toolbar items). Only the top controller's
// view is in the container's view; the bars show the top controller's navigation item and toolbar
// items. Views are laid out under the bars (the platform's extended layout) unless a controller's
// edgesForExtendedLayout leaves an edge out.

#include <memory>
#include <vector>

#include "UIKit/UINavigationBar.h"
#include "UIKit/UIToolbar.h"
#include "UIKit/UIViewController.h"

class UINavigationController;

class UINavigationControllerDelegate {
public:
    virtual ~UINavigationControllerDelegate() = default;
    virtual void navigationControllerWillShowViewControllerAnimated(UINavigationController&, UIViewController&, bool) {}
    virtual void navigationControllerDidShowViewControllerAnimated(UINavigationController&, UIViewController&, bool) {}
};

class UINavigationController : public UIViewController {
public:
    static constexpr CGFloat kStatusBarHeight = 20;

    static std::shared_ptr<UINavigationController> initWithRootViewController(const std::shared_ptr<UIViewController>& root);
    UINavigationController();

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
        setViewControllersAnimated(std::move(controllers), false);
    }
    void setViewControllersAnimated(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
    std::shared_ptr<UIViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }
    // The controller presented over the stack, else the top one.
    std::shared_ptr<UIViewController> visibleViewController() const;

    // Pushing a controller that is already on the stack raises NSInvalidArgumentException.
    void pushViewControllerAnimated(const std::shared_ptr<UIViewController>& controller, bool animated);
    // Nothing happens (null) with only the root left.
    std::shared_ptr<UIViewController> popViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewControllerAnimated(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToViewControllerAnimated(const std::shared_ptr<UIViewController>& controller,
                                                                             bool animated);

    std::shared_ptr<UINavigationBar> navigationBar() const { return navigationBar_; }
    std::shared_ptr<UIToolbar> toolbar() const { return toolbar_; }
    bool isNavigationBarHidden() const { return navigationBarHidden_; }
    void setNavigationBarHidden(bool hidden) { setNavigationBarHiddenAnimated(hidden, false); }
    void setNavigationBarHiddenAnimated(bool hidden, bool animated);
    bool isToolbarHidden() const { return toolbarHidden_; }
    void setToolbarHidden(bool hidden) { setToolbarHiddenAnimated(hidden, false); }
    void setToolbarHiddenAnimated(bool hidden, bool animated);
    std::weak_ptr<UINavigationControllerDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UINavigationControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    void loadView() override;
    void showViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                  const std::shared_ptr<UIResponder>& sender) override;
    std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const override { return topViewController(); }
    std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const override { return topViewController(); }

private:
    friend class UIViewController;
    void transition(const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to, bool animated,
                    std::vector<std::shared_ptr<UIViewController>> removed,
                    std::vector<std::shared_ptr<UIViewController>> added);
    void updateToolbarAnimated(bool animated);
    bool showsToolbar() const;
    void updateNavigationBar(bool animated);
    void layoutContainer();
    CGRect frameForTopView(const UIViewController& controller) const;
    CGFloat topInset() const;
    void adjustScrollViewInsets(UIViewController& controller);

    std::vector<std::shared_ptr<UIViewController>> stack_;
    std::shared_ptr<UINavigationBar> navigationBar_;
    std::shared_ptr<UIToolbar> toolbar_;
    bool navigationBarHidden_ = false;
    bool toolbarHidden_ = true;
    std::weak_ptr<UINavigationControllerDelegate> delegate_;
};
