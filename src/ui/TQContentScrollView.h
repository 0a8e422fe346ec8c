#pragma once
// A zoomable scroll view holding one content view: the content fits the area between the insets
// at the smallest zoom, stays centred while smaller than that area, and zooms in by 1.5 on a
// double tap and out by 1.5 on a two-finger tap.

#include <memory>

#include "UIKit/UIScrollView.h"

class TQContentScrollView : public UIScrollView, public UIScrollViewDelegate {
public:
    static std::shared_ptr<TQContentScrollView> initWithFrame(CGRect frame) {
        return createWithFrame<TQContentScrollView>(frame);
    }
    // Makes a scroll view of a subclass that is its own delegate.
    template <class View>
    static std::shared_ptr<View> createWithFrame(CGRect frame) {
        auto view = std::make_shared<View>(frame);
        static_cast<TQContentScrollView&>(*view).setUp();
        return view;
    }

    explicit TQContentScrollView(CGRect frame) : UIScrollView(frame) {}

    UIViewPtr contentView() const { return contentView_; }
    void setContentView(const UIViewPtr& view);
    // The natural size of the content; none here, subclasses tell theirs.
    virtual CGSize contentViewContentSize() const { return CGSizeZero; }

    void setZoomLimits();
    CGRect centerFrame(CGSize size) const;
    void centerContentView();
    CGFloat minScaleForContentSize(CGSize size) const;
    void zoomToScaleAroundPoint(CGFloat scale, CGPoint point);

    UIViewPtr viewForZoomingInScrollView(UIScrollView&) override { return contentView_; }
    void layoutSubviews() override;
    void setFrame(CGRect frame) override;

    std::shared_ptr<class UITapGestureRecognizer> doubleTapRecognizer() const { return doubleTap_; }
    std::shared_ptr<class UITapGestureRecognizer> twoFingerTapRecognizer() const { return twoFingerTap_; }

protected:
    // Set-up that hands the view out as its own delegate; subclasses extend it.
    virtual void setUp();

private:
    UIViewPtr contentView_;
    std::shared_ptr<class UITapGestureRecognizer> doubleTap_;
    std::shared_ptr<class UITapGestureRecognizer> twoFingerTap_;
};
