#pragma once
// A scroll view: the content offset is the origin of the bounds. Scrolling by the user is played
// through the view's pan recognizer (UITestDriver::scrollTo / pan): the delegate hears the drag
// begin, every scroll, the end of the drag and, with paging, the deceleration to the page.
//
// Zooming scales the view the delegate names in viewForZoomingInScrollView (by its transform) and
// sets the content size to that view's frame; the zoom scale stays within its limits.

#include <memory>

#include "UIKit/UIEdgeInsets.h"
#include "UIKit/UIView.h"

class UIScrollView;
class UIPanGestureRecognizer;

class UIScrollViewDelegate {
public:
    virtual ~UIScrollViewDelegate() = default;
    virtual void scrollViewDidScroll(UIScrollView&) {}
    virtual void scrollViewWillBeginDragging(UIScrollView&) {}
    virtual void scrollViewDidEndDraggingWillDecelerate(UIScrollView&, bool) {}
    virtual void scrollViewWillBeginDecelerating(UIScrollView&) {}
    virtual void scrollViewDidEndDecelerating(UIScrollView&) {}
    virtual void scrollViewDidEndScrollingAnimation(UIScrollView&) {}
    virtual UIViewPtr viewForZoomingInScrollView(UIScrollView&) { return nullptr; }
    virtual void scrollViewWillBeginZoomingWithView(UIScrollView&, const UIViewPtr&) {}
    virtual void scrollViewDidZoom(UIScrollView&) {}
    virtual void scrollViewDidEndZoomingWithViewAtScale(UIScrollView&, const UIViewPtr&, CGFloat) {}
    virtual bool scrollViewShouldScrollToTop(UIScrollView&) { return true; }
};

class UIScrollView : public UIView {
public:
    UIScrollView();
    explicit UIScrollView(CGRect frame);

    CGSize contentSize() const { return contentSize_; }
    void setContentSize(CGSize size);
    CGPoint contentOffset() const { return bounds().origin; }
    void setContentOffset(CGPoint offset) { setContentOffsetAnimated(offset, false); }
    // Tells the delegate of the scroll; animated, it also hears the end of the animation on the main queue.
    void setContentOffsetAnimated(CGPoint offset, bool animated);
    UIEdgeInsets contentInset() const { return contentInset_; }
    void setContentInset(UIEdgeInsets insets) { contentInset_ = insets; }
    UIEdgeInsets scrollIndicatorInsets() const { return scrollIndicatorInsets_; }
    void setScrollIndicatorInsets(UIEdgeInsets insets) { scrollIndicatorInsets_ = insets; }
    void scrollRectToVisibleAnimated(CGRect rect, bool animated);

    bool isScrollEnabled() const { return scrollEnabled_; }
    void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
    bool isPagingEnabled() const { return pagingEnabled_; }
    void setPagingEnabled(bool enabled) { pagingEnabled_ = enabled; }
    bool bounces() const { return bounces_; }
    void setBounces(bool bounces) { bounces_ = bounces; }
    bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
    void setAlwaysBounceVertical(bool bounce) { alwaysBounceVertical_ = bounce; }
    bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
    void setAlwaysBounceHorizontal(bool bounce) { alwaysBounceHorizontal_ = bounce; }
    bool showsHorizontalScrollIndicator() const { return showsHorizontalScrollIndicator_; }
    void setShowsHorizontalScrollIndicator(bool shows) { showsHorizontalScrollIndicator_ = shows; }
    bool showsVerticalScrollIndicator() const { return showsVerticalScrollIndicator_; }
    void setShowsVerticalScrollIndicator(bool shows) { showsVerticalScrollIndicator_ = shows; }
    bool canCancelContentTouches() const { return canCancelContentTouches_; }
    void setCanCancelContentTouches(bool cancels) { canCancelContentTouches_ = cancels; }
    bool delaysContentTouches() const { return delaysContentTouches_; }
    void setDelaysContentTouches(bool delays) { delaysContentTouches_ = delays; }
    bool isDragging() const { return dragging_; }
    bool isDecelerating() const { return decelerating_; }
    bool isTracking() const { return dragging_; }

    CGFloat minimumZoomScale() const { return minimumZoomScale_; }
    void setMinimumZoomScale(CGFloat scale) { minimumZoomScale_ = scale; }
    CGFloat maximumZoomScale() const { return maximumZoomScale_; }
    void setMaximumZoomScale(CGFloat scale) { maximumZoomScale_ = scale; }
    CGFloat zoomScale() const { return zoomScale_; }
    void setZoomScale(CGFloat scale) { setZoomScaleAnimated(scale, false); }
    void setZoomScaleAnimated(CGFloat scale, bool animated);
    // Zooms so that the rectangle (in the zoomed view's coordinates) fills the bounds, within the limits.
    void zoomToRectAnimated(CGRect rect, bool animated);
    bool isZooming() const { return false; }

    std::weak_ptr<UIScrollViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<UIScrollViewDelegate> delegate) { delegate_ = std::move(delegate); }

    // The recognizer that scrolls the view when a finger drags it.
    std::shared_ptr<UIPanGestureRecognizer> panGestureRecognizer();

    // The offsets the view can rest at: from -inset to content size + inset - bounds.
    CGPoint minimumContentOffset() const;
    CGPoint maximumContentOffset() const;

protected:
    // A scroll view lays out again on every scroll; tables load their cells there.
    virtual void didScroll() {}

private:
    friend class UINavigationController;
    // The room a navigation controller's bars take over the view (the platform's automatic
    // scroll-view insets): added to the content insets; content resting at the top stays there.
    void setAutomaticInsetsTopBottom(CGFloat top, CGFloat bottom);
    void handlePan(UIPanGestureRecognizer& pan);
    CGPoint clampedOffset(CGPoint offset) const;

    CGSize contentSize_ = CGSizeZero;
    UIEdgeInsets contentInset_;
    UIEdgeInsets scrollIndicatorInsets_;
    bool scrollEnabled_ = true;
    bool pagingEnabled_ = false;
    bool bounces_ = true;
    bool alwaysBounceVertical_ = false;
    bool alwaysBounceHorizontal_ = false;
    bool showsHorizontalScrollIndicator_ = true;
    bool showsVerticalScrollIndicator_ = true;
    bool canCancelContentTouches_ = true;
    bool delaysContentTouches_ = true;
    bool dragging_ = false;
    bool decelerating_ = false;
    CGFloat minimumZoomScale_ = 1;
    CGFloat maximumZoomScale_ = 1;
    CGFloat zoomScale_ = 1;
    CGPoint dragStartOffset_ = CGPointZero;
    CGFloat automaticTop_ = 0;
    CGFloat automaticBottom_ = 0;
    std::weak_ptr<UIScrollViewDelegate> delegate_;
    std::shared_ptr<UIPanGestureRecognizer> panGestureRecognizer_;
};
