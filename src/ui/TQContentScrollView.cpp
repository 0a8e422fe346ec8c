/*
 * Keeps one content view zoomable and centred. setContentView installs the view with its tap
 * recognizers, setFrame recomputes the zoom limits from the subclass's content size, and every
 * layout pass recentres the view within the insets. setUp must run after the view is owned by a
 * shared_ptr, because it hands the view out as its own delegate.
 */
#include "ui/TQContentScrollView.h"

#include <algorithm>
#include <cmath>

#include "UIKit/UITapGestureRecognizer.h"

void TQContentScrollView::setUp() {
    setDelegate(std::dynamic_pointer_cast<UIScrollViewDelegate>(shared_from_this()));
}

void TQContentScrollView::setContentView(const UIViewPtr& view) {
    if (contentView_) contentView_->removeFromSuperview();
    contentView_ = view;
    if (!view) return;
    view->setUserInteractionEnabled(true);
    // The recognizers capture the scroll view weakly: the content view keeps them, and a strong
    // capture would keep the scroll view alive through its own subview.
    std::weak_ptr<UIView> weakSelf = std::static_pointer_cast<UIView>(shared_from_this());
    doubleTap_ = std::make_shared<UITapGestureRecognizer>([weakSelf](UIGestureRecognizer& g) {
        auto self = std::static_pointer_cast<TQContentScrollView>(weakSelf.lock());
        if (!self || !self->contentView_) return;
        self->zoomToScaleAroundPoint(self->zoomScale() * 1.5, g.locationInView(self->contentView_));
    });
    doubleTap_->setNumberOfTapsRequired(2);
    twoFingerTap_ = std::make_shared<UITapGestureRecognizer>([weakSelf](UIGestureRecognizer&) {
        auto self = std::static_pointer_cast<TQContentScrollView>(weakSelf.lock());
        if (self) self->setZoomScaleAnimated(self->zoomScale() / 1.5, true);
    });
    twoFingerTap_->setNumberOfTouchesRequired(2);
    view->addGestureRecognizer(doubleTap_);
    view->addGestureRecognizer(twoFingerTap_);
    addSubview(view);
}

void TQContentScrollView::setZoomLimits() {
    // A zoom within 0.01 of the old minimum counts as fully zoomed out and stays at the new
    // minimum; any other zoom is kept, raised to the minimum if below it.
    const bool atMinimum = std::fabs(zoomScale() - minimumZoomScale()) < 0.01;
    const CGFloat minimum = minScaleForContentSize(contentViewContentSize());
    setMinimumZoomScale(minimum);
    setMaximumZoomScale(std::max<CGFloat>(4.0, minimum));
    setZoomScale(atMinimum ? minimum : std::max(zoomScale(), minimum));
}

CGFloat TQContentScrollView::minScaleForContentSize(CGSize size) const {
    const UIEdgeInsets insets = contentInset();
    // Only the top and bottom insets take room: the page runs under the side insets.
    const CGFloat height = bounds().size.height - insets.top - insets.bottom;
    const CGFloat width = frame().size.width;
    // The ratio test picks the tighter side: with 320 × 536 usable and 1000 × 2000 content, 2 >
    // 1.675, so the scale is 536/2000 = 0.268.
    if (size.height / size.width > height / width) return height / size.height;
    return width / size.width;
}

CGRect TQContentScrollView::centerFrame(CGSize size) const {
    const UIEdgeInsets insets = contentInset();
    const CGFloat width = bounds().size.width - insets.left - insets.right;
    const CGFloat height = bounds().size.height - insets.top - insets.bottom;
    const CGFloat x = width > size.width ? (width - size.width) / 2 + insets.left : insets.left;
    const CGFloat y = height > size.height ? (height - size.height) / 2 + insets.top : insets.top;
    return CGRectMake(x, y, size.width, size.height);
}

void TQContentScrollView::centerContentView() {
    if (!contentView_) return;
    const UIEdgeInsets insets = contentInset();
    const CGRect centred = centerFrame(contentView_->frame().size);
    // The offset takes back the insets that centerFrame added, because the scroll view already
    // places its content after the content inset.
    contentView_->setFrame(CGRectOffset(centred, -insets.left, -insets.top));
}

void TQContentScrollView::zoomToScaleAroundPoint(CGFloat scale, CGPoint point) {
    const CGSize size = frame().size;
    const CGFloat width = size.width / scale, height = size.height / scale;
    // The target rect is the frame divided by the scale and centred on the point: a 320 × 480
    // frame at scale 2 gives a 160 × 240 rect.
    zoomToRectAnimated(CGRectMake(point.x - width / 2, point.y - height / 2, width, height), true);
}

void TQContentScrollView::layoutSubviews() {
    UIScrollView::layoutSubviews();
    centerContentView();
}

void TQContentScrollView::setFrame(CGRect frame) {
    UIScrollView::setFrame(frame);
    // Skipped for an empty frame or a zero content size, where minScaleForContentSize would divide
    // by zero.
    if (!CGRectIsEmpty(frame) && !(contentViewContentSize() == CGSizeZero)) setZoomLimits();
}
