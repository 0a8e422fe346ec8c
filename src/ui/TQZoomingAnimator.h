#pragma once
// Zooms a thumbnail into its page in a gallery when the gallery is presented, and the page back
// onto the thumbnail when it is dismissed. One animator serves one presentation or dismissal.

#include <memory>

#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"
#include "UIKit/UIViewControllerTransitioning.h"

class TQZoomingAnimator : public UIViewControllerAnimatedTransitioning {
public:
    // The view that shows the thumbnail, and the thumbnail's rectangle in it.
    UIViewPtr presentingView() const { return presentingView_; }
    void setPresentingView(UIViewPtr view) { presentingView_ = std::move(view); }
    CGRect presentingFrame() const { return presentingFrame_; }
    void setPresentingFrame(CGRect frame) { presentingFrame_ = frame; }
    // The picture that flies between the thumbnail and the page.
    UIImagePtr imageToZoom() const { return imageToZoom_; }
    void setImageToZoom(UIImagePtr image) { imageToZoom_ = std::move(image); }

    double transitionDuration(const std::shared_ptr<UIViewControllerContextTransitioning>& context) override;
    void animateTransition(const std::shared_ptr<UIViewControllerContextTransitioning>& context) override;

private:
    void zoomIn(const std::shared_ptr<UIViewControllerContextTransitioning>& context);
    void zoomOut(const std::shared_ptr<UIViewControllerContextTransitioning>& context);

    UIViewPtr presentingView_;
    CGRect presentingFrame_ = CGRectZero;
    UIImagePtr imageToZoom_;
};
