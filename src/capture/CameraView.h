#pragma once
// The live camera picture of the camera screen. The preview turns with the interface so that the
// picture stays upright; a tap on the preview asks the delegate to focus there and plays the focus
// indicator. The view holds no camera logic: the delegate applies the focus to the camera.

#include <memory>

#include "AVFoundation/AVCaptureSession.h"
#include "UIKit/UIGestureRecognizer.h"
#include "UIKit/UIInterfaceOrientation.h"
#include "UIKit/UIView.h"

class AVCaptureVideoPreviewLayer;
class CameraView;
class FocusIndicator;
class UITapGestureRecognizer;

class CameraViewDelegate {
public:
    virtual ~CameraViewDelegate() = default;
    // The point in the unit square of the camera's picture.
    virtual void cameraViewRequestedFocusAtPoint(CameraView& cameraView, CGPoint point) = 0;
};

class CameraView : public UIView, public UIGestureRecognizerDelegate {
public:
    // The view as the screen's layout makes it: preview, hidden focus indicator and tap recognizer.
    static std::shared_ptr<CameraView> initWithFrame(CGRect frame);

    UIInterfaceOrientation orientation() const { return orientation_; }
    std::weak_ptr<CameraViewDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<CameraViewDelegate> delegate) { delegate_ = std::move(delegate); }
    const UIViewPtr& previewView() const { return previewView_; }
    const std::shared_ptr<FocusIndicator>& focusIndicator();
    const std::shared_ptr<UITapGestureRecognizer>& tapRecognizer() const { return tapRecognizer_; }

    const AVCaptureSessionPtr& session() const { return session_; }
    // Shows the new session: the old session's preview goes and one on the new session replaces it.
    void setSession(AVCaptureSessionPtr session);
    // The live picture of the session, inside the preview view; made on first use.
    const std::shared_ptr<AVCaptureVideoPreviewLayer>& previewLayer();

    // Lays the preview out for the orientation inside an animation of that duration.
    void updateInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration);
    // Plays the focus indicator around the point, in this view's coordinates.
    void animateFocusAtLocation(CGPoint location);
    void tapToFocus(UIGestureRecognizer& recognizer);

    void layoutSubviews() override;
    // Only touches that land on the preview itself focus.
    bool gestureRecognizerShouldBegin(UIGestureRecognizer& recognizer) override;

private:
    struct Private {};

public:
    CameraView(Private, CGRect frame);

private:
    void setUp();

    UIInterfaceOrientation orientation_ = UIInterfaceOrientation::Portrait;
    std::weak_ptr<CameraViewDelegate> delegate_;
    UIViewPtr previewView_;
    std::shared_ptr<FocusIndicator> focusIndicator_;
    AVCaptureSessionPtr session_;
    std::shared_ptr<AVCaptureVideoPreviewLayer> previewLayer_;
    std::shared_ptr<UITapGestureRecognizer> tapRecognizer_;
};
