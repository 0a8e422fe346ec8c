#pragma once
// A screen's controller: it loads its view on first use (loadView, then viewDidLoad) and hears the
// appearance cycle at the moments the platform sends it.
//
// The cycle: viewWillAppear / viewDidAppear when the view comes on screen, viewWillDisappear /
// viewDidDisappear when it leaves. Containers send it: a window to its root controller when shown,
// a navigation controller on push and pop, a presentation to the presented controller and (full
// screen) to the one it covers. In a transition the controller that leaves hears first; the "will"
// calls come at once, the "did" calls (and completions) when the main queue next runs. A
// controller passes its calls on to its children whose views are in its view. A child controller
// whose view is added to (or removed from) a view already on screen hears the whole cycle at once.
//
// Presentation: presentViewController… is run by the top of the presenter's parent chain (its
// root, as on the platform); presentedViewController and presentingViewController are answered
// through that root, so an embedded child that is not inside a presented controller has no
// presenting controller. Presented views cover the window in a container view; on a phone the form
// sheet, page sheet and popover styles are shown full screen, as the platform adapts them. A
// presentation or dismissal asked for while another one in the same chain of presentations is
// under way (until its completion) is refused with the platform's warning ("Attempt to present …
// while a presentation is in progress!"); the caller waits for the completion instead.
//
// Rotation: see UIWindow. The rotation calls reach a controller's children on screen and, from
// the host of a presentation, the controller it presents.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CoreGraphics/CGGeometry.h"
#include "UIKit/UIInterfaceOrientation.h"
#include "UIKit/UIResponder.h"
#include "UIKit/UITraitCollection.h"
#include "UIKit/UIView.h"

class UIBarButtonItem;
class UINavigationItem;
class UINavigationController;
class UISplitViewController;
class UIPopoverPresentationController;
class UISearchDisplayController;
class UIViewControllerTransitioningDelegate;

// The platform's numbers.
enum class UIModalPresentationStyle : int {
    FullScreen = 0, PageSheet, FormSheet, CurrentContext, Custom, OverFullScreen, OverCurrentContext, Popover,
    None = -1,
};
enum class UIModalTransitionStyle : int { CoverVertical = 0, FlipHorizontal, CrossDissolve, PartialCurl };
enum class UIStatusBarStyle : int { Default = 0, LightContent = 1 };
enum class UIStatusBarAnimation : int { None = 0, Fade, Slide };

using UIRectEdge = unsigned;
inline constexpr UIRectEdge UIRectEdgeNone = 0;
inline constexpr UIRectEdge UIRectEdgeTop = 1 << 0;
inline constexpr UIRectEdge UIRectEdgeLeft = 1 << 1;
inline constexpr UIRectEdge UIRectEdgeBottom = 1 << 2;
inline constexpr UIRectEdge UIRectEdgeRight = 1 << 3;
inline constexpr UIRectEdge UIRectEdgeAll = 0xF;

// Where a controller is in its appearance cycle.
enum class UIViewControllerAppearance { Disappeared, Appearing, Appeared, Disappearing };

class UIViewController : public UIResponder {
public:
    using Completion = std::function<void()>;

    UIViewController();
    ~UIViewController() override;

    // The view, loaded on first use.
    UIViewPtr view();
    void setView(UIViewPtr view);
    bool isViewLoaded() const { return view_ != nullptr; }
    UIViewPtr viewIfLoaded() const { return view_; }
    // Makes the view: a plain view the size of the screen unless overridden.
    virtual void loadView();
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    virtual void viewWillLayoutSubviews() {}
    virtual void viewDidLayoutSubviews() {}
    virtual void didReceiveMemoryWarning() {}

    // The appearance cycle, for containers of one's own (the platform's begin/end pair).
    UIViewControllerAppearance appearance() const { return appearance_; }
    void beginAppearanceTransitionAnimated(bool isAppearing, bool animated);
    void endAppearanceTransition();
    bool isBeingPresented() const { return beingPresented_; }
    bool isBeingDismissed() const { return beingDismissed_; }
    bool isMovingToParentViewController() const { return movingToParent_; }
    bool isMovingFromParentViewController() const { return movingFromParent_; }

    // Title and bar items
    virtual std::string title() const { return title_; }
    // Also the navigation item's title.
    void setTitle(std::string title);
    std::shared_ptr<UINavigationItem> navigationItem();
    const std::vector<std::shared_ptr<UIBarButtonItem>>& toolbarItems() const { return toolbarItems_; }
    void setToolbarItems(std::vector<std::shared_ptr<UIBarButtonItem>> items) { setToolbarItemsAnimated(std::move(items), false); }
    void setToolbarItemsAnimated(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated);
    bool isEditing() const { return editing_; }
    void setEditing(bool editing) { setEditingAnimated(editing, false); }
    // Also turns the edit button into Done and back.
    virtual void setEditingAnimated(bool editing, bool animated);
    // A bar button ("Edit" / "Done") that toggles editing, made on first use.
    std::shared_ptr<UIBarButtonItem> editButtonItem();

    // Containment: the parent owns its children; a child knows its parent weakly. addChild… sends
    // willMoveToParentViewController, removeFromParent… sends didMoveToParentViewController(null);
    // the other half is the caller's, as on the platform.
    std::shared_ptr<UIViewController> parentViewController() const { return parent_.lock(); }
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    virtual void willMoveToParentViewController(const std::shared_ptr<UIViewController>&) {}
    virtual void didMoveToParentViewController(const std::shared_ptr<UIViewController>&) {}
    virtual bool shouldAutomaticallyForwardAppearanceMethods() const { return true; }
    // The nearest navigation (split view) controller among the parents.
    std::shared_ptr<UINavigationController> navigationController() const;
    std::shared_ptr<UISplitViewController> splitViewController() const;

    // Presentation
    void presentViewControllerAnimatedCompletion(const std::shared_ptr<UIViewController>& controller, bool animated,
                                                 Completion completion = {});
    // Dismisses what this controller presents, else the presented controller it is (in); the
    // completion runs when the dismissal ends, and not at all when there is nothing to dismiss.
    void dismissViewControllerAnimatedCompletion(bool animated, Completion completion = {});
    std::shared_ptr<UIViewController> presentedViewController() const;
    std::shared_ptr<UIViewController> presentingViewController() const;
    UIModalPresentationStyle modalPresentationStyle() const { return modalPresentationStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle style) { modalPresentationStyle_ = style; }
    UIModalTransitionStyle modalTransitionStyle() const { return modalTransitionStyle_; }
    void setModalTransitionStyle(UIModalTransitionStyle style) { modalTransitionStyle_ = style; }
    bool modalPresentationCapturesStatusBarAppearance() const { return capturesStatusBarAppearance_; }
    void setModalPresentationCapturesStatusBarAppearance(bool captures) { capturesStatusBarAppearance_ = captures; }
    std::weak_ptr<UIViewControllerTransitioningDelegate> transitioningDelegate() const { return transitioningDelegate_; }
    void setTransitioningDelegate(std::weak_ptr<UIViewControllerTransitioningDelegate> delegate) {
        transitioningDelegate_ = std::move(delegate);
    }
    // Made on first use; where a popover-style presentation is anchored.
    std::shared_ptr<UIPopoverPresentationController> popoverPresentationController();
    // The style a presentation of this controller gets on this device.
    UIModalPresentationStyle adaptedPresentationStyle() const;

    // Shows a controller "in the container's way": pushed by a navigation controller among the
    // parents, placed as the detail by a split view controller, else presented.
    virtual void showViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                          const std::shared_ptr<UIResponder>& sender);
    virtual void showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                const std::shared_ptr<UIResponder>& sender);

    // Sizes, status bar, rotation
    CGSize preferredContentSize() const { return preferredContentSize_; }
    void setPreferredContentSize(CGSize size) { preferredContentSize_ = size; }
    virtual CGSize contentSizeForViewInPopover() const { return preferredContentSize_; }
    virtual bool prefersStatusBarHidden() const { return false; }
    virtual UIStatusBarStyle preferredStatusBarStyle() const { return UIStatusBarStyle::Default; }
    virtual UIStatusBarAnimation preferredStatusBarUpdateAnimation() const { return UIStatusBarAnimation::Fade; }
    virtual std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const { return nullptr; }
    virtual std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const { return nullptr; }
    void setNeedsStatusBarAppearanceUpdate() {}
    virtual bool shouldAutorotate() const { return true; }
    virtual UIInterfaceOrientationMask supportedInterfaceOrientations() const;
    // The orientation to turn to when presented full screen while the interface is turned a way
    // this controller does not support. Default: the present one when supported, else the first
    // supported of portrait, landscape-right, landscape-left, upside-down.
    virtual UIInterfaceOrientation preferredInterfaceOrientationForPresentation() const;
    // The interface orientation the app is shown in.
    UIInterfaceOrientation interfaceOrientation() const;
    // Rotation, in the platform's order: "will rotate" before the bounds change, "will animate"
    // inside the rotation's animation (the new bounds in place), "did rotate" once it has played.
    virtual void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation, double) {}
    virtual void willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation, double) {}
    virtual void didRotateFromInterfaceOrientation(UIInterfaceOrientation) {}
    // Whether the rotation calls go on to the children on screen; a container that forwards them
    // itself answers false.
    virtual bool shouldAutomaticallyForwardRotationMethods() const { return true; }
    // Turns the interface to the device's orientation when the controller that rules it now allows
    // that (after its supported orientations changed).
    static void attemptRotationToDeviceOrientation();
    bool automaticallyAdjustsScrollViewInsets() const { return automaticallyAdjustsScrollViewInsets_; }
    void setAutomaticallyAdjustsScrollViewInsets(bool adjusts) { automaticallyAdjustsScrollViewInsets_ = adjusts; }
    UIRectEdge edgesForExtendedLayout() const { return edgesForExtendedLayout_; }
    void setEdgesForExtendedLayout(UIRectEdge edges) { edgesForExtendedLayout_ = edges; }
    bool extendedLayoutIncludesOpaqueBars() const { return extendedLayoutIncludesOpaqueBars_; }
    void setExtendedLayoutIncludesOpaqueBars(bool includes) { extendedLayoutIncludesOpaqueBars_ = includes; }
    UITraitCollection traitCollection() const { return UITraitCollection::current(); }

    std::shared_ptr<UISearchDisplayController> searchDisplayController() const { return searchDisplayController_; }
    // "<ClassName: 0x…>" unless a screen says more.
    virtual std::string debugDescription() const;
    std::shared_ptr<UIResponder> nextResponder() const override;

protected:
    // The children that hear this controller's appearance calls: those whose view is in its view.
    virtual std::vector<std::shared_ptr<UIViewController>> childViewControllersForAppearance() const;

private:
    friend class UIView;
    friend class UIWindow;
    friend class UINavigationController;
    friend class UISplitViewController;
    friend class UISearchDisplayController;
    friend class UIPopoverController;
    friend class UIPresentationTransitionContext;
    friend class UIApplication;

    std::shared_ptr<UIViewController> presentationHost() const;
    // The controllers that hear a rotation from this one: itself, its children on screen and
    // (from the host of a presentation) the controller it presents, in that order.
    void collectRotationReceivers(std::vector<std::shared_ptr<UIViewController>>& receivers);
    // The presented controller that takes over the status bar (or the orientation) from this one.
    std::shared_ptr<UIViewController> presentedControllerTakingOverStatusBar() const;
    std::shared_ptr<UIViewController> presentedControllerTakingOverOrientation() const;
    // "presentation" or "dismissal" while one runs in this controller's chain of presentations.
    const char* presentationTransitionInProgress() const;
    void rootViewDidMoveToWindow(bool inWindow);
    void dismissPresentedController(bool animated, Completion completion);
    void loadViewIfNeeded();

    UIViewPtr view_;
    std::string title_;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::vector<std::shared_ptr<UIBarButtonItem>> toolbarItems_;
    std::shared_ptr<UIBarButtonItem> editButtonItem_;
    bool editing_ = false;
    std::weak_ptr<UIViewController> parent_;
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    std::shared_ptr<UIView> presentationContainer_;
    bool presentationCoversPresenter_ = false;
    UIModalPresentationStyle modalPresentationStyle_ = UIModalPresentationStyle::FullScreen;
    UIModalTransitionStyle modalTransitionStyle_ = UIModalTransitionStyle::CoverVertical;
    bool capturesStatusBarAppearance_ = false;
    std::weak_ptr<UIViewControllerTransitioningDelegate> transitioningDelegate_;
    std::shared_ptr<UIPopoverPresentationController> popoverPresentationController_;
    std::shared_ptr<UISearchDisplayController> searchDisplayController_;
    CGSize preferredContentSize_ = CGSizeZero;
    bool automaticallyAdjustsScrollViewInsets_ = true;
    UIRectEdge edgesForExtendedLayout_ = UIRectEdgeAll;
    bool extendedLayoutIncludesOpaqueBars_ = false;
    UIViewControllerAppearance appearance_ = UIViewControllerAppearance::Disappeared;
    bool appearanceAnimated_ = false;
    bool beingPresented_ = false;
    bool beingDismissed_ = false;
    bool movingToParent_ = false;
    bool movingFromParent_ = false;
    bool loadingView_ = false;
};
