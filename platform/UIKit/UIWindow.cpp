/*
 * Tracks the shown windows in a process-wide list of weak pointers, ordered by level and then by
 * when each was shown, keeps the key window in a weak slot, and sends each window's root
 * controller its appearance cycle when the window is shown or hidden or gets a new root. The
 * "will" half of that cycle runs at once; the "did" half is queued through scheduleTransitionEnd.
 * Rotation also runs from here. The ruling controller is found by following presentations from a
 * window's root. rotateInterfaceTo sends the three rotation calls to one fixed list of
 * controllers, around the change to the screen's orientation and to the windows' frames.
 */
#include "UIKit/UIWindow.h"

#include <algorithm>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIKitInternal.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UIViewController.h"

namespace {

// Entries are weak, so a window its owner drops goes away by itself; windows() skips expired
// entries and hiding a window prunes them.
std::vector<std::weak_ptr<UIWindow>>& visibleWindows() {
    static std::vector<std::weak_ptr<UIWindow>> list;
    return list;
}

std::weak_ptr<UIWindow>& keyWindowSlot() {
    static std::weak_ptr<UIWindow> slot;
    return slot;
}

// Pre-increment, so the first window shown gets 1; a larger number means shown later, which breaks
// ties between windows of equal level.
unsigned long nextShownOrder() {
    static unsigned long order = 0;
    return ++order;
}

}  // namespace

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen().bounds()) {}

// Hides through UIView::setHidden rather than the override, so making a window neither lists it
// nor sends appearance calls. The orientation recorded here lets a later show tell whether the
// screen turned meanwhile.
UIWindow::UIWindow(CGRect frame) : UIView(frame), interfaceOrientation_(UIScreen::mainScreen().interfaceOrientation()) {
    UIView::setHidden(true);
}

UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(const std::shared_ptr<UIViewController>& controller) {
    // Setting the same controller again, including null twice, does nothing.
    if (controller == rootViewController_) return;
    uikit_internal::finishPendingTransitions();
    auto old = rootViewController_;
    const bool visible = !isHidden();
    if (old) {
        if (visible) old->beginAppearanceTransitionAnimated(false, false);
        // The old view is taken out only if this window holds it, so an old root whose view now
        // sits elsewhere keeps it there.
        if (old->isViewLoaded() && old->view()->superview().get() == this) old->view()->removeFromSuperview();
    }
    rootViewController_ = controller;
    if (controller) {
        auto view = controller->view();
        view->setFrame(bounds());
        // The root view fills the window and resizes with it, so later bounds changes such as a
        // rotation carry over to it.
        view->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
        if (visible) controller->beginAppearanceTransitionAnimated(true, false);
        insertSubviewAtIndex(view, 0);
    }
    // Appearance calls go out only while the window is shown; both "did" calls come together
    // later, the leaving controller first.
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
    // shared_from_this needs the window to be owned by a shared_ptr; otherwise it throws
    // std::bad_weak_ptr.
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    auto& list = visibleWindows();
    if (!hidden) {
        // The screen turned while this window was hidden, so its earlier bounds are rebuilt by
        // swapping axes. A 480x320 screen gives 320x480, and a window that filled that size is
        // stretched to the new screen.
        if (interfaceOrientation_ != UIScreen::mainScreen().interfaceOrientation()) {
            const CGRect screen = UIScreen::mainScreen().bounds();
            adoptScreenOrientation(CGRectMake(screen.origin.y, screen.origin.x, screen.size.height, screen.size.width));
        }
        UIView::setHidden(false);
        // A fresh number on every show puts a window shown again above the others of its level.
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
            // windows() sorts from the lowest level and earliest shown upward, so each later match
            // overwrites the slot; with no normal-level window left, the slot stays empty.
            if (w->windowLevel() == UIWindowLevelNormal) keyWindowSlot() = w;
        }
    }
}

void UIWindow::makeKeyWindow() {
    auto self = std::static_pointer_cast<UIWindow>(shared_from_this());
    auto previous = keyWindowSlot().lock();
    // The old key window resigns before the slot changes hands; asking again for the current key
    // window does nothing.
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
    // A hidden key window counts as no key window, so makeKeyAndVisible may make a window key
    // before showing it.
    return key && !key->isHidden() ? key : nullptr;
}

std::vector<std::shared_ptr<UIWindow>> UIWindow::windows() {
    std::vector<std::shared_ptr<UIWindow>> shown;
    for (const auto& w : visibleWindows()) {
        if (auto window = w.lock(); window && !window->isHidden()) shown.push_back(window);
    }
    // Ascending order, so the back of the list is the topmost window.
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) {
        if (a->windowLevel_ != b->windowLevel_) return a->windowLevel_ < b->windowLevel_;
        return a->shownOrder_ < b->shownOrder_;
    });
    return shown;
}

UIViewPtr UIWindow::viewAtScreenPoint(CGPoint point) {
    auto shown = windows();
    // Walks from the topmost window down; the first hit wins.
    for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
        // A window's own coordinates are the screen's, moved by its frame.
        const CGPoint inWindow = (*it)->pointFromSuperviewSpace(point);
        if (auto hit = (*it)->hitTestWithEvent(inWindow, nullptr)) return hit;
    }
    return nullptr;
}

void UIWindow::scheduleLayoutPass() {
    // Requests made before the main queue runs share one pass; the weak capture keeps a pending
    // pass from holding the window alive.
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

// ---------------------------------------------------------------------------------------------
// Rotation

// The same controllers hear all three steps of a rotation, even if one is presented or removed
// meanwhile.
std::vector<std::shared_ptr<UIViewController>> UIWindow::rotationReceivers() {
    std::vector<std::shared_ptr<UIViewController>> receivers;
    for (const auto& window : windows()) {
        if (auto root = window->rootViewController()) root->collectRotationReceivers(receivers);
    }
    return receivers;
}

void UIWindow::adoptScreenOrientation(CGRect oldScreenBounds) {
    interfaceOrientation_ = UIScreen::mainScreen().interfaceOrientation();
    // Only a window exactly covering the old screen follows it to the new bounds; other frames are
    // left as they are.
    if (frame() == oldScreenBounds) setFrame(UIScreen::mainScreen().bounds());
}

double UIWindow::rotationDuration(UIInterfaceOrientation from, UIInterfaceOrientation to) {
    // For example, portrait to landscape-left takes 0.4 seconds, and landscape-left to
    // landscape-right takes 0.8.
    const bool quarterTurn = UIInterfaceOrientationIsLandscape(from) != UIInterfaceOrientationIsLandscape(to);
    return quarterTurn ? 0.4 : 0.8;
}

std::shared_ptr<UIViewController> UIWindow::orientationRulingController() {
    // Without a shown key window, the first shown window in windows() order is used.
    auto window = keyWindow();
    if (!window) {
        auto shown = windows();
        if (shown.empty()) return nullptr;
        window = shown.front();
    }
    auto controller = window->rootViewController();
    while (controller) {
        // Each step asks the host of the presentation chain, so a controller presented from an
        // embedded child is still found.
        auto over = controller->presentationHost()->presentedControllerTakingOverOrientation();
        if (!over) break;
        controller = over;
    }
    return controller;
}

bool UIWindow::rotateInterfaceToDeviceOrientation(UIDeviceOrientation deviceOrientation) {
    const auto target = UIInterfaceOrientationForDeviceOrientation(deviceOrientation);
    // A device orientation with no interface match gives no target, and the interface is left as
    // it is.
    if (!target || *target == UIScreen::mainScreen().interfaceOrientation()) return false;
    // With no ruling controller, any target is allowed.
    if (auto ruler = orientationRulingController()) {
        if (!ruler->shouldAutorotate()) return false;
        if (!(ruler->supportedInterfaceOrientations() & UIInterfaceOrientationMaskFor(*target))) return false;
    }
    rotateInterfaceTo(*target);
    return true;
}

void UIWindow::settleInterfaceOrientationFor(const std::shared_ptr<UIViewController>& ruler) {
    if (!ruler) return;
    const auto current = UIScreen::mainScreen().interfaceOrientation();
    const auto mask = ruler->supportedInterfaceOrientations();
    const auto device = UIInterfaceOrientationForDeviceOrientation(UIDevice::currentDevice().orientation());
    // The device's way up when the new ruler turns to it, else the ruler's own choice when it
    // cannot be shown the way the interface is now.
    if (device && *device != current && ruler->shouldAutorotate() && (mask & UIInterfaceOrientationMaskFor(*device))) {
        rotateInterfaceTo(*device);
        return;
    }
    // The interface is already turned a way the ruler supports. For example, with a landscape-only
    // ruler, a portrait interface and a device lying flat, the code goes on to the ruler's
    // preferred orientation or else the fallback list.
    if (mask & UIInterfaceOrientationMaskFor(current)) return;
    auto preferred = ruler->preferredInterfaceOrientationForPresentation();
    if (!(mask & UIInterfaceOrientationMaskFor(preferred))) {
        preferred = UIInterfaceOrientation::Unknown;
        for (auto o : {UIInterfaceOrientation::Portrait, UIInterfaceOrientation::LandscapeRight,
                       UIInterfaceOrientation::LandscapeLeft, UIInterfaceOrientation::PortraitUpsideDown}) {
            if (mask & UIInterfaceOrientationMaskFor(o)) {
                preferred = o;
                break;
            }
        }
    }
    if (preferred != UIInterfaceOrientation::Unknown) rotateInterfaceTo(preferred);
}

void UIWindow::rotateInterfaceTo(UIInterfaceOrientation to) {
    auto& screen = UIScreen::mainScreen();
    const auto from = screen.interfaceOrientation();
    // An Unknown target, which the fallback search can leave, is ignored here too.
    if (to == from || to == UIInterfaceOrientation::Unknown) return;
    const double duration = rotationDuration(from, to);
    auto receivers = rotationReceivers();
    // Sent before the screen changes, so receivers still see the old bounds.
    for (const auto& c : receivers) c->willRotateToInterfaceOrientationDuration(to, duration);

    const CGRect oldScreenBounds = screen.bounds();
    // The screen must turn first, because adoptScreenOrientation reads the new orientation and
    // bounds from it.
    screen.setInterfaceOrientation(to);
    auto shown = windows();
    for (const auto& window : shown) window->adoptScreenOrientation(oldScreenBounds);
    UIView::animateWithDurationAnimationsCompletion(
        duration,
        [receivers, shown, to, duration] {
            for (const auto& window : shown) window->layoutIfNeeded();
            for (const auto& c : receivers) c->willAnimateRotationToInterfaceOrientationDuration(to, duration);
        },
        [receivers, from](bool) {
            // Receives the orientation the interface turned from, captured before the screen
            // changed.
            for (const auto& c : receivers) c->didRotateFromInterfaceOrientation(from);
        });
}
