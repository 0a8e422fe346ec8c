#pragma once
// The capture screen: the live preview, the shutter (camera button, volume-up key, accessibility
// magic tap), the flash control and tap to focus. The still photo is turned upright by the way the
// device was held at the shot and handed to the delegate.
//
// The camera objects belong to one serial camera queue (CaptureCamera): they are made, used for
// the shot and released there only. The screen's own state, `isTakingPhoto` included, lives on the
// main thread. A shot that ends without a photo gives the screen back to the user with a word on
// what went wrong, and the camera is set up again.

#include <memory>
#include <string>

#include "Foundation/NSData.h"
#include "UIKit/NSLayoutConstraint.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImage.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIViewController.h"
#include "VolumeButtons/VolumeButtonShutter.h"
#include "capture/CameraToolbarCameraButton.h"
#include "capture/CameraView.h"
#include "capture/CameraViewToolbar.h"
#include "capture/CaptureCamera.h"
#include "capture/FlashView.h"
#include "capture/TQOrientationFinder.h"

class CaptureViewController;

// Both on the main thread.
class CaptureViewControllerDelegate {
public:
    virtual ~CaptureViewControllerDelegate() = default;
    // The photo, upright, scale 1.
    virtual void captureViewControllerDidCaptureImage(CaptureViewController& controller, const UIImagePtr& image) = 0;
    virtual void captureViewControllerDidCancel(CaptureViewController& controller) = 0;
};

class CaptureViewController : public UIViewController, public CameraViewDelegate, public FlashViewDelegate {
public:
    static std::shared_ptr<CaptureViewController> create() { return std::make_shared<CaptureViewController>(); }
    CaptureViewController();
    ~CaptureViewController() override;

    std::shared_ptr<CaptureViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CaptureViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // The layout's parts, made when the view loads.
    std::shared_ptr<CameraView> cameraView() const { return cameraView_; }
    UIViewPtr topToolbar() const { return topToolbar_; }
    std::shared_ptr<CameraViewToolbar> toolbar() const { return toolbar_; }
    std::shared_ptr<CameraToolbarCameraButton> cameraButton() const { return cameraButton_; }
    std::shared_ptr<UIButton> cancelButton() const { return cancelButton_; }
    std::shared_ptr<UIButton> libraryButton() const { return libraryButton_; }
    // The black curtain over the preview: closed until the camera runs, drawn at each shot.
    UIViewPtr shutterView() const { return shutterView_; }
    std::shared_ptr<NSLayoutConstraint> topToolbarCameraViewConstraint() const { return topToolbarCameraViewConstraint_; }
    std::shared_ptr<NSLayoutConstraint> bottomToolbarCameraViewConstraint() const { return bottomToolbarCameraViewConstraint_; }
    // Shown when the camera could not be set up.
    std::shared_ptr<UILabel> noCameraLabel() const { return noCameraLabel_; }

    // Present only once a camera with a flash runs.
    std::shared_ptr<FlashView> flashView() const { return flashView_; }
    // The running camera's device, as the main thread holds it for focus and flash; null while
    // there is none.
    AVCaptureDevicePtr device() const { return device_; }
    const std::shared_ptr<CaptureCamera>& camera() const { return camera_; }
    const std::shared_ptr<TQOrientationFinder>& orientationFinder();
    const std::shared_ptr<VolumeButtonShutter>& volumeButtonStealer() const { return volumeButtonStealer_; }
    bool isTakingPhoto() const { return isTakingPhoto_; }

    // The shutter; a request while a photo is under way is ignored.
    void takePhoto();
    void cancel();

    void cameraViewRequestedFocusAtPoint(CameraView& cameraView, CGPoint point) override;
    void flashViewDidChangeFlashStatus(FlashView& flashView, const std::string& status) override;

    // The photo drawn upright for the way the device was held (TQOrientationFinder's values).
    static UIImageOrientation imageOrientationForDeviceOrientation(long deviceOrientation);
    static UIImagePtr rotateImageDeviceOrientation(const UIImagePtr& image, long deviceOrientation);
    // The delivered JPEG decoded and drawn upright (scale 1, orientation up); null when it holds no picture.
    static UIImagePtr photoFromJPEGData(const NSData& jpeg, long deviceOrientation);
    // The device's focus point of interest (the unit square of the sensor's landscape picture) for
    // a point the camera view asks for, with the preview turned for the interface orientation.
    static CGPoint focusPointOfInterestForRequestedPoint(CGPoint requested, UIInterfaceOrientation orientation);

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidLayoutSubviews() override;
    void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration) override;
    bool prefersStatusBarHidden() const override { return true; }

    bool accessibilityPerformMagicTap() override;
    bool accessibilityPerformEscape() override;

    // The screen's height over its width that counts as the tall phone screen.
    static constexpr float kTallScreenRatio = 16.0f / 9.0f;

private:
    std::shared_ptr<CaptureViewController> self();
    void applyScreenProportionLayout();
    void initializeCamera();
    void cameraDidLoad(const AVCaptureSessionPtr& session, const AVCaptureDevicePtr& device);
    void cameraFailedToLoad(const CaptureCamera::SetUpResult& result);
    void updateViewNoCameraMode(bool noCamera);
    void cleanupCamera();
    void takePhotoStart();
    void takePhotoBackground();
    void takePhotoDoneWithImage(const UIImagePtr& image);
    // An empty message shows no alert.
    void takePhotoFailed(const std::string& message, bool setUpAgain);
    void setButtonsEnabled(bool enabled);
    void openShutter(double duration);
    std::shared_ptr<FlashView> makeFlashView();

    std::weak_ptr<CaptureViewControllerDelegate> delegate_;
    std::shared_ptr<CameraView> cameraView_;
    UIViewPtr topToolbar_;
    std::shared_ptr<CameraViewToolbar> toolbar_;
    std::shared_ptr<CameraToolbarCameraButton> cameraButton_;
    std::shared_ptr<UIButton> cancelButton_;
    std::shared_ptr<UIButton> libraryButton_;
    UIViewPtr shutterView_;
    std::shared_ptr<NSLayoutConstraint> topToolbarCameraViewConstraint_;
    std::shared_ptr<NSLayoutConstraint> bottomToolbarCameraViewConstraint_;
    std::shared_ptr<UILabel> noCameraLabel_;
    std::shared_ptr<FlashView> flashView_;

    std::shared_ptr<CaptureCamera> camera_;
    AVCaptureDevicePtr device_;
    std::shared_ptr<TQOrientationFinder> orientationFinder_;
    std::shared_ptr<VolumeButtonShutter> volumeButtonStealer_;
    bool isTakingPhoto_ = false;
    // A set-up has been asked of the camera queue and has not reported yet.
    bool cameraLoading_ = false;
    bool cameraRunning_ = false;
    // A shot was asked for while there was no camera; it goes ahead once one runs.
    bool waitingForCamera_ = false;
};
