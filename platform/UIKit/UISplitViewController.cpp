/*
 * Arranges master and detail children in a container view that calls back on each layout. They sit
 * side by side at regular width; at compact width only the master is added and it fills the view.
 * setViewControllers diffs the old and new children and begins parent and appearance callbacks. On
 * screen it defers their ends to the scheduled transition end. showDetail pushes onto a master
 * navigation controller when collapsed, and otherwise replaces the detail.
 */
#include "UIKit/UISplitViewController.h"

#include <algorithm>

#include "UIKit/UIKitInternal.h"
#include "UIKit/UILayoutContainerView.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"

bool UISplitViewController::isCollapsed() const {
    return traitCollection().horizontalSizeClass() == UIUserInterfaceSizeClass::Compact;
}

void UISplitViewController::loadView() {
    // The layout callback holds the controller weakly because the view, which this controller
    // owns, keeps the closure.
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto view = std::make_shared<UILayoutContainerView>(UIScreen::mainScreen().bounds(), [weakSelf] {
        if (auto self = std::static_pointer_cast<UISplitViewController>(weakSelf.lock())) self->layoutContainer();
    });
    view->setBackgroundColor(UIColor::blackColor());
    setView(view);
    for (std::size_t i = 0; i < controllers_.size(); ++i) {
        // When collapsed, only the master's view is added.
        if (showsController(i)) view->addSubview(controllers_[i]->view());
    }
    layoutContainer();
}

void UISplitViewController::layoutContainer() {
    auto v = viewIfLoaded();
    if (!v) return;
    const CGRect b = v->bounds();
    // Only the first two children are placed; any later ones keep their own frames.
    for (std::size_t i = 0; i < controllers_.size() && i < 2; ++i) {
        if (!controllers_[i]->isViewLoaded()) continue;
        auto child = controllers_[i]->view();
        // Skips children whose views are not hosted here, such as the detail while collapsed.
        if (child->superview() != v) continue;
        if (isCollapsed()) {
            child->setFrame(b);
        } else if (i == 0) {
            // Example: in a 1024 by 768 container the master is 320 by 768 at the origin. The
            // detail starts at x 321 and is 703 wide, leaving a 1-point gap that shows the black
            // background.
            child->setFrame(CGRectMake(0, 0, kMasterWidth, b.size.height));
        } else {
            child->setFrame(CGRectMake(kMasterWidth + 1, 0, std::max(CGFloat(0), b.size.width - kMasterWidth - 1), b.size.height));
        }
    }
}

void UISplitViewController::setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers) {
    // Pending transitions finish first, so a deferred finish from an earlier call runs before this
    // diff.
    uikit_internal::finishPendingTransitions();
    auto self = std::static_pointer_cast<UISplitViewController>(shared_from_this());
    std::vector<std::shared_ptr<UIViewController>> removed, added;
    for (const auto& c : controllers_) {
        // Children are compared by pointer. One present in both lists gets no callbacks, so
        // showDetail leaves the master untouched and swaps only the detail.
        if (std::find(controllers.begin(), controllers.end(), c) == controllers.end()) removed.push_back(c);
    }
    for (const auto& c : controllers) {
        if (std::find(controllers_.begin(), controllers_.end(), c) == controllers_.end()) added.push_back(c);
    }
    auto v = viewIfLoaded();
    // Appearance callbacks are sent only while the split view has appeared or is appearing.
    const bool onScreen = appearance() == UIViewControllerAppearance::Appeared || appearance() == UIViewControllerAppearance::Appearing;
    for (const auto& c : removed) {
        c->willMoveToParentViewController(nullptr);
        // Leaving children begin disappearing before their views are removed; the ends come in
        // finish.
        if (onScreen) c->beginAppearanceTransitionAnimated(false, false);
        if (c->isViewLoaded() && v && c->view()->superview() == v) c->view()->removeFromSuperview();
    }
    for (const auto& c : added) addChildViewController(c);
    controllers_ = std::move(controllers);
    std::vector<std::shared_ptr<UIViewController>> appearing;
    if (v) {
        for (std::size_t i = 0; i < controllers_.size(); ++i) {
            const auto& c = controllers_[i];
            if (!showsController(i)) continue;
            const bool isNew = std::find(added.begin(), added.end(), c) != added.end();
            if (isNew && onScreen) {
                c->beginAppearanceTransitionAnimated(true, false);
                appearing.push_back(c);
            }
            // Views already in the container are not added again, so kept children keep their
            // place in the subview order.
            if (c->view()->superview() != v) v->addSubview(c->view());
        }
        layoutContainer();
    }
    // Captures self strongly so the controller outlives a deferred run. Leaving children end
    // disappearing and leave the parent, new ones end appearing, and then added children learn
    // their parent.
    auto finish = [self, removed, added, appearing] {
        for (const auto& c : removed) {
            c->endAppearanceTransition();
            c->removeFromParentViewController();
        }
        for (const auto& c : appearing) c->endAppearanceTransition();
        for (const auto& c : added) c->didMoveToParentViewController(self);
    };
    // On screen the ends wait for the transition end; off screen they run now, so every callback
    // completes before the call returns.
    if (onScreen) {
        uikit_internal::scheduleTransitionEnd(finish);
    } else {
        finish();
    }
}

void UISplitViewController::showDetailViewControllerSender(const std::shared_ptr<UIViewController>& controller,
                                                           const std::shared_ptr<UIResponder>&) {
    if (!controller) return;
    if (isCollapsed()) {
        // When collapsed, a master that is not a navigation controller, or no master at all, leads
        // to a modal presentation.
        auto master = controllers_.empty() ? nullptr : std::dynamic_pointer_cast<UINavigationController>(controllers_.front());
        if (master) return master->pushViewControllerAnimated(controller, true);
        return presentViewControllerAnimatedCompletion(controller, true);
    }
    auto master = controllers_.empty() ? nullptr : controllers_.front();
    std::vector<std::shared_ptr<UIViewController>> next;
    // Everything after the master is replaced. With no master, the new controller becomes index 0
    // and shows in the master's place.
    if (master) next.push_back(master);
    next.push_back(controller);
    setViewControllers(std::move(next));
}
