/*
 * Swaps between two child controllers inside this container. Each child is made on demand with
 * this controller as its delegate, and the other child is discarded, so only one exists at a time.
 * A capture hands its image to a fresh review child; retake drops the review and remakes the
 * capture child; accept and cancel go to the weakly held outer delegate. Rotation callbacks are
 * forwarded by hand to the current child.
 */
#include "capture/CameraViewController.h"

#include "UIKit/UIDevice.h"

std::shared_ptr<CameraViewController> CameraViewController::self() {
    // Valid only once a shared_ptr owns the controller, as create() ensures.
    return std::static_pointer_cast<CameraViewController>(shared_from_this());
}

const std::shared_ptr<CaptureViewController>& CameraViewController::captureViewController() {
    if (!captureViewController_) {
        captureViewController_ = CaptureViewController::create();
        // The cast selects the matching delegate base of this multiply inherited class.
        captureViewController_->setDelegate(std::static_pointer_cast<CaptureViewControllerDelegate>(self()));
    }
    return captureViewController_;
}

const std::shared_ptr<ReviewViewController>& CameraViewController::reviewViewController() {
    if (!reviewViewController_) {
        reviewViewController_ = ReviewViewController::create();
        reviewViewController_->setDelegate(std::static_pointer_cast<ReviewViewControllerDelegate>(self()));
    }
    return reviewViewController_;
}

void CameraViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The capture screen is the first child shown.
    loadCaptureViewController();
}

// The child joins before its view goes in, so that a container already on screen takes it
// through its appearance at once.
void CameraViewController::showChild(const std::shared_ptr<UIViewController>& child) {
    addChildViewController(child);
    // Sized to fill the container, and kept that way by the autoresizing mask when the container
    // resizes.
    child->view()->setFrame(view()->bounds());
    child->view()->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    view()->addSubview(child->view());
    child->didMoveToParentViewController(self());
}

void CameraViewController::removeChild(const std::shared_ptr<UIViewController>& child) {
    // The reverse of showChild: announce the move, take the view out, then leave the parent.
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
}

void CameraViewController::loadCaptureViewController() {
    // Moving out of the member empties it before removeChild, so hasReviewViewController is false
    // from here on.
    if (auto review = std::move(reviewViewController_)) removeChild(review);
    showChild(captureViewController());
}

void CameraViewController::loadReviewViewController() {
    // Letting the capture screen go releases its camera.
    if (auto capture = std::move(captureViewController_)) removeChild(capture);
    showChild(reviewViewController());
}

void CameraViewController::captureViewControllerDidCaptureImage(CaptureViewController&, const UIImagePtr& image) {
    // Drops any earlier review child so the photo goes into a new one.
    reviewViewController_.reset();
    // The photo goes in before the review screen comes on screen: a child added to a container on
    // show appears at once, and it makes its display copy of the photo it has when it appears.
    reviewViewController()->view();
    reviewViewController_->setImage(image);
    // The member is already set, so this reuses the same child and releases the capture child.
    loadReviewViewController();
}

void CameraViewController::captureViewControllerDidCancel(CaptureViewController&) {
    // The event is dropped when the delegate has gone.
    if (auto delegate = this->delegate()) delegate->cameraViewControllerDidCancel(*this);
}

void CameraViewController::reviewViewControllerDidFinishWithImagePostProcessingType(ReviewViewController&,
                                                                                    const UIImagePtr& image,
                                                                                    int32_t postProcessingType) {
    if (auto delegate = this->delegate()) delegate->cameraViewControllerDidScanImagePostProcessingType(*this, image, postProcessingType);
}

void CameraViewController::reviewViewControllerDidCancel(ReviewViewController&) {
    // The old capture screen is gone: a fresh one sets the camera up anew.
    loadCaptureViewController();
}

void CameraViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration) {
    // Needed because automatic forwarding is turned off; the list holds the child left by
    // showChild and removeChild.
    for (const auto& child : childViewControllers()) child->willRotateToInterfaceOrientationDuration(orientation, duration);
}

void CameraViewController::willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation orientation,
                                                                             double duration) {
    for (const auto& child : childViewControllers())
        child->willAnimateRotationToInterfaceOrientationDuration(orientation, duration);
}

void CameraViewController::didRotateFromInterfaceOrientation(UIInterfaceOrientation orientation) {
    for (const auto& child : childViewControllers()) child->didRotateFromInterfaceOrientation(orientation);
}

// One device check decides both rules: a phone neither autorotates nor leaves portrait.
bool CameraViewController::shouldAutorotate() const { return !UIDeviceIsPhoneClass(); }

UIInterfaceOrientationMask CameraViewController::supportedInterfaceOrientations() const {
    return UIDeviceIsPhoneClass() ? UIInterfaceOrientationMaskPortrait : UIInterfaceOrientationMaskAll;
}
