#pragma once
// The view a presented controller (or a popover) sits in, over the whole window. It takes the
// touches outside what it holds, and says whether what it holds covers the screen, so that the
// test driver and the screen dump look no further down.
//
// A view it holds may be given a placement: the frame that view takes for the container's bounds.
// When the container changes size (the window turns), the view is placed anew at the next layout,
// so that a sheet stays centred and on screen in the new orientation.

#include <functional>

#include "UIKit/UIView.h"

class UITransitionView : public UIView {
public:
    using Placement = std::function<CGRect(CGRect bounds)>;

    UITransitionView(CGRect frame, bool coversScreen) : UIView(frame), coversScreen_(coversScreen) {}
    bool coversScreen() const { return coversScreen_; }

    // The placement rules the view from the next change of size on; the view's present frame is
    // taken to fit the present size.
    void setPlacement(const UIViewPtr& view, Placement placement) {
        placed_ = view;
        placement_ = std::move(placement);
        placedForSize_ = bounds().size;
    }

    void layoutSubviews() override {
        UIView::layoutSubviews();
        auto view = placed_.lock();
        if (!view || !placement_ || view->superview().get() != this || bounds().size == placedForSize_) return;
        placedForSize_ = bounds().size;
        view->setFrame(placement_(bounds()));
    }

private:
    bool coversScreen_;
    std::weak_ptr<UIView> placed_;
    Placement placement_;
    CGSize placedForSize_ = CGSizeZero;
};
