/*
 * Scrolls by moving the view's bounds origin, which is the content offset, between limits given by
 * the content size and the insets. Offset changes tell didScroll and the delegate only when the
 * offset really moved; a lazily made pan recognizer drives dragging, and paging snaps to multiples
 * of the view's size when the drag ends. Zooming scales the delegate's zoom view, makes its frame
 * the new content size, then pulls the offset back within the limits. Nothing animates: animated
 * calls land at once, and only the end-of-animation callback is posted to the main queue.
 */
#include "UIKit/UIScrollView.h"

#include <algorithm>
#include <cmath>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIPanGestureRecognizer.h"

UIScrollView::UIScrollView() : UIScrollView(CGRectZero) {}

// Clipping hides content scrolled outside the view's bounds.
UIScrollView::UIScrollView(CGRect frame) : UIView(frame) { setClipsToBounds(true); }

void UIScrollView::setContentSize(CGSize size) {
    // An unchanged size skips the layout pass.
    if (size == contentSize_) return;
    contentSize_ = size;
    setNeedsLayout();
}

// The insets allow scrolling past the content's origin: a top inset of 64 gives a minimum y of
// -64.
CGPoint UIScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

// Never below the minimum: 1000 points of content in a 568-tall view with no insets give a maximum
// y of 432, while content shorter than the view gives the minimum, so it cannot scroll.
CGPoint UIScrollView::maximumContentOffset() const {
    const CGSize b = bounds().size;
    const CGPoint min = minimumContentOffset();
    return {std::max(min.x, contentSize_.width + contentInset_.right - b.width),
            std::max(min.y, contentSize_.height + contentInset_.bottom - b.height)};
}

CGPoint UIScrollView::clampedOffset(CGPoint offset) const {
    const CGPoint min = minimumContentOffset(), max = maximumContentOffset();
    return {std::clamp(offset.x, min.x, max.x), std::clamp(offset.y, min.y, max.y)};
}

void UIScrollView::setContentOffsetAnimated(CGPoint offset, bool animated) {
    // Keeps the view alive while the delegate is called back.
    auto keep = shared_from_this();
    const CGPoint before = contentOffset();
    CGRect b = bounds();
    b.origin = offset;
    setBounds(b);
    if (!(before == offset)) {
        didScroll();
        if (auto d = delegate_.lock()) d->scrollViewDidScroll(*this);
    }
    if (animated) {
        // Weak, so a view released before the queued block runs gets no callback.
        std::weak_ptr<UIView> weakSelf = std::static_pointer_cast<UIView>(shared_from_this());
        dispatch_async(dispatch_get_main_queue(), [weakSelf] {
            auto self = std::static_pointer_cast<UIScrollView>(weakSelf.lock());
            if (!self) return;
            if (auto d = self->delegate_.lock()) d->scrollViewDidEndScrollingAnimation(*self);
        });
    }
}

void UIScrollView::setAutomaticInsetsTopBottom(CGFloat top, CGFloat bottom) {
    if (top == automaticTop_ && bottom == automaticBottom_) return;
    // Read before the insets change, to tell whether the content rested at its top.
    const bool atTop = contentOffset().y == -contentInset_.top;
    // Adds only the change in the automatic amount, so insets set by the caller are kept: a user
    // inset of 10 with automatic insets going from 0 to 64 becomes 74.
    contentInset_.top += top - automaticTop_;
    contentInset_.bottom += bottom - automaticBottom_;
    scrollIndicatorInsets_.top += top - automaticTop_;
    scrollIndicatorInsets_.bottom += bottom - automaticBottom_;
    automaticTop_ = top;
    automaticBottom_ = bottom;
    // Content resting at the top stays there, moving from y 0 to -64 when a 64-point bar inset
    // arrives.
    if (atTop) setContentOffset({contentOffset().x, -contentInset_.top});
}

void UIScrollView::scrollRectToVisibleAnimated(CGRect rect, bool animated) {
    const CGRect b = bounds();
    CGPoint offset = b.origin;
    // Each axis moves just enough: in a view showing y 0 to 568, a rectangle from 600 to 650 gives
    // offset y 650 − 568 = 82; a rectangle already inside leaves that axis alone.
    if (CGRectGetMinX(rect) < CGRectGetMinX(b)) offset.x = CGRectGetMinX(rect);
    else if (CGRectGetMaxX(rect) > CGRectGetMaxX(b)) offset.x = CGRectGetMaxX(rect) - b.size.width;
    if (CGRectGetMinY(rect) < CGRectGetMinY(b)) offset.y = CGRectGetMinY(rect);
    else if (CGRectGetMaxY(rect) > CGRectGetMaxY(b)) offset.y = CGRectGetMaxY(rect) - b.size.height;
    setContentOffsetAnimated(clampedOffset(offset), animated);
}

void UIScrollView::setZoomScaleAnimated(CGFloat scale, bool) {
    auto keep = shared_from_this();
    auto d = delegate_.lock();
    auto zoomView = d ? d->viewForZoomingInScrollView(*this) : nullptr;
    if (!zoomView) return;
    // Using max(minimum, maximum) as the upper limit keeps the range valid for std::clamp even
    // when the maximum is set below the minimum.
    scale = std::clamp(scale, minimumZoomScale_, std::max(minimumZoomScale_, maximumZoomScale_));
    zoomScale_ = scale;
    zoomView->setTransform(CGAffineTransformMakeScale(scale, scale));
    // The zoomed view keeps its top left at the content's origin.
    CGRect f = zoomView->frame();
    // Shifts the centre by the frame's origin so the scaled frame starts at (0, 0).
    zoomView->setCenter({zoomView->center().x - f.origin.x, zoomView->center().y - f.origin.y});
    f = zoomView->frame();
    contentSize_ = f.size;
    // As on the platform, a zoom leaves the offset within the new content and its insets: content
    // smaller than the view rests at the top-left inset, below a bar rather than under it.
    setContentOffsetAnimated(clampedOffset(contentOffset()), false);
    setNeedsLayout();
    d->scrollViewDidZoom(*this);
}

void UIScrollView::zoomToRectAnimated(CGRect rect, bool animated) {
    if (rect.size.width <= 0 || rect.size.height <= 0) return;
    const CGSize b = bounds().size;
    // The scale that fits the whole rectangle on both axes: a 320 × 568 view and a 160 × 160
    // rectangle give min(2, 3.55) = 2.
    setZoomScaleAnimated(std::min(b.width / rect.size.width, b.height / rect.size.height), animated);
    // Read back after the call, since the requested scale may have been clamped or, without a zoom
    // view, not applied.
    const CGFloat s = zoomScale_;
    const CGPoint centre{CGRectGetMidX(rect) * s, CGRectGetMidY(rect) * s};
    // Centres the rectangle's middle, scaled into content coordinates: with the example above,
    // (80, 80) becomes (160, 160) and the offset (0, -124) before clamping.
    setContentOffsetAnimated(clampedOffset({centre.x - b.width / 2, centre.y - b.height / 2}), animated);
}

std::shared_ptr<UIPanGestureRecognizer> UIScrollView::panGestureRecognizer() {
    if (!panGestureRecognizer_) {
        std::weak_ptr<UIView> weakSelf = std::static_pointer_cast<UIView>(shared_from_this());
        // Captured weakly because the view keeps the recognizer, and a strong capture would keep
        // both alive.
        panGestureRecognizer_ = std::make_shared<UIPanGestureRecognizer>([weakSelf](UIGestureRecognizer& g) {
            if (auto self = std::static_pointer_cast<UIScrollView>(weakSelf.lock())) {
                self->handlePan(static_cast<UIPanGestureRecognizer&>(g));
            }
        });
        addGestureRecognizer(panGestureRecognizer_);
    }
    return panGestureRecognizer_;
}

void UIScrollView::handlePan(UIPanGestureRecognizer& pan) {
    // A disabled scroll view ignores every pan state, including the end of a drag already started.
    if (!scrollEnabled_) return;
    auto keep = shared_from_this();
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    switch (pan.state()) {
        case UIGestureRecognizerState::Began:
            dragging_ = true;
            dragStartOffset_ = contentOffset();
            if (auto d = delegate_.lock()) d->scrollViewWillBeginDragging(*this);
            break;
        case UIGestureRecognizerState::Changed: {
            // The content follows the finger; the translation is in the scroll view's coordinates,
            // which move with the offset, so it is read in the window's.
            const CGPoint t = pan.translationInView(nullptr);
            // Measured from the offset at the start of the drag, so moving the finger down 50
            // points lowers the offset by 50.
            CGPoint offset{dragStartOffset_.x - t.x, dragStartOffset_.y - t.y};
            // With bouncing off the drag stops at the limits; with it on the offset may go past
            // them until the drag ends.
            if (!bounces_) offset = clampedOffset(offset);
            setContentOffset(offset);
            break;
        }
        case UIGestureRecognizerState::Ended:
        case UIGestureRecognizerState::Cancelled: {
            dragging_ = false;
            CGPoint target = clampedOffset(contentOffset());
            if (pagingEnabled_) {
                const CGSize b = bounds().size;
                // Snaps to the nearest page: a 320-wide view at x 500 gives round(1.5625) × 320 =
                // 640, clamped afterwards to the content.
                if (b.width > 0) target.x = std::round(contentOffset().x / b.width) * b.width;
                if (b.height > 0) target.y = std::round(contentOffset().y / b.height) * b.height;
                target = clampedOffset(target);
            }
            // Deceleration is reported only when the offset has to move to reach the target.
            const bool decelerate = !(target == contentOffset());
            if (auto d = delegate_.lock()) d->scrollViewDidEndDraggingWillDecelerate(*this, decelerate);
            if (decelerate) {
                decelerating_ = true;
                if (auto d = delegate_.lock()) d->scrollViewWillBeginDecelerating(*this);
                // The jump to the target is immediate, so the decelerating flag and both delegate
                // calls happen back to back.
                setContentOffset(target);
                decelerating_ = false;
                if (auto d = delegate_.lock()) d->scrollViewDidEndDecelerating(*this);
            }
            break;
        }
        default: break;
    }
    (void)self;
}
