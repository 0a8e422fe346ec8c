#pragma once
// The magnifier shown while a corner is dragged: a shadowed frame around one round lens that
// fills it.

#include <memory>

#include "UIKit/UIView.h"
#include "capture/MagnifierInnerView.h"

class MagnifierView : public UIView {
public:
    static constexpr CGFloat kSize = 150;

    static std::shared_ptr<MagnifierView> initWithFrame(CGRect frame);
    explicit MagnifierView(CGRect frame);

    void setSourceImage(UIImagePtr image);
    void setSourceImagePosition(CGPoint position);
    // Made on first use, of the magnifier's bounds.
    const std::shared_ptr<MagnifierInnerView>& innerView();

private:
    std::shared_ptr<MagnifierInnerView> innerView_;
};
