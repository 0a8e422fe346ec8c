/*
 * Wraps the lens in a view that casts a soft black shadow, and forwards the picture and the
 * position to the lens. The lens is made lazily, at the magnifier's bounds at that moment.
 */
#include "capture/MagnifierView.h"

#include "UIKit/CALayer.h"
#include "UIKit/UIColor.h"

std::shared_ptr<MagnifierView> MagnifierView::initWithFrame(CGRect frame) { return std::make_shared<MagnifierView>(frame); }

MagnifierView::MagnifierView(CGRect frame) : UIView(frame) {
    auto look = layer();
    look->setShadowColor(UIColor::blackColor()->CGColor());
    look->setShadowOffset(CGSizeMake(0, 1));
    look->setShadowRadius(5);
    look->setShadowOpacity(1.0f);
}

void MagnifierView::setSourceImage(UIImagePtr image) { innerView()->setSourceImage(std::move(image)); }

void MagnifierView::setSourceImagePosition(CGPoint position) { innerView()->setSourceImagePosition(position); }

const std::shared_ptr<MagnifierInnerView>& MagnifierView::innerView() {
    // Both setters go through this accessor, so the first of them to run creates the lens and
    // attaches it.
    if (!innerView_) {
        innerView_ = MagnifierInnerView::initWithFrame(bounds());
        addSubview(innerView_);
    }
    return innerView_;
}
