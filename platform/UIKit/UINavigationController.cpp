/*
 * Keeps an ordered stack of child controllers; only the last one's view sits in the container
 * view, between a navigation bar and a toolbar. Push, pop and setViewControllersAnimated edit
 * stack_ and then pass the old top, the new top and the removed and added controllers to
 * transition. transition refreshes both bars, swaps the top view, and runs the appearance,
 * containment and delegate calls. While the container is on screen, the swap ends later through
 * uikit_internal::scheduleTransitionEnd, so every stack edit first calls finishPendingTransitions.
 * Both the top view's frame and its scroll view's insets come from topInset, the bar heights and
 * the top controller's edgesForExtendedLayout.
 */
#include "UIKit/UINavigationController.h"

#include <algorithm>

#include "Foundation/NSException.h"
#include "UIKit/UIKitInternal.h"
#include "UIKit/UILayoutContainerView.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIWindow.h"

std::shared_ptr<UINavigationController> UINavigationController::initWithRootViewController(
    const std::shared_ptr<UIViewController>& root) {
    // A null root leaves the stack empty. The push runs before any view exists, so transition
    // finishes containment at once and leaves the view work to loadView.
    auto nav = std::make_shared<UINavigationController>();
    if (root) nav->pushViewControllerAnimated(root, false);
    return nav;
}

UINavigationController::UINavigationController()
    : navigationBar_(std::make_shared<UINavigationBar>()), toolbar_(std::make_shared<UIToolbar>()) {
    // Starts hidden to match toolbarHidden_, which defaults to true.
    toolbar_->setHidden(true);
}

void UINavigationController::loadView() {
    // Captured weakly because the closures are stored in the container view and the bar, which
    // this controller holds. A strong capture would keep the controller alive through its own
    // view.
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto view = std::make_shared<UILayoutContainerView>(UIScreen::mainScreen().bounds(), [weakSelf] {
        if (auto self = std::static_pointer_cast<UINavigationController>(weakSelf.lock())) self->layoutContainer();
    });
    view->setBackgroundColor(UIColor::whiteColor());
    setView(view);
    navigationBar_->setBackAction([weakSelf] {
        if (auto self = std::static_pointer_cast<UINavigationController>(weakSelf.lock())) self->popViewControllerAnimated(true);
    });
    // A controller pushed before the view loaded is already on the stack, but its view was never
    // inserted, so it is framed and added here.
    if (auto top = topViewController()) {
        auto topView = top->view();
        topView->setFrame(frameForTopView(*top));
        view->addSubview(topView);
        adjustScrollViewInsets(*top);
    }
    // The bars go in after the top view so they draw over it. transition keeps this order by
    // inserting each new top view below navigationBar_.
    view->addSubview(navigationBar_);
    view->addSubview(toolbar_);
    // Pushes made before loading only updated the bars' items, so both bars are brought up to date
    // here without animation.
    updateNavigationBar(false);
    updateToolbarAnimated(false);
    layoutContainer();
}

std::shared_ptr<UIViewController> UINavigationController::visibleViewController() const {
    if (auto presented = presentedViewController()) return presented;
    return topViewController();
}

CGFloat UINavigationController::topInset() const {
    // Room for the status bar when the container reaches the top of the screen.
    auto v = viewIfLoaded();
    // The converted origin is in window coordinates (nullptr). A container at y 0 gets 20 points,
    // one at y 64 gets none. With no view or no window, room for the status bar is assumed.
    if (!v || !v->window()) return kStatusBarHeight;
    return v->convertPointToView(CGPointZero, nullptr).y <= 0 ? kStatusBarHeight : 0;
}

// Without UIRectEdgeTop the frame starts below the status bar inset and the bar. For example, with
// topInset 20 and the bar hidden, a 480-point-high bounds becomes a frame at y 20 that is 460
// high. Without UIRectEdgeBottom, the toolbar's height is cut only while the toolbar shows.
CGRect UINavigationController::frameForTopView(const UIViewController& controller) const {
    auto v = viewIfLoaded();
    CGRect frame = v ? v->bounds() : UIScreen::mainScreen().bounds();
    const UIRectEdge edges = controller.edgesForExtendedLayout();
    if (!(edges & UIRectEdgeTop)) {
        const CGFloat top = topInset() + (navigationBarHidden_ ? 0 : UINavigationBar::kHeight);
        frame.origin.y += top;
        frame.size.height -= top;
    }
    if (!(edges & UIRectEdgeBottom) && showsToolbar()) frame.size.height -= UIToolbar::kHeight;
    // Clamped so a container shorter than the bars never gets a negative height.
    frame.size.height = std::max(CGFloat(0), frame.size.height);
    return frame;
}

// Pins the bar just below the status bar inset and the toolbar to the bottom edge, whether or not
// each is hidden. Their visibility is reapplied from the flags and showsToolbar on every pass.
void UINavigationController::layoutContainer() {
    auto v = viewIfLoaded();
    if (!v) return;
    const CGRect b = v->bounds();
    const CGFloat top = topInset();
    navigationBar_->setHidden(navigationBarHidden_);
    navigationBar_->setFrame(CGRectMake(0, top, b.size.width, UINavigationBar::kHeight));
    toolbar_->setHidden(!showsToolbar());
    toolbar_->setFrame(CGRectMake(0, b.size.height - UIToolbar::kHeight, b.size.width, UIToolbar::kHeight));
    // isViewLoaded keeps layout from loading the top controller's view. The superview check skips
    // a top view that is no longer a direct subview of the container.
    if (auto topController = topViewController(); topController && topController->isViewLoaded()) {
        auto topView = topController->view();
        if (topView->superview() == v) {
            topView->setFrame(frameForTopView(*topController));
            adjustScrollViewInsets(*topController);
        }
    }
}

// The counterpart of frameForTopView. When an edge extends under a bar, the view is not shrunk
// there, so the scroll view gets that bar's height as its inset instead. When the edge is not
// extended, the frame already avoids the bar and the inset is 0.
void UINavigationController::adjustScrollViewInsets(UIViewController& controller) {
    if (!controller.automaticallyAdjustsScrollViewInsets() || !controller.isViewLoaded()) return;
    // The view itself, or the first view in it, as on the platform.
    auto view = controller.view();
    auto scrollView = std::dynamic_pointer_cast<UIScrollView>(view);
    if (!scrollView && !view->subviews().empty()) scrollView = std::dynamic_pointer_cast<UIScrollView>(view->subviews().front());
    if (!scrollView) return;
    const UIRectEdge edges = controller.edgesForExtendedLayout();
    const CGFloat top = (edges & UIRectEdgeTop) ? topInset() + (navigationBarHidden_ ? 0 : UINavigationBar::kHeight) : 0;
    const CGFloat bottom = (edges & UIRectEdgeBottom) && showsToolbar() ? UIToolbar::kHeight : 0;
    scrollView->setAutomaticInsetsTopBottom(top, bottom);
}

void UINavigationController::updateNavigationBar(bool animated) {
    std::vector<std::shared_ptr<UINavigationItem>> items;
    // The bar gets one item per stack entry, bottom to top, so the last item is the top
    // controller's.
    for (const auto& c : stack_) items.push_back(c->navigationItem());
    navigationBar_->setItemsAnimated(std::move(items), animated);
}

bool UINavigationController::showsToolbar() const {
    // Asked-for and not hidden, the toolbar still shows only under a screen that has items for it:
    // a screen without any does not inherit the bar, empty, from the screen before it.
    auto top = topViewController();
    return !toolbarHidden_ && top && !top->toolbarItems().empty();
}

void UINavigationController::updateToolbarAnimated(bool animated) {
    auto top = topViewController();
    // The items are always refreshed. Visibility, layout and insets change only when the shown
    // state flips, for example when a controller without toolbar items is pushed over one that has
    // them.
    toolbar_->setItemsAnimated(top ? top->toolbarItems() : std::vector<std::shared_ptr<UIBarButtonItem>>{}, animated);
    if (toolbar_->isHidden() == !showsToolbar()) return;
    toolbar_->setHidden(!showsToolbar());
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
    if (top) adjustScrollViewInsets(*top);
}

// The animated flag is ignored. The bar hides at once and the container relayouts on its next
// pass.
void UINavigationController::setNavigationBarHiddenAnimated(bool hidden, bool) {
    navigationBarHidden_ = hidden;
    navigationBar_->setHidden(hidden);
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
    if (auto top = topViewController()) adjustScrollViewInsets(*top);
}

void UINavigationController::setToolbarHiddenAnimated(bool hidden, bool) {
    toolbarHidden_ = hidden;
    // Showing the toolbar still depends on the top controller having items, so setting hidden to
    // false with no items keeps it hidden.
    toolbar_->setHidden(!showsToolbar());
    if (auto v = viewIfLoaded()) v->setNeedsLayout();
    if (auto top = topViewController()) adjustScrollViewInsets(*top);
}

void UINavigationController::pushViewControllerAnimated(const std::shared_ptr<UIViewController>& controller, bool animated) {
    // A null controller is ignored. A duplicate raises before any state changes.
    if (!controller) return;
    if (std::find(stack_.begin(), stack_.end(), controller) != stack_.end()) {
        NSException::raise(std::string(NSInvalidArgumentException),
                           "Pushing the same view controller instance more than once is not supported");
    }
    // Settles any running transition first, so from is the real current top.
    uikit_internal::finishPendingTransitions();
    auto from = topViewController();
    // The controller becomes a child before it is on the stack. Its didMoveToParentViewController
    // comes later, from finishContainment.
    addChildViewController(controller);
    stack_.push_back(controller);
    transition(from, controller, animated, {}, {controller});
}

std::shared_ptr<UIViewController> UINavigationController::popViewControllerAnimated(bool animated) {
    // With zero or one controller nothing is popped. Otherwise the returned controller is the old
    // top.
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    popToViewControllerAnimated(stack_[stack_.size() - 2], animated);
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewControllerAnimated(bool animated) {
    // With only the root, popToViewControllerAnimated returns an empty list and changes nothing.
    if (stack_.empty()) return {};
    return popToViewControllerAnimated(stack_.front(), animated);
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToViewControllerAnimated(
    const std::shared_ptr<UIViewController>& controller, bool animated) {
    auto it = std::find(stack_.begin(), stack_.end(), controller);
    // A controller that is not on the stack, or is already the top, leaves everything as it was
    // and returns an empty list.
    if (it == stack_.end() || it + 1 == stack_.end()) return {};
    uikit_internal::finishPendingTransitions();
    auto from = topViewController();
    // Kept bottom to top. For example, popping stack A,B,C,D to B returns C,D and leaves A,B.
    std::vector<std::shared_ptr<UIViewController>> removed(it + 1, stack_.end());
    stack_.erase(it + 1, stack_.end());
    // Each controller is told it is leaving now. removeFromParentViewController follows in
    // finishContainment, once the transition ends.
    for (const auto& c : removed) c->willMoveToParentViewController(nullptr);
    transition(from, controller, animated, removed, {});
    return removed;
}

void UINavigationController::setViewControllersAnimated(std::vector<std::shared_ptr<UIViewController>> controllers,
                                                        bool animated) {
    uikit_internal::finishPendingTransitions();
    auto from = topViewController();
    std::vector<std::shared_ptr<UIViewController>> removed, added;
    // The old and new lists are compared by pointer identity. Controllers in both lists stay
    // children and get no containment calls. An empty list removes every controller and leaves no
    // top.
    for (const auto& c : stack_) {
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) removed.push_back(c);
    }
    for (const auto& c : controllers) {
        if (std::find(stack_.begin(), stack_.end(), c) == stack_.end()) added.push_back(c);
    }
    for (const auto& c : removed) c->willMoveToParentViewController(nullptr);
    for (const auto& c : added) addChildViewController(c);
    stack_ = std::move(controllers);
    // The new top may equal the old one when only lower entries changed. transition then skips the
    // view swap.
    transition(from, topViewController(), animated, removed, added);
}

void UINavigationController::transition(const std::shared_ptr<UIViewController>& from,
                                        const std::shared_ptr<UIViewController>& to, bool animated,
                                        std::vector<std::shared_ptr<UIViewController>> removed,
                                        std::vector<std::shared_ptr<UIViewController>> added) {
    auto self = std::static_pointer_cast<UINavigationController>(shared_from_this());
    updateNavigationBar(animated);
    updateToolbarAnimated(animated);
    // Compares pointers. Reordering lower entries without changing the top counts as unchanged.
    const bool changed = from != to;
    // Captures copies of both lists. Any controller whose parent_ no longer points at this
    // controller when the block runs gets no containment call.
    auto finishContainment = [self, removed, added] {
        for (const auto& c : removed) {
            c->movingFromParent_ = false;
            if (c->parent_.lock() == self) c->removeFromParentViewController();
        }
        for (const auto& c : added) {
            c->movingToParent_ = false;
            if (c->parent_.lock() == self) c->didMoveToParentViewController(self);
        }
    };
    // These flags stay set until finishContainment clears them, so the controllers can see they
    // are moving during the transition.
    for (const auto& c : removed) c->movingFromParent_ = true;
    for (const auto& c : added) c->movingToParent_ = true;

    auto v = viewIfLoaded();
    // With no view, or with the same top, no views move and containment completes at once.
    if (!v || !changed) {
        finishContainment();
        return;
    }
    const bool onScreen = appearance() == UIViewControllerAppearance::Appeared || appearance() == UIViewControllerAppearance::Appearing;
    if (to) {
        auto toView = to->view();
        toView->setFrame(frameForTopView(*to));
        // Flexible width and height keep the top view filling the container when the container
        // resizes between layout passes.
        toView->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    }
    if (to) adjustScrollViewInsets(*to);
    // Off screen, the swap is immediate, with no appearance transitions and no delegate calls.
    if (!onScreen) {
        if (from && from->isViewLoaded() && from->view()->superview() == v) from->view()->removeFromSuperview();
        if (to) v->insertSubviewBelowSubview(to->view(), navigationBar_);
        finishContainment();
        return;
    }
    // On screen, the delegate hears will-show, both controllers begin their appearance
    // transitions, and the new view goes in below the bar. The old view stays until the scheduled
    // end.
    auto delegate = delegate_.lock();
    if (delegate && to) delegate->navigationControllerWillShowViewControllerAnimated(*this, *to, animated);
    if (from) from->beginAppearanceTransitionAnimated(false, animated);
    if (to) {
        to->beginAppearanceTransitionAnimated(true, animated);
        v->insertSubviewBelowSubview(to->view(), navigationBar_);
    }
    uikit_internal::scheduleTransitionEnd([self, from, to, animated, finishContainment] {
        if (from) {
            // The old view is removed only if it is still in this container and has not become the
            // top again by the time the block runs.
            if (from->isViewLoaded() && from->view()->superview() == self->viewIfLoaded() && from != self->topViewController()) {
                from->view()->removeFromSuperview();
            }
            from->endAppearanceTransition();
        }
        if (to) to->endAppearanceTransition();
        finishContainment();
        if (auto d = self->delegate_.lock(); d && to) d->navigationControllerDidShowViewControllerAnimated(*self, *to, animated);
    });
}

void UINavigationController::showViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                      const std::shared_ptr<UIResponder>&) {
    // Always pushes with animation. The sender is not used.
    pushViewControllerAnimated(controller, true);
}
