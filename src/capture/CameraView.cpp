/*
 * setUp builds the preview view, a lazily made focus indicator and a tap recognizer; it runs from
 * initWithFrame once a shared_ptr owns the object, so shared_from_this works. The preview layer is
 * made on the first layout after a session is set and lives inside previewView_. For landscape,
 * previewView_'s bounds are swapped and its transform is rotated, so the layer itself is never
 * turned. A tap on the preview plays the indicator and passes a normalised point to the delegate,
 * which does the focusing.
 */
#include "capture/CameraView.h"

#include <numbers>

#include "AVFoundation/AVCaptureVideoPreviewLayer.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "capture/FocusIndicator.h"

namespace {

// Only a placeholder; animateFocusAtLocation sets the real frame before each showing.
constexpr CGRect kFocusIndicatorStartFrame = CGRectMake(10, 10, 100, 100);
constexpr CGFloat kFocusSide = 100;
// Each side shrinks by 20, so the 100-point square ends at 60 points around the same centre after
// 0.3 seconds.
constexpr CGFloat kFocusInset = 20;
constexpr double kFocusDuration = 0.3;

// The turn that keeps the camera's picture upright in the interface orientation.
CGFloat previewRotation(UIInterfaceOrientation orientation) {
    // Angles in radians; portrait and any other value get no turn.
    switch (orientation) {
        case UIInterfaceOrientation::PortraitUpsideDown: return std::numbers::pi;
        case UIInterfaceOrientation::LandscapeRight: return 3 * std::numbers::pi / 2;
        case UIInterfaceOrientation::LandscapeLeft: return std::numbers::pi / 2;
        default: return 0;
    }
}

}  // namespace

std::shared_ptr<CameraView> CameraView::initWithFrame(CGRect frame) {
    // The Private tag keeps callers on this factory, because setUp needs shared_from_this, which
    // cannot be used inside the constructor.
    auto view = std::make_shared<CameraView>(Private{}, frame);
    view->setUp();
    return view;
}

CameraView::CameraView(Private, CGRect frame) : UIView(frame) {}

void CameraView::setUp() {
    previewView_ = std::make_shared<UIView>();
    previewView_->setContentMode(UIViewContentMode::ScaleAspectFill);
    addSubview(previewView_);
    addSubview(focusIndicator());
    focusIndicator()->setHidden(true);
    // The recognizer's action captures a weak pointer because the view owns the recognizer; a
    // strong capture would form a cycle.
    std::weak_ptr<UIView> weakSelf = std::static_pointer_cast<UIView>(shared_from_this());
    tapRecognizer_ = std::make_shared<UITapGestureRecognizer>([weakSelf](UIGestureRecognizer& recognizer) {
        if (auto self = std::static_pointer_cast<CameraView>(weakSelf.lock())) self->tapToFocus(recognizer);
    });
    tapRecognizer_->setDelegate(std::static_pointer_cast<CameraView>(weakSelf.lock()));
    addGestureRecognizer(tapRecognizer_);
}

const std::shared_ptr<FocusIndicator>& CameraView::focusIndicator() {
    // Made lazily so that setUp and every later caller share one indicator.
    if (!focusIndicator_) focusIndicator_ = std::make_shared<FocusIndicator>(kFocusIndicatorStartFrame);
    return focusIndicator_;
}

void CameraView::setSession(AVCaptureSessionPtr session) {
    session_ = std::move(session);
    // The old layer is detached and dropped so that the layout pass below makes a new one, through
    // previewLayer(), bound to the new session.
    if (previewLayer_) previewLayer_->removeFromSuperlayer();
    previewLayer_.reset();
    setNeedsLayout();
    // The layout is forced at once, so the new layer exists before this returns.
    layoutIfNeeded();
}

const std::shared_ptr<AVCaptureVideoPreviewLayer>& CameraView::previewLayer() {
    if (!previewLayer_) {
        // Bound to whatever session_ holds now; setSession replaces it by dropping this layer.
        previewLayer_ = AVCaptureVideoPreviewLayer::layerWithSession(session_);
        previewLayer_->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
        previewView_->layer()->addSublayer(previewLayer_);
    }
    return previewLayer_;
}

void CameraView::updateInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration) {
    orientation_ = orientation;
    auto self = std::static_pointer_cast<UIView>(shared_from_this());
    // Layout runs inside the animation block, so the bounds swap and the rotation animate over the
    // given duration.
    UIView::animateWithDurationAnimations(duration, [self] {
        self->setNeedsLayout();
        self->layoutIfNeeded();
    });
}

void CameraView::layoutSubviews() {
    UIView::layoutSubviews();
    const CGRect b = bounds();
    const bool sideways = UIInterfaceOrientationIsLandscape(orientation_);
    previewView_->setCenter(CGPointMake(CGRectGetMidX(b), CGRectGetMidY(b)));
    // In landscape the preview keeps the portrait shape and is rotated. On a 1024×768 view its
    // bounds become 768×1024, which fill the screen after the quarter turn.
    previewView_->setBounds(sideways ? CGRectMake(0, 0, b.size.height, b.size.width)
                                     : CGRectMake(0, 0, b.size.width, b.size.height));
    previewView_->setTransform(CGAffineTransformMakeRotation(previewRotation(orientation_)));
    // Calling previewLayer() here is what first makes the layer.
    previewLayer()->setFrame(previewView_->bounds());
}

void CameraView::animateFocusAtLocation(CGPoint location) {
    auto indicator = focusIndicator();
    const CGRect start = CGRectMake(location.x - kFocusSide / 2, location.y - kFocusSide / 2, kFocusSide, kFocusSide);
    indicator->setFrame(start);
    indicator->setHidden(false);
    UIView::animateWithDurationAnimationsCompletion(
        kFocusDuration, [indicator, start] { indicator->setFrame(CGRectInset(start, kFocusInset, kFocusInset)); },
        [indicator](bool) { indicator->setHidden(true); });
}

void CameraView::tapToFocus(UIGestureRecognizer& recognizer) {
    const CGPoint location = recognizer.locationInView(std::static_pointer_cast<UIView>(shared_from_this()));
    animateFocusAtLocation(location);
    // Example: a tap at (100, 300) in a 400×800 view gives the focus point (0.375, 0.25).
    const CGSize size = bounds().size;
    // The camera's picture lies sideways to the portrait interface: its x runs down the screen and
    // its y across, whatever way the interface is turned.
    const CGPoint point = CGPointMake(location.y / size.height, location.x / size.width);
    if (auto delegate = delegate_.lock()) delegate->cameraViewRequestedFocusAtPoint(*this, point);
}

bool CameraView::gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) {
    // Compares the deepest view under the touch with previewView_, so a touch on any view lying
    // over the preview does not begin the gesture.
    return hitTestWithEvent(recognizer.locationInView(std::static_pointer_cast<UIView>(shared_from_this()))) ==
           previewView_;
}
