/*
 * Places a content controller's view inside a full-window UITransitionView on top of a window, and
 * keeps each presented popover in a process-wide list that holds a strong reference to it until
 * its dismissal finishes. Presenting converts the anchor into window coordinates, picks a spot
 * below the anchor (or above it when there is no room), and begins the content's appearance
 * transition; the matching end runs through uikit_internal::scheduleTransitionEnd. Dismissal
 * clears the visible flag at once but leaves removing the container and the list entry to that
 * scheduled end. Present and dismiss call shared_from_this, so the controller must be owned by a
 * std::shared_ptr.
 */
#include "UIKit/UIPopoverController.h"

#include <algorithm>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIKitInternal.h"
#include "UIKit/UITransitionView.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace {
// A function-local static, so the list is built on first use; its entries are what keep a shown
// popover alive.
std::vector<std::shared_ptr<UIPopoverController>>& shownPopovers() {
    static std::vector<std::shared_ptr<UIPopoverController>> list;
    return list;
}
}  // namespace

UIPopoverController::UIPopoverController(std::shared_ptr<UIViewController> contentViewController)
    : content_(std::move(contentViewController)) {}

// An explicit size counts only when both sides are positive; otherwise the content's
// preferredContentSize, then its contentSizeForViewInPopover, are tried under the same rule,
// ending at 320 × 480.
CGSize UIPopoverController::popoverContentSize() const {
    if (contentSize_.width > 0 && contentSize_.height > 0) return contentSize_;
    if (content_) {
        CGSize size = content_->preferredContentSize();
        if (size.width > 0 && size.height > 0) return size;
        size = content_->contentSizeForViewInPopover();
        if (size.width > 0 && size.height > 0) return size;
    }
    return {320, 480};
}

void UIPopoverController::presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(CGRect rect,
                                                                                      const std::shared_ptr<UIView>& view,
                                                                                      UIPopoverArrowDirection, bool animated) {
    // A view outside any window falls back to the key window, and then the rectangle cannot be
    // converted and is used as given.
    auto window = view ? view->window() : nullptr;
    if (!window) window = UIWindow::keyWindow();
    if (!window) return uikit_internal::warn("Popovers cannot be presented from a view which does not have a window.");
    present(view ? view->convertRectToView(rect, window) : rect, window, animated);
}

void UIPopoverController::presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(
    const std::shared_ptr<UIBarButtonItem>& item, UIPopoverArrowDirection directions, bool animated) {
    // The anchor is the item's view's own bounds; a null item or an item without a view gives
    // CGRectZero with no view, so the key window is used and the popover sits near its top left.
    auto view = item ? item->view() : nullptr;
    presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(view ? view->bounds() : CGRectZero, view, directions,
                                                                animated);
}

void UIPopoverController::present(CGRect anchor, const std::shared_ptr<UIView>& window, bool animated) {
    if (!content_) return;
    // Presenting a popover that is already shown first takes it down without animation, so a
    // popover appears at most once at a time.
    if (visible_) dismissPopoverAnimated(false);
    uikit_internal::finishPendingTransitions();
    const CGRect bounds = window->bounds();
    const CGSize size = popoverContentSize();
    // Centred on the anchor, kept 8 points from each side; for example, with a 320-wide window and
    // a 320-wide popover, the upper limit is max(8, -8) = 8, so x is 8 wherever the anchor is.
    CGFloat x = std::clamp(CGRectGetMidX(anchor) - size.width / 2, CGFloat(8), std::max(CGFloat(8), bounds.size.width - size.width - 8));
    CGFloat y = CGRectGetMaxY(anchor) + 8;
    // Below the anchor unless it would run past the bottom margin; then above it, but never above
    // y = 8. With a 568-tall window, a 480-tall popover and an anchor ending at 300, y = 308
    // overflows 560, so y = max(8, anchor top − 488).
    if (y + size.height > bounds.size.height - 8) y = std::max(CGFloat(8), CGRectGetMinY(anchor) - size.height - 8);
    container_ = std::make_shared<UITransitionView>(bounds, false);
    container_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto contentView = content_->view();
    contentView->setFrame(CGRectMake(x, y, size.width, size.height));
    content_->beginAppearanceTransitionAnimated(true, animated);
    container_->addSubview(contentView);
    window->addSubview(container_);
    visible_ = true;
    // The list's strong reference outlives the caller's, until the dismissal's scheduled end
    // erases it.
    shownPopovers().push_back(shared_from_this());
    auto content = content_;
    uikit_internal::scheduleTransitionEnd([content] { content->endAppearanceTransition(); });
}

void UIPopoverController::dismissPopoverAnimated(bool animated) {
    if (!visible_) return;
    // Held so the controller survives until the scheduled end has run, even if the list held the
    // last other reference.
    auto self = shared_from_this();
    uikit_internal::finishPendingTransitions();
    visible_ = false;
    auto content = content_;
    auto container = container_;
    // The container is moved into the scheduled block and only removed from its window there,
    // after the content's appearance transition ends.
    container_.reset();
    content->beginAppearanceTransitionAnimated(false, animated);
    uikit_internal::scheduleTransitionEnd([self, content, container] {
        content->endAppearanceTransition();
        if (container) container->removeFromSuperview();
        auto& shown = shownPopovers();
        shown.erase(std::remove(shown.begin(), shown.end(), self), shown.end());
    });
}

void UIPopoverController::dismissByTappingOutside() {
    if (!visible_) return;
    auto self = shared_from_this();
    auto delegate = delegate_.lock();
    // A delegate that answers false keeps the popover on screen and is not told of any dismissal.
    if (delegate && !delegate->popoverControllerShouldDismissPopover(*this)) return;
    dismissPopoverAnimated(true);
    // Flushing pending transitions here runs the dismissal scheduled just above before the
    // delegate hears of it.
    uikit_internal::finishPendingTransitions();
    if (delegate) delegate->popoverControllerDidDismissPopover(*this);
}

// Skips the appearance transitions and the delegate. A dismissal already scheduled still runs
// later, but by then its list entry is gone and the erase finds nothing.
void UIPopoverController::closeAllWithoutNotifying() {
    for (auto& p : shownPopovers()) {
        p->visible_ = false;
        if (p->container_) p->container_->removeFromSuperview();
        p->container_.reset();
    }
    shownPopovers().clear();
}

std::vector<std::shared_ptr<UIPopoverController>> UIPopoverController::visiblePopovers() {
    std::vector<std::shared_ptr<UIPopoverController>> visible;
    for (const auto& p : shownPopovers()) {
        // A dismissed popover stays in the list until its scheduled end runs, so the flag, not
        // list membership, decides visibility.
        if (p->visible_) visible.push_back(p);
    }
    return visible;
}
