#pragma once
// The full-screen camera: one child screen at a time, the capture screen (live preview, shutter,
// flash, tap to focus) or the review screen with the photo just taken. An accepted page goes to
// the delegate with its post-processing type; a cancel on the capture screen is reported too. The
// delegate dismisses the camera in both cases. "Retake" on the review screen brings a fresh
// capture screen, which sets the camera up again.

#include <cstdint>
#include <memory>

#include "UIKit/UIImage.h"
#include "UIKit/UIViewController.h"
#include "capture/CaptureViewController.h"
#include "capture/ReviewViewController.h"

class CameraViewController;

// Both on the main thread.
class CameraViewController2Delegate {
public:
    virtual ~CameraViewController2Delegate() = default;
    virtual void cameraViewControllerDidScanImagePostProcessingType(CameraViewController& controller,
                                                                    const UIImagePtr& image,
                                                                    int32_t postProcessingType) = 0;
    virtual void cameraViewControllerDidCancel(CameraViewController& controller) = 0;
};

class CameraViewController : public UIViewController,
                             public CaptureViewControllerDelegate,
                             public ReviewViewControllerDelegate {
public:
    static std::shared_ptr<CameraViewController> create() { return std::make_shared<CameraViewController>(); }

    std::shared_ptr<CameraViewController2Delegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<CameraViewController2Delegate> delegate) { delegate_ = std::move(delegate); }

    // The child on show is the one that exists; each is made on first use.
    const std::shared_ptr<CaptureViewController>& captureViewController();
    const std::shared_ptr<ReviewViewController>& reviewViewController();
    bool hasCaptureViewController() const { return captureViewController_ != nullptr; }
    bool hasReviewViewController() const { return reviewViewController_ != nullptr; }

    void loadCaptureViewController();
    void loadReviewViewController();

    void viewDidLoad() override;

    void captureViewControllerDidCaptureImage(CaptureViewController& controller, const UIImagePtr& image) override;
    void captureViewControllerDidCancel(CaptureViewController& controller) override;
    void reviewViewControllerDidFinishWithImagePostProcessingType(ReviewViewController& controller, const UIImagePtr& image,
                                                                  int32_t postProcessingType) override;
    void reviewViewControllerDidCancel(ReviewViewController& controller) override;

    // The container hands the rotation to its one child itself.
    bool shouldAutomaticallyForwardRotationMethods() const override { return false; }
    void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration) override;
    void willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration) override;
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation orientation) override;

    // A phone (or a device that cannot tell) keeps portrait; a tablet turns every way.
    bool shouldAutorotate() const override;
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;
    bool prefersStatusBarHidden() const override { return true; }

private:
    std::shared_ptr<CameraViewController> self();
    void showChild(const std::shared_ptr<UIViewController>& child);
    void removeChild(const std::shared_ptr<UIViewController>& child);

    std::weak_ptr<CameraViewController2Delegate> delegate_;
    std::shared_ptr<CaptureViewController> captureViewController_;
    std::shared_ptr<ReviewViewController> reviewViewController_;
};
