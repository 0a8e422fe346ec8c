/*
 * Runs a view controller's life: the lazily loaded view, the will/did appearance cycle passed down
 * to embedded children, the parent/child links, and modal presentation and dismissal. Presentation
 * links live only on the host, the top of a controller's parent chain: the host holds its
 * presented controller strongly, and the presented one points back weakly. Presenting sets those
 * links and flags, builds a UITransitionView container in the window, and begins the appearance
 * cycles. It then either hands a UIPresentationTransitionContext to the delegate's animator or
 * schedules the end; the finish closure ends the cycles and clears the flags. While any controller
 * in a presentation chain is being presented or dismissed, further presents and dismissals on that
 * chain are refused.
 */
#include "UIKit/UIViewController.h"

#include <algorithm>
#include <cstdio>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIKitInternal.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UISplitViewController.h"
#include "UIKit/UITransitionView.h"
#include "UIKit/UIViewControllerTransitioning.h"
#include "UIKit/UIWindow.h"

namespace {

// Form and page sheets share placement, dimming and the rule that they never take over the
// orientation.
bool isSheet(UIModalPresentationStyle style) {
    return style == UIModalPresentationStyle::FormSheet || style == UIModalPresentationStyle::PageSheet;
}

// A popover beside its anchor (below it when there is room, else above), kept inside the window.
CGRect popoverFrame(CGSize size, CGRect anchor, CGRect bounds) {
    // Centred on the anchor, then kept 8 points inside: for a 320-wide popover at anchor midX 100
    // in 768-wide bounds, x = -60, clamped to 8; the upper limit is 768 - 320 - 8 = 440.
    CGFloat x = CGRectGetMidX(anchor) - size.width / 2;
    // The std::max keeps the upper limit at or above 8, as std::clamp needs lo <= hi, when the
    // popover is wider than the bounds minus both margins.
    x = std::clamp(x, CGFloat(8), std::max(CGFloat(8), bounds.size.width - size.width - 8));
    CGFloat y = CGRectGetMaxY(anchor) + 8;
    // Flips above the anchor: anchor maxY 700, height 480, bounds height 1024 gives y = 708, and
    // 1188 > 1016, so y becomes anchor minY - 488.
    if (y + size.height > bounds.size.height - 8) y = CGRectGetMinY(anchor) - size.height - 8;
    // A flipped popover that would start above the top margin is pushed back down to 8.
    y = std::clamp(y, CGFloat(8), std::max(CGFloat(8), bounds.size.height - size.height - 8));
    return CGRectMake(x, y, size.width, size.height);
}

// A form or page sheet, centred in the window's bounds and no larger than they are.
CGRect sheetFrame(UIModalPresentationStyle style, CGRect bounds) {
    // Example: a form sheet in 1024x768 bounds keeps 540x620 and lands at origin (242, 74); a page
    // sheet is 768 wide and as tall as the bounds.
    CGSize size = style == UIModalPresentationStyle::FormSheet ? CGSizeMake(540, 620) : CGSizeMake(768, bounds.size.height);
    // In bounds smaller than the preset size, the sheet shrinks to fit and its origin becomes 0 on
    // that axis.
    size.width = std::min(size.width, bounds.size.width);
    size.height = std::min(size.height, bounds.size.height);
    return CGRectMake((bounds.size.width - size.width) / 2, (bounds.size.height - size.height) / 2, size.width, size.height);
}

// Gives the presented view's frame in window coordinates for an already adapted style.
CGRect presentedFrame(UIViewController& controller, UIModalPresentationStyle style, const std::shared_ptr<UIWindow>& window) {
    const CGRect bounds = window->bounds();
    switch (style) {
        case UIModalPresentationStyle::FormSheet:
        case UIModalPresentationStyle::PageSheet: return sheetFrame(style, bounds);
        case UIModalPresentationStyle::Popover: {
            CGSize size = controller.preferredContentSize();
            // Size falls back from the preferred content size to the popover content size, then to
            // 320x480, each time a width or height is not positive.
            if (size.width <= 0 || size.height <= 0) size = controller.contentSizeForViewInPopover();
            if (size.width <= 0 || size.height <= 0) size = {320, 480};
            // With no bar button item or source view, the anchor is a zero-size point at the
            // window's centre.
            CGRect anchor = CGRectMake(bounds.size.width / 2, bounds.size.height / 2, 0, 0);
            auto popover = controller.popoverPresentationController();
            // A bar button item wins over a source view when both are set.
            if (auto item = popover->barButtonItem()) {
                auto view = item->view();
                anchor = view->convertRectToView(view->bounds(), window);
            } else if (auto source = popover->sourceView()) {
                anchor = source->convertRectToView(popover->sourceRect(), window);
            }
            return popoverFrame(size, anchor, bounds);
        }
        // Every other style fills the window bounds.
        default: return bounds;
    }
}

}  // namespace

// The context a custom animator is given. The transition ends when the animator says so.
class UIPresentationTransitionContext : public UIViewControllerContextTransitioning {
public:
    // finish runs the presenting or dismissing controller's end steps once the animator calls
    // completeTransition.
    UIPresentationTransitionContext(std::shared_ptr<UIView> container, std::shared_ptr<UIViewController> from,
                                    std::shared_ptr<UIViewController> to, bool animated, CGRect toFrame,
                                    std::function<void()> finish)
        : container_(std::move(container)),
          from_(std::move(from)),
          to_(std::move(to)),
          animated_(animated),
          toFrame_(toFrame),
          finish_(std::move(finish)) {}

    std::shared_ptr<UIView> containerView() const override { return container_; }
    std::shared_ptr<UIViewController> viewControllerForKey(std::string_view key) const override {
        // Keys match by string content, so any equal string selects the controller; unknown keys
        // yield null.
        if (key == UITransitionContextFromViewControllerKey) return from_;
        if (key == UITransitionContextToViewControllerKey) return to_;
        return nullptr;
    }
    std::shared_ptr<UIView> viewForKey(std::string_view key) const override {
        if (key == UITransitionContextFromViewKey) return from_ ? from_->view() : nullptr;
        if (key == UITransitionContextToViewKey) return to_ ? to_->view() : nullptr;
        return nullptr;
    }
    bool isAnimated() const override { return animated_; }
    bool transitionWasCancelled() const override { return cancelled_; }
    CGRect initialFrameForViewController(const std::shared_ptr<UIViewController>& controller) const override {
        // Only the from controller whose view is already loaded reports its current frame;
        // anything else, including the to controller, gets CGRectZero.
        return controller == from_ && from_->isViewLoaded() ? from_->view()->frame() : CGRectZero;
    }
    CGRect finalFrameForViewController(const std::shared_ptr<UIViewController>& controller) const override {
        // For a presentation toFrame_ is the computed presented frame; for a dismissal it is the
        // presenter view's frame at the time dismissal began.
        return controller == to_ ? toFrame_ : CGRectZero;
    }
    void completeTransition(bool didComplete) override {
        // The end steps run whatever didComplete says; the flag only reaches the animator through
        // transitionWasCancelled.
        cancelled_ = !didComplete;
        // Moving finish out and clearing the member before calling it means a second
        // completeTransition, even one made from inside finish, runs nothing.
        auto finish = std::move(finish_);
        // A moved-from std::function is valid but in an unspecified state, so it is emptied
        // explicitly.
        finish_ = nullptr;
        if (finish) finish();
    }

private:
    std::shared_ptr<UIView> container_;
    std::shared_ptr<UIViewController> from_;
    std::shared_ptr<UIViewController> to_;
    bool animated_;
    bool cancelled_ = false;
    CGRect toFrame_;
    std::function<void()> finish_;
};

UIViewController::UIViewController() = default;

UIViewController::~UIViewController() {
    // children_ holds strong references; a child that outlives this controller gets an empty
    // parent link, so its chain walks stop at itself.
    for (auto& child : children_) child->parent_.reset();
}

// ---------------------------------------------------------------------------------------------
// The view

UIViewPtr UIViewController::view() {
    // Reading the view may call loadView and viewDidLoad on the first call.
    loadViewIfNeeded();
    return view_;
}

void UIViewController::loadViewIfNeeded() {
    // loadingView_ stops recursion: a view() call made inside loadView returns the still-null view
    // instead of loading again.
    if (view_ || loadingView_) return;
    loadingView_ = true;
    loadView();
    loadingView_ = false;
    // An overridden loadView that sets no view gets a plain screen-sized view, without the white
    // background the default gives.
    if (!view_) setView(std::make_shared<UIView>(UIScreen::mainScreen().bounds()));
    // viewDidLoad runs only after a view exists, and only once, since view_ is non-null from then
    // on.
    viewDidLoad();
}

void UIViewController::setView(UIViewPtr view) {
    if (view_ == view) return;
    // The old view's back link is cleared only if it still names this controller.
    if (view_ && view_->viewController_.lock().get() == this) view_->viewController_.reset();
    view_ = std::move(view);
    // shared_from_this needs the controller to be owned by a std::shared_ptr; otherwise it throws
    // std::bad_weak_ptr.
    if (view_) view_->viewController_ = std::static_pointer_cast<UIViewController>(shared_from_this());
}

void UIViewController::loadView() {
    auto view = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    view->setBackgroundColor(UIColor::whiteColor());
    setView(view);
}

// ---------------------------------------------------------------------------------------------
// The appearance cycle

std::vector<std::shared_ptr<UIViewController>> UIViewController::childViewControllersForAppearance() const {
    // Only children whose views are loaded and sit inside this view's tree take part in appearance
    // and rotation forwarding; their views are not loaded here.
    std::vector<std::shared_ptr<UIViewController>> shown;
    if (!view_) return shown;
    for (const auto& child : children_) {
        if (child->view_ && child->view_->isDescendantOfView(view_.get())) shown.push_back(child);
    }
    return shown;
}

void UIViewController::beginAppearanceTransitionAnimated(bool isAppearing, bool animated) {
    // keep holds this controller alive through callbacks that might drop its last outside
    // reference.
    auto keep = shared_from_this();
    if (isAppearing) {
        // Repeated appear requests while appearing or appeared are ignored, as are repeated
        // disappear requests below, so each will-callback runs once per cycle.
        if (appearance_ == UIViewControllerAppearance::Appearing || appearance_ == UIViewControllerAppearance::Appeared) return;
        // Only the appearing side loads the view, so viewWillAppear can use it.
        loadViewIfNeeded();
        appearance_ = UIViewControllerAppearance::Appearing;
        // Stored so the did-callback in endAppearanceTransition gets the same flag.
        appearanceAnimated_ = animated;
        viewWillAppear(animated);
    } else {
        if (appearance_ == UIViewControllerAppearance::Disappearing || appearance_ == UIViewControllerAppearance::Disappeared) {
            return;
        }
        appearance_ = UIViewControllerAppearance::Disappearing;
        appearanceAnimated_ = animated;
        viewWillDisappear(animated);
    }
    if (!shouldAutomaticallyForwardAppearanceMethods()) return;
    // Children are told after the parent's own will-callback, each recursing into its own shown
    // children.
    for (const auto& child : childViewControllersForAppearance()) child->beginAppearanceTransitionAnimated(isAppearing, animated);
}

void UIViewController::endAppearanceTransition() {
    auto keep = shared_from_this();
    // The state before the change is kept so that only children in the same half-finished cycle
    // are ended below.
    const auto was = appearance_;
    if (was == UIViewControllerAppearance::Appearing) {
        appearance_ = UIViewControllerAppearance::Appeared;
        viewDidAppear(appearanceAnimated_);
    } else if (was == UIViewControllerAppearance::Disappearing) {
        appearance_ = UIViewControllerAppearance::Disappeared;
        viewDidDisappear(appearanceAnimated_);
    } else {
        // An end without a matching begin does nothing and forwards nothing.
        return;
    }
    if (!shouldAutomaticallyForwardAppearanceMethods()) return;
    // Copied because didAppear or didDisappear callbacks may add or remove children while the loop
    // runs.
    auto children = children_;
    for (const auto& child : children) {
        // A child still in the prior state, for example one added after the begin, is skipped.
        if (child->appearance_ == was) child->endAppearanceTransition();
    }
}

// For an embedded child, entering a visible window under a fully appeared parent runs a whole
// non-animated appear cycle; leaving the window runs a disappear cycle.
void UIViewController::rootViewDidMoveToWindow(bool inWindow) {
    // Only embedded children are handled here; containers run their children's cycles themselves
    // and have begun them before the view moves, so the states below rule those out.
    auto parent = parent_.lock();
    if (!parent) return;
    if (inWindow) {
        auto window = view_ ? view_->window() : nullptr;
        // Acts only from the Disappeared state, once the view is in a window that is not hidden.
        if (appearance_ != UIViewControllerAppearance::Disappeared || !window || window->isHidden()) return;
        if (parent->appearance_ != UIViewControllerAppearance::Appeared) return;
        beginAppearanceTransitionAnimated(true, false);
        endAppearanceTransition();
    } else {
        // An appear that has begun but not ended is also turned into a full disappear cycle.
        if (appearance_ != UIViewControllerAppearance::Appeared && appearance_ != UIViewControllerAppearance::Appearing) return;
        beginAppearanceTransitionAnimated(false, false);
        endAppearanceTransition();
    }
}

// ---------------------------------------------------------------------------------------------
// Title, items, editing

void UIViewController::setTitle(std::string title) {
    title_ = std::move(title);
    // An item made later picks up the title in navigationItem(), so both paths stay in step.
    if (navigationItem_) navigationItem_->setTitle(title_);
}

std::shared_ptr<UINavigationItem> UIViewController::navigationItem() {
    // Created on first request with the current title.
    if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>(title());
    return navigationItem_;
}

void UIViewController::setToolbarItemsAnimated(std::vector<std::shared_ptr<UIBarButtonItem>> items, bool animated) {
    toolbarItems_ = std::move(items);
    // The toolbar is refreshed only when this controller is the top of its nearest navigation
    // controller.
    if (auto nav = navigationController(); nav && nav->topViewController().get() == this) nav->updateToolbarAnimated(animated);
}

// The animated flag is ignored; only the state and an already created edit button change.
void UIViewController::setEditingAnimated(bool editing, bool) {
    editing_ = editing;
    if (editButtonItem_) {
        // The button's title and style follow the new state: Done while editing, Edit otherwise.
        editButtonItem_->setTitle(editing ? "Done" : "Edit");
        editButtonItem_->setStyle(editing ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered);
    }
}

std::shared_ptr<UIBarButtonItem> UIViewController::editButtonItem() {
    if (!editButtonItem_) {
        // A weak capture avoids the cycle of controller to button to action to controller; once
        // the controller is gone, a tap does nothing.
        std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
        editButtonItem_ = UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
            UIBarButtonSystemItem::Edit, [weakSelf](UIBarButtonItem&) {
                if (auto self = weakSelf.lock()) self->setEditingAnimated(!self->isEditing(), true);
            });
        // A button made while editing already shows Done.
        editButtonItem_->setTitle(editing_ ? "Done" : "Edit");
        editButtonItem_->setStyle(editing_ ? UIBarButtonItemStyle::Done : UIBarButtonItemStyle::Bordered);
    }
    return editButtonItem_;
}

// ---------------------------------------------------------------------------------------------
// Containment

void UIViewController::addChildViewController(const std::shared_ptr<UIViewController>& child) {
    // Null and self are ignored.
    if (!child || child.get() == this) return;
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    // Adding a child twice is a no-op, so children_ holds no duplicates.
    if (child->parent_.lock() == self) return;
    // A child of another controller is detached first, which sends it
    // didMoveToParentViewController(nullptr).
    if (child->parent_.lock()) child->removeFromParentViewController();
    // willMove is sent before the links are set; didMove is not sent on this path.
    child->willMoveToParentViewController(self);
    children_.push_back(child);
    child->parent_ = self;
}

void UIViewController::removeFromParentViewController() {
    auto parent = parent_.lock();
    if (!parent) return;
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto& siblings = parent->children_;
    // Erase-remove drops the entry; the check in addChildViewController keeps it to at most one.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), self), siblings.end());
    parent_.reset();
    // Sent after the links are cleared; willMoveToParentViewController(nullptr) is not sent on
    // this path.
    didMoveToParentViewController(nullptr);
}

std::shared_ptr<UINavigationController> UIViewController::navigationController() const {
    // Walks from the parent upward, never testing this controller itself, and returns the nearest
    // navigation controller.
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
        if (auto nav = std::dynamic_pointer_cast<UINavigationController>(p)) return nav;
    }
    return nullptr;
}

std::shared_ptr<UISplitViewController> UIViewController::splitViewController() const {
    for (auto p = parent_.lock(); p; p = p->parent_.lock()) {
        if (auto split = std::dynamic_pointer_cast<UISplitViewController>(p)) return split;
    }
    return nullptr;
}

void UIViewController::showViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                const std::shared_ptr<UIResponder>& sender) {
    // Passed up to the nearest container that shows controllers its own way.
    if (auto parent = parent_.lock()) return parent->showViewControllerSender(controller, sender);
    // A controller with no parent shows the new one modally and animated.
    presentViewControllerAnimatedCompletion(controller, true);
}

void UIViewController::showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                      const std::shared_ptr<UIResponder>& sender) {
    if (auto parent = parent_.lock()) return parent->showDetailViewControllerSender(controller, sender);
    presentViewControllerAnimatedCompletion(controller, true);
}

// ---------------------------------------------------------------------------------------------
// Presentation

std::shared_ptr<UIViewController> UIViewController::presentationHost() const {
    // const_cast lets a const method reach shared_from_this; the loop climbs to the topmost
    // ancestor, so every child sees its host's presentation links.
    auto host = std::static_pointer_cast<UIViewController>(const_cast<UIViewController*>(this)->shared_from_this());
    while (auto parent = host->parent_.lock()) host = parent;
    return host;
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const { return presentationHost()->presented_; }

std::shared_ptr<UIViewController> UIViewController::presentingViewController() const {
    return presentationHost()->presenting_.lock();
}

std::shared_ptr<UIPopoverPresentationController> UIViewController::popoverPresentationController() {
    if (!popoverPresentationController_) popoverPresentationController_ = std::make_shared<UIPopoverPresentationController>();
    return popoverPresentationController_;
}

UIModalPresentationStyle UIViewController::adaptedPresentationStyle() const {
    const auto style = modalPresentationStyle_;
    const bool phone = UIDevice::currentDevice().userInterfaceIdiom() != UIUserInterfaceIdiom::Pad;
    // On any idiom but Pad, sheets and popovers become full screen; a FormSheet stays as it is on
    // Pad.
    if (phone && (isSheet(style) || style == UIModalPresentationStyle::Popover)) return UIModalPresentationStyle::FullScreen;
    // CurrentContext and None become FullScreen, and OverCurrentContext becomes OverFullScreen, so
    // later code handles only window-wide styles.
    if (style == UIModalPresentationStyle::CurrentContext || style == UIModalPresentationStyle::None) {
        return UIModalPresentationStyle::FullScreen;
    }
    if (style == UIModalPresentationStyle::OverCurrentContext) return UIModalPresentationStyle::OverFullScreen;
    return style;
}

const char* UIViewController::presentationTransitionInProgress() const {
    // The whole chain of presentations this controller's host belongs to, from its bottom.
    auto bottom = presentationHost();
    while (auto presenter = bottom->presenting_.lock()) bottom = presenter->presentationHost();
    // Each step goes from a host to what it presents; the first flag found names the transition
    // under way.
    for (auto c = bottom; c; c = c->presented_) {
        if (c->beingPresented_) return "presentation";
        if (c->beingDismissed_) return "dismissal";
    }
    return nullptr;
}

void UIViewController::presentViewControllerAnimatedCompletion(const std::shared_ptr<UIViewController>& controller,
                                                               bool animated, Completion completion) {
    // A null controller is dropped without a warning, and the completion is not called.
    if (!controller) return;
    auto host = presentationHost();
    // As on the platform, a presentation asked for while another presentation or a dismissal
    // is under way is refused, not queued: the caller must wait for the completion.
    if (const char* pending = presentationTransitionInProgress()) {
        uikit_internal::warn("Warning: Attempt to present " + controller->debugDescription() + " on " +
                             host->debugDescription() + " while a " + pending + " is in progress!");
        return;
    }
    uikit_internal::finishPendingTransitions();
    if (host->presented_) {
        uikit_internal::warn("Warning: Attempt to present " + controller->debugDescription() + " on " +
                             host->debugDescription() + " which is already presenting " + host->presented_->debugDescription());
        return;
    }
    // Refuses a controller that is someone's child, is already presented, or is the host itself.
    if (controller->parent_.lock() || controller->presenting_.lock() || controller == host) {
        uikit_internal::warn("Application tried to present modally an active controller " + controller->debugDescription());
        return;
    }
    // An unloaded host view counts as not being in a window.
    auto window = host->view_ ? host->view_->window() : nullptr;
    if (!window) {
        uikit_internal::warn("Warning: Attempt to present " + controller->debugDescription() + " on " +
                             host->debugDescription() + " whose view is not in the window hierarchy!");
        return;
    }

    const auto style = controller->adaptedPresentationStyle();
    // Only FullScreen hides the presenter, so only then does the host run a disappear cycle;
    // OverFullScreen leaves it appeared.
    const bool covers = style == UIModalPresentationStyle::FullScreen;
    // A controller that will rule the orientation and cannot be shown the way the interface is
    // turned has it turned first, as the platform does before the presented view comes in.
    if (!isSheet(style) && style != UIModalPresentationStyle::Popover && UIWindow::orientationRulingController() == host) {
        UIWindow::settleInterfaceOrientationFor(controller);
    }
    // The links and flags are set before the view loads, so a presentation asked for from loadView
    // or viewDidLoad is already refused.
    host->presented_ = controller;
    controller->presenting_ = host;
    controller->presentationCoversPresenter_ = covers;
    controller->beingPresented_ = true;

    auto presentedView = controller->view();
    const CGRect frame = presentedFrame(*controller, style, window);
    // The second argument tells the container whether the presented frame fills the window.
    auto container = std::make_shared<UITransitionView>(window->bounds(), frame == window->bounds());
    container->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    // Sheets dim what lies under them; the container takes the touches outside the sheet.
    if (isSheet(style)) container->setBackgroundColor(UIColor::colorWithWhiteAlpha(0, 0.4));
    // Kept so the dismissal can take the container out of the window.
    controller->presentationContainer_ = container;

    presentedView->setFrame(frame);
    if (isSheet(style)) {
        // A sheet is centred anew when the window turns, as it was when it opened.
        container->setPlacement(presentedView, [style](CGRect bounds) { return sheetFrame(style, bounds); });
    } else if (frame == window->bounds()) {
        presentedView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    }

    // Will-callbacks run before the container enters the window, and the host starts disappearing
    // before the presented controller starts appearing.
    if (covers) host->beginAppearanceTransitionAnimated(false, animated);
    controller->beginAppearanceTransitionAnimated(true, animated);
    window->addSubview(container);

    // The closure holds strong references to host and controller until it runs, and clears
    // beingPresented_ first so the completion may start another presentation.
    auto finish = [host, controller, covers, completion = std::move(completion)] {
        controller->beingPresented_ = false;
        if (covers) host->endAppearanceTransition();
        controller->endAppearanceTransition();
        if (completion) completion();
    };
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animator;
    if (auto delegate = controller->transitioningDelegate_.lock()) {
        animator = delegate->animationControllerForPresentedControllerPresentingControllerSourceController(
            controller, host, std::static_pointer_cast<UIViewController>(shared_from_this()));
    }
    if (animator) {
        // With an animator, the presented view is not added here, and the presentation stays in
        // progress, blocking others, until the animator calls completeTransition.
        auto context = std::make_shared<UIPresentationTransitionContext>(container, host, controller, animated, frame,
                                                                         std::move(finish));
        animator->animateTransition(context);
        return;
    }
    container->addSubview(presentedView);
    // Without an animator, the view is in place at once and the end steps are scheduled.
    uikit_internal::scheduleTransitionEnd(std::move(finish));
}

void UIViewController::dismissViewControllerAnimatedCompletion(bool animated, Completion completion) {
    auto host = presentationHost();
    // With nothing presented and nothing presenting, this returns without calling the completion.
    if (!host->presented_ && !host->presenting_.lock()) return;
    if (presentationTransitionInProgress()) {
        uikit_internal::warn("Warning: Attempt to dismiss from view controller " + host->debugDescription() +
                             " while a presentation or dismiss is in progress!");
        return;
    }
    uikit_internal::finishPendingTransitions();
    // A host that presents something dismisses that; otherwise it is dismissed by its own
    // presenter. If A presents B, the call on either A or B dismisses B.
    if (host->presented_) return host->dismissPresentedController(animated, std::move(completion));
    if (auto presenter = host->presenting_.lock()) return presenter->dismissPresentedController(animated, std::move(completion));
}

void UIViewController::dismissPresentedController(bool animated, Completion completion) {
    auto self = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto target = presented_;
    // A target already being dismissed is ignored.
    if (!target || target->beingDismissed_) return;
    // Everything presented on top of the target goes with it.
    std::vector<std::shared_ptr<UIViewController>> chain;
    // The chain runs from the target up to the topmost presented controller; disappear cycles
    // begin from the top down.
    for (auto c = target; c; c = c->presented_) chain.push_back(c);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        (*it)->beingDismissed_ = true;
        (*it)->beginAppearanceTransitionAnimated(false, animated);
    }
    const bool covers = target->presentationCoversPresenter_;
    // The presenter reappears only if the target hid it.
    if (covers) beginAppearanceTransitionAnimated(true, animated);

    // A custom animator may move this controller's view into the transition's container to show
    // it during the dismissal; as on the platform, it goes back to its place when the dismissal ends.
    std::weak_ptr<UIView> ownSuperview = view_ ? view_->superview() : nullptr;
    long ownIndex = 0;
    if (auto parent = ownSuperview.lock()) {
        const auto& siblings = parent->subviews();
        // The view's current position among its siblings, so the view can be put back there at the
        // end.
        ownIndex = static_cast<long>(std::find(siblings.begin(), siblings.end(), view_) - siblings.begin());
    }
    auto finish = [self, chain, covers, ownSuperview, ownIndex, completion = std::move(completion)] {
        // The view is reinserted only if an animator moved it under another superview.
        if (auto parent = ownSuperview.lock(); parent && self->view_ && self->view_->superview() != parent) {
            parent->insertSubviewAtIndex(self->view_, ownIndex);
        }
        // Cycles end from the top of the chain down; each container leaves the window, and a
        // controller without one has its view removed from any superview.
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const auto& c = *it;
            c->endAppearanceTransition();
            if (c->presentationContainer_) c->presentationContainer_->removeFromSuperview();
            if (c->view_ && c->view_->superview() && !c->presentationContainer_) c->view_->removeFromSuperview();
            c->presentationContainer_.reset();
            // Each controller's presented and presenting links are cleared, which breaks the
            // strong chain between them.
            c->presented_.reset();
            c->presenting_.reset();
            c->beingDismissed_ = false;
        }
        self->presented_.reset();
        if (covers) self->endAppearanceTransition();
        // If this presenter rules the orientation again, the interface is turned to suit it.
        if (auto ruler = UIWindow::orientationRulingController(); ruler == self) UIWindow::settleInterfaceOrientationFor(ruler);
        if (completion) completion();
    };
    std::shared_ptr<UIViewControllerAnimatedTransitioning> animator;
    if (auto delegate = target->transitioningDelegate_.lock()) animator = delegate->animationControllerForDismissedController(target);
    if (animator) {
        // From is the dismissed target and to is this presenter, whose final frame is its view's
        // frame now.
        auto context = std::make_shared<UIPresentationTransitionContext>(target->presentationContainer_, target, self,
                                                                         animated, view_ ? view_->frame() : CGRectZero,
                                                                         std::move(finish));
        animator->animateTransition(context);
        return;
    }
    uikit_internal::scheduleTransitionEnd(std::move(finish));
}

// ---------------------------------------------------------------------------------------------
// The rest

UIInterfaceOrientationMask UIViewController::supportedInterfaceOrientations() const {
    // Pad allows every orientation; other idioms allow all but upside-down.
    return UIDevice::currentDevice().userInterfaceIdiom() == UIUserInterfaceIdiom::Pad ? UIInterfaceOrientationMaskAll
                                                                                      : UIInterfaceOrientationMaskAllButUpsideDown;
}

UIInterfaceOrientation UIViewController::preferredInterfaceOrientationForPresentation() const {
    const auto mask = supportedInterfaceOrientations();
    const auto current = interfaceOrientation();
    // The current orientation is kept when the mask allows it.
    if (mask & UIInterfaceOrientationMaskFor(current)) return current;
    // Otherwise the first allowed one in this order wins: with current PortraitUpsideDown and mask
    // AllButUpsideDown, Portrait is chosen. An empty mask returns the current orientation.
    for (auto o : {UIInterfaceOrientation::Portrait, UIInterfaceOrientation::LandscapeRight, UIInterfaceOrientation::LandscapeLeft,
                   UIInterfaceOrientation::PortraitUpsideDown}) {
        if (mask & UIInterfaceOrientationMaskFor(o)) return o;
    }
    return current;
}

// Read from the main screen, so every controller reports the same value.
UIInterfaceOrientation UIViewController::interfaceOrientation() const { return UIScreen::mainScreen().interfaceOrientation(); }

void UIViewController::attemptRotationToDeviceOrientation() {
    UIWindow::rotateInterfaceToDeviceOrientation(UIDevice::currentDevice().orientation());
}

void UIViewController::collectRotationReceivers(std::vector<std::shared_ptr<UIViewController>>& receivers) {
    // Pre-order: this controller, then its shown children if it forwards rotation, then the
    // presented chain.
    receivers.push_back(std::static_pointer_cast<UIViewController>(shared_from_this()));
    if (shouldAutomaticallyForwardRotationMethods()) {
        for (const auto& child : childViewControllersForAppearance()) child->collectRotationReceivers(receivers);
    }
    // Presented controllers hang off the host of a presentation, the top of its parent chain.
    if (parent_.lock()) return;
    // Recursing into the presented controller carries on through everything presented above it.
    if (auto presented = presented_) presented->collectRotationReceivers(receivers);
}

std::shared_ptr<UIViewController> UIViewController::presentedControllerTakingOverStatusBar() const {
    auto presented = presented_;
    // Nothing is returned while the presented controller is being dismissed, so control goes back
    // to the presenter as soon as dismissal starts.
    if (!presented || presented->beingDismissed_) return nullptr;
    // A full-screen presentation takes the status bar over; any other only when it asks to.
    if (presented->presentationCoversPresenter_ || presented->capturesStatusBarAppearance_) return presented;
    return nullptr;
}

std::shared_ptr<UIViewController> UIViewController::presentedControllerTakingOverOrientation() const {
    auto presented = presented_;
    if (!presented || presented->beingDismissed_) return nullptr;
    // Sheets and popovers on a tablet float over their presenter, which keeps ruling the rotation.
    const auto style = presented->adaptedPresentationStyle();
    if (isSheet(style) || style == UIModalPresentationStyle::Popover) return nullptr;
    return presented;
}

std::string UIViewController::debugDescription() const {
    char address[32];
    // The address is formatted with %p into a 32-byte buffer.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
    return "<" + className() + ": " + address + ">";
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
    // The view's superview comes first in the responder chain; a controller whose view is unloaded
    // or detached passes events to its parent, or to nothing.
    if (view_) {
        if (auto superview = view_->superview()) return superview;
    }
    return parent_.lock();
}
