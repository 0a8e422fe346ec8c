#include "UIKit/UIWindow.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIKitInternal.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewController.h"

namespace {

std::vector<std::weak_ptr<UIWindow>>& visibleWindows() {
    static std::vector<std::weak_ptr<UIWindow>> list;
    return list;
}

std::weak_ptr<UIWindow>& keyWindowSlot() {
    static std::weak_ptr<UIWindow> slot;
    return slot;
}

unsigned long nextShownOrder() {
    static unsigned long order = 0;
    return ++order;
}

}  // namespace

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen().bounds()) {}

UIWindow::UIWindow(CGRect frame) : UIView(frame) { UIView::setHidden(true); }

UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    if (controller == rootViewController_) return;
    uikit_internal::finishPendingTransitions();
    auto old = rootViewController_;
    const bool visible = !isHidden();
    if (old) {
        if (visible) old->beginAppearanceTransitionAnimated(false, false);
        if (old->isViewLoaded() && old->view()->superview().get() == this) old->view()->removeFromSuperview();
    }
    rootViewController_ = controller;
    if (controller) {
        auto view = controller->view();
        view->setFrame(bounds());
        view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        if (visible) controller->beginAppearanceTransitionAnimated(true, false);
        insertSubviewAtIndex(view, 0);
    }
    if (visible) {
        uikit_internal::scheduleTransitionEnd([old, controller] {
            if (old) old->endAppearanceTransition();
            if (controller) controller->endAppearanceTransition();
        });
    }
}

void UIWindow::showRootController(bool appearing) {
    auto root = rootViewController_;
    if (!root) return;
    root->beginAppearanceTransitionAnimated(appearing, false);
    uikit_internal::scheduleTransitionEnd([root] { root->endAppearanceTransition(); });
}

void UIWindow::setHidden(bool hidden) {
    if (hidden == isHidden()) return;
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    auto& list = visibleWindows();
    if (!hidden) {
        UIView::setHidden(false);
        shownOrder_ = nextShownOrder();
        list.push_back(self);
        showRootController(true);
        scheduleLayoutPass();
        return;
    }
    UIView::setHidden(true);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::weak_ptr<UIWindow>& w) { return w.expired() || w.lock() == self; }),
               list.end());
    showRootController(false);
    if (keyWindowSlot().lock() == self) {
        resignKeyWindow();
        keyWindowSlot().reset();
        // The highest remaining window of the normal level takes over.
        for (const auto& w : windows()) {
            if (w->windowLevel() == UIWindowLevelNormal) keyWindowSlot() = w;
        }
    }
}

void UIWindow::makeKeyWindow() {
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    auto previous = keyWindowSlot().lock();
    if (previous == self) return;
    if (previous) previous->resignKeyWindow();
    keyWindowSlot() = self;
    becomeKeyWindow();
}

void UIWindow::makeKeyAndVisible() {
    makeKeyWindow();
    setHidden(false);
}

bool UIWindow::isKeyWindow() const { return keyWindowSlot().lock().get() == this; }

std::shared_ptr<UIWindow> UIWindow::keyWindow() {
    auto key = keyWindowSlot().lock();
    return key && !key->isHidden() ? key : nullptr;
}

std::vector<std::shared_ptr<UIWindow>> UIWindow::windows() {
    std::vector<std::shared_ptr<UIWindow>> shown;
    for (const auto& w : visibleWindows()) {
        if (auto window = w.lock(); window && !window->isHidden()) shown.push_back(window);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        if (a->windowLevel_ != b->windowLevel_) return a->windowLevel_ < b->windowLevel_;
        return a->shownOrder_ < b->shownOrder_;
    });
    return shown;
}

UIViewPtr UIWindow::viewAtScreenPoint(CGPoint point) {
    auto shown = windows();
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        // A window's own coordinates are the screen's, moved by its frame.
        const CGPoint inWindow = (*it)->pointFromSuperviewSpace(point);
        if (auto hit = (*it)->hitTestWithEvent(inWindow, nullptr)) return hit;
    }
    return nullptr;
}

void UIWindow::scheduleLayoutPass() {
    if (layoutPassScheduled_) return;
    layoutPassScheduled_ = true;
    std::weak_ptr<UIView> weakSelf = std::static_pointer_cast<UIView>(shared_from_this());
    dispatch_async(dispatch_get_main_queue(), [weakSelf] {
        auto self = std::static_pointer_cast<UIWindow>(weakSelf.lock());
        if (!self) return;
        self->layoutPassScheduled_ = false;
        self->layoutIfNeeded();
    });
}
