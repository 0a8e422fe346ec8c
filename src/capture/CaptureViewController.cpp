/*
 * Runs the capture screen: it builds the preview layout, sets the camera up on the camera's queue
 * when the screen appears, and carries each shot from the curtain animation to the delegate. A
 * shot goes from takePhoto to takePhotoStart (curtain) and takePhotoBackground (camera queue),
 * then back on the main queue to takePhotoDoneWithImage or takePhotoFailed. The main-thread flags
 * isTakingPhoto_, cameraLoading_, cameraRunning_ and waitingForCamera_ decide whether a shot
 * starts now, waits for a set-up, or is dropped. Blocks that come back hold only a weak pointer,
 * so a controller that is gone drops the result. loadView must run before viewDidLoad, which uses
 * its views and constraints.
 */
#include "capture/CaptureViewController.h"

#include <cmath>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIScreen.h"
#include "imaging/UIImage+WBImage.h"
#include "store/Settings.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIColor+FV.h"

namespace {

// Sizes in points. The preview's starting height is the screen height less both bars: a 568-point
// screen gives 568 - 96 - 44 = 428.
constexpr CGFloat kTopToolbarHeight = 44;
constexpr CGFloat kBottomToolbarHeight = 96;
constexpr CGFloat kCameraButtonSide = 66;
constexpr CGFloat kSideButtonWidth = 90;
constexpr CGFloat kSideButtonHeight = 44;
constexpr CGFloat kLibraryButtonSide = 44;
constexpr CGFloat kToolbarMargin = 10;
constexpr CGRect kFlashViewFrame = CGRectMake(0, 0, 100, 40);
// The opening fade takes the curtain out when the camera starts. The closing fade draws it at a
// shot, then the veil dims it to kShutterVeilAlpha while the capture runs.
constexpr double kShutterOpenDuration = 0.1;
constexpr double kShutterCloseDuration = 0.1;
constexpr double kShutterVeilDuration = 0.2;
constexpr CGFloat kShutterVeilAlpha = 0.4;
// The bars' alpha when they lie over a preview that fills the whole screen
// (applyScreenProportionLayout).
constexpr CGFloat kOverlaidToolbarAlpha = 0.3;

// Builds an equality constraint with multiplier 1: view1.attribute1 = view2.attribute2 + constant.
std::shared_ptr<NSLayoutConstraint> captureConstraint(const UIViewPtr& view1, NSLayoutAttribute attribute1,
                                                      const UIViewPtr& view2, NSLayoutAttribute attribute2,
                                                      CGFloat constant = 0) {
    return NSLayoutConstraint::constraintWithItemAttributeRelatedByToItemAttributeMultiplierConstant(
        view1, attribute1, NSLayoutRelation::Equal, view2, attribute2, 1, constant);
}

// Adds a flexible top margin to every button, so it keeps its distance from the bottom bar when
// the height changes; the caller picks the free side.
std::shared_ptr<UIButton> captureToolbarButton(CGRect frame, UIViewAutoresizing margins) {
    auto button = std::make_shared<UIButton>(frame);
    button->setAutoresizingMask(margins | UIViewAutoresizingFlexibleTopMargin);
    button->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    button->setTitleColorForState(UIColor::grayColor(), UIControlStateDisabled);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(18));
    return button;
}

// An unknown status gives nullopt; flashViewDidChangeFlashStatus then neither changes the device
// nor saves the setting.
std::optional<AVCaptureFlashMode> captureFlashModeForStatus(const std::string& status) {
    if (status == kFlashStatusAuto) return AVCaptureFlashMode::Auto;
    if (status == kFlashStatusOn) return AVCaptureFlashMode::On;
    if (status == kFlashStatusOff) return AVCaptureFlashMode::Off;
    return std::nullopt;
}

}  // namespace

// The camera object exists from construction on; every view stays null until loadView.
CaptureViewController::CaptureViewController() : camera_(CaptureCamera::create()) {}

// cleanupCamera copies camera_ into its block and never calls self(), which cannot work here:
// shared_from_this throws once the last owner is gone. The copy keeps the camera alive until the
// camera queue has run the cleanup.
CaptureViewController::~CaptureViewController() {
    cleanupCamera();
    if (cameraView_) cameraView_->setDelegate({});
    if (flashView_) flashView_->setDelegate({});
    if (volumeButtonStealer_) volumeButtonStealer_->stop();
}

// Needs the controller to be owned by a shared_ptr, as create() makes it; called from the
// constructor, or on an unowned object, shared_from_this throws bad_weak_ptr.
std::shared_ptr<CaptureViewController> CaptureViewController::self() {
    return std::static_pointer_cast<CaptureViewController>(shared_from_this());
}

// Made on first use; viewDidAppear starts it and viewWillDisappear stops it.
const std::shared_ptr<TQOrientationFinder>& CaptureViewController::orientationFinder() {
    if (!orientationFinder_) orientationFinder_ = TQOrientationFinder::create();
    return orientationFinder_;
}

// ---------------------------------------------------------------------------------------------
// Layout: the preview between a top bar and the bottom bar with the shutter, cancel and library
// buttons; the black curtain lies over the preview.

void CaptureViewController::loadView() {
    // Every frame below comes from the main screen's bounds; barTop is where the bottom bar
    // begins.
    const CGRect b = UIScreen::mainScreen().bounds();
    const CGFloat w = b.size.width, h = b.size.height, barTop = h - kBottomToolbarHeight;
    auto root = std::make_shared<UIView>(b);
    root->setBackgroundColor(UIColor::blackColor());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);

    topToolbar_ = std::make_shared<UIView>(CGRectMake(0, 0, w, kTopToolbarHeight));
    topToolbar_->setBackgroundColor(UIColor::blackColor());
    topToolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleBottomMargin);
    toolbar_ = std::make_shared<CameraViewToolbar>(CGRectMake(0, barTop, w, kBottomToolbarHeight));
    toolbar_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);

    // The preview starts between the bars. Autoresizing is off because four constraints place it:
    // top, bottom, left and right.
    cameraView_ = CameraView::initWithFrame(CGRectMake(0, kTopToolbarHeight, w, barTop - kTopToolbarHeight));
    cameraView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    // Kept on the preview's frame after each layout (viewDidLayoutSubviews): constraints on the
    // preview would be read as constraints of the preview too.
    shutterView_ = std::make_shared<UIView>(cameraView_->frame());
    // The curtain only hides the picture; touches go to what lies below.
    shutterView_->setUserInteractionEnabled(false);

    // A 60-point-high label centred on the screen, 20 points in from each side.
    noCameraLabel_ = std::make_shared<UILabel>(CGRectMake(20, h / 2 - 30, w - 40, 60));
    noCameraLabel_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin |
                                        UIViewAutoresizingFlexibleBottomMargin);
    noCameraLabel_->setTextColor(UIColor::whiteColor());
    noCameraLabel_->setTextAlignment(NSTextAlignment::Center);
    noCameraLabel_->setNumberOfLines(0);
    noCameraLabel_->setHidden(true);

    // The vertical centre of the bottom bar: on a 568-point screen, barTop is 472 and the middle
    // is 520, so the 66-point shutter button starts at 487.
    const CGFloat buttonMiddle = barTop + kBottomToolbarHeight / 2;
    cameraButton_ = std::make_shared<CameraToolbarCameraButton>(
        CGRectMake((w - kCameraButtonSide) / 2, buttonMiddle - kCameraButtonSide / 2, kCameraButtonSide, kCameraButtonSide));
    cameraButton_->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                       UIViewAutoresizingFlexibleTopMargin);
    cameraButton_->setAccessibilityLabel(NSLocalizedString("Take Photo"));
    cancelButton_ = captureToolbarButton(
        CGRectMake(kToolbarMargin, buttonMiddle - kSideButtonHeight / 2, kSideButtonWidth, kSideButtonHeight),
        UIViewAutoresizingFlexibleRightMargin);
    // Pinned to the right margin: on a 320-point-wide screen, x = 320 - 10 - 44 = 266.
    libraryButton_ = captureToolbarButton(CGRectMake(w - kToolbarMargin - kLibraryButtonSide,
                                                     buttonMiddle - kLibraryButtonSide / 2, kLibraryButtonSide,
                                                     kLibraryButtonSide),
                                          UIViewAutoresizingFlexibleLeftMargin);
    libraryButton_->setAccessibilityLabel(NSLocalizedString("Photo Library"));

    // The order of addition is the stacking order: the curtain over the preview, the label over
    // the curtain, then the bars, then the buttons over the bottom bar.
    for (const UIViewPtr& v : std::initializer_list<UIViewPtr>{cameraView_, shutterView_, noCameraLabel_, topToolbar_, toolbar_,
                                                               cameraButton_, cancelButton_, libraryButton_}) {
        root->addSubview(v);
    }

    // Both are kept in fields so that applyScreenProportionLayout can change their constants; at 0
    // the preview abuts the bars.
    topToolbarCameraViewConstraint_ =
        captureConstraint(cameraView_, NSLayoutAttribute::Top, topToolbar_, NSLayoutAttribute::Bottom);
    bottomToolbarCameraViewConstraint_ =
        captureConstraint(toolbar_, NSLayoutAttribute::Top, cameraView_, NSLayoutAttribute::Bottom);
    NSLayoutConstraint::activateConstraints({
        topToolbarCameraViewConstraint_,
        bottomToolbarCameraViewConstraint_,
        captureConstraint(cameraView_, NSLayoutAttribute::Left, root, NSLayoutAttribute::Left),
        captureConstraint(cameraView_, NSLayoutAttribute::Right, root, NSLayoutAttribute::Right),
    });

    // The actions capture a weak pointer, so the buttons never keep the controller alive.
    std::weak_ptr<CaptureViewController> weakSelf = self();
    cameraButton_->addTargetActionForControlEvents(
        [weakSelf](UIControl&) { if (auto s = weakSelf.lock()) s->takePhoto(); }, UIControlEventTouchUpInside);
    cancelButton_->addTargetActionForControlEvents(
        [weakSelf](UIControl&) { if (auto s = weakSelf.lock()) s->cancel(); }, UIControlEventTouchUpInside);
    // The library button has no action of its own: no photo picker is shown from the camera.
    setView(root);
}

void CaptureViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The controller receives the preview's tap-to-focus requests through its CameraViewDelegate
    // base.
    cameraView_->setDelegate(std::static_pointer_cast<CameraViewDelegate>(self()));

    // Made here but started only in cameraDidLoad, once a camera runs; takePhoto moves itself to
    // the main thread if the handler is called elsewhere.
    volumeButtonStealer_ = VolumeButtonShutter::create();
    std::weak_ptr<CaptureViewController> weakSelf = self();
    volumeButtonStealer_->setVolumeUpHandler([weakSelf] {
        auto self = weakSelf.lock();
        if (!self) return;
        FVLogInfo("Taking photo using volume button");
        self->takePhoto();
    });

    // The curtain's colour at full opacity, so nothing of the preview shows through while it is
    // closed.
    shutterView_->setBackgroundColor(UIColorFV::fvOutsideCropFrame()->colorWithAlphaComponent(1));
    libraryButton_->setTintColor(UIColor::whiteColor());
    // Drawn in the tint colour whatever the picture's own colours, as a template image is.
    libraryButton_->setImageForState(
        UIImageWBImage::imageNamedWithColorBlendMode("library", libraryButton_->tintColor(), CGBlendMode::Normal),
        UIControlStateNormal);
    cancelButton_->setTitleForState(NSLocalizedString("Cancel"), UIControlStateNormal);
    // Must follow loadView: it reads the bars' frames and the two stored constraints.
    applyScreenProportionLayout();
}

// The curtain is not constrained, so it is given the preview's frame after each layout, including
// after a constraint change.
void CaptureViewController::viewDidLayoutSubviews() {
    UIViewController::viewDidLayoutSubviews();
    shutterView_->setFrame(cameraView_->frame());
}

// A 568 x 320 screen gives 1.775, within 0.05 of 16/9, and keeps the layout between the bars. A
// 480 x 320 screen gives 1.5, and any non-phone device also falls through: the constants become
// -44 and -96, so the preview reaches from the top edge to the bottom edge under both bars, which
// turn translucent.
void CaptureViewController::applyScreenProportionLayout() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double ratio = screen.size.height / screen.size.width;
    const bool tallPhone = std::fabs(ratio - double(kTallScreenRatio)) < 0.05;
    // On the tall phone screen the bars fit around a picture of the camera's proportion.
    if (tallPhone && UIDeviceIsPhoneClass()) return;
    topToolbarCameraViewConstraint_->setConstant(-topToolbar_->frame().size.height);
    bottomToolbarCameraViewConstraint_->setConstant(-toolbar_->frame().size.height);
    const auto translucent = UIColor::blackColor()->colorWithAlphaComponent(kOverlaidToolbarAlpha);
    topToolbar_->setBackgroundColor(translucent);
    toolbar_->setBackgroundColor(translucent);
}

// ---------------------------------------------------------------------------------------------
// Appearance

void CaptureViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // Hidden again on each appearance; cancel shows the status bar before leaving.
    UIApplication::sharedApplication().setStatusBarHiddenWithAnimation(true, UIStatusBarAnimation::None);
    // The curtain covers the preview until cameraDidLoad opens it.
    shutterView_->setHidden(false);
    // A duration of 0 turns the preview to the current orientation at once.
    cameraView_->updateInterfaceOrientationDuration(interfaceOrientation(), 0);
    // cancel and the start of a shot disable the buttons; a new appearance makes them usable
    // again.
    setButtonsEnabled(true);
}

void CaptureViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    FVLogInfo("{} did appear", className());
    // The first appearance sets the camera up; a later one starts again the camera that the last
    // disappearance stopped, or tries once more to set up one that failed.
    if (!cameraRunning_ && !cameraLoading_) initializeCamera();
    orientationFinder()->start();
}

void CaptureViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    // The stop is queued on the serial camera queue, so it runs after any set-up already queued
    // there, while cameraRunning_ turns false at once on the main thread.
    orientationFinder()->stop();
    auto camera = camera_;
    dispatch_async(camera->queue(), [camera] { camera->stopRunning(); });
    cameraRunning_ = false;
    // The volume key is taken only while the camera runs; cameraDidLoad starts it again.
    volumeButtonStealer_->stop();
}

void CaptureViewController::willRotateToInterfaceOrientationDuration(UIInterfaceOrientation orientation, double duration) {
    cameraView_->updateInterfaceOrientationDuration(orientation, duration);
}

void CaptureViewController::setButtonsEnabled(bool enabled) {
    for (const auto& button : std::initializer_list<std::shared_ptr<UIButton>>{cameraButton_, cancelButton_, libraryButton_})
        button->setEnabled(enabled);
}

// ---------------------------------------------------------------------------------------------
// Camera set-up

void CaptureViewController::initializeCamera() {
    // Set before dispatching, so that viewDidAppear, takePhoto and takePhotoFailed, which all
    // check it, queue no second set-up.
    cameraLoading_ = true;
    auto camera = camera_;
    std::weak_ptr<CaptureViewController> weakSelf = self();
    // The set-up runs on the camera queue; its result is copied into a block for the main queue,
    // where the screen's state lives.
    dispatch_async(camera->queue(), [camera, weakSelf] {
        auto result = camera->setUp();
        dispatch_async(dispatch_get_main_queue(), [weakSelf, result] {
            auto self = weakSelf.lock();
            if (!self) return;
            // Cleared before either handler runs, so that both can ask for a new set-up.
            self->cameraLoading_ = false;
            if (result.ok()) self->cameraDidLoad(result.session, result.device);
            else self->cameraFailedToLoad(result);
        });
    });
}

void CaptureViewController::cameraDidLoad(const AVCaptureSessionPtr& session, const AVCaptureDevicePtr& device) {
    // For example, the screen began to disappear during the set-up. cameraRunning_ stays false, so
    // the next viewDidAppear sets up again, and waitingForCamera_ is left alone, so a shot that is
    // waiting goes ahead on that camera.
    if (appearance() != UIViewControllerAppearance::Appeared) {
        // The screen went away while the camera was being made: it runs again on the next appearance.
        auto camera = camera_;
        dispatch_async(camera->queue(), [camera] { camera->stopRunning(); });
        return;
    }
    cameraRunning_ = true;
    // The main thread's handle on the device, for focus and flash; cameraFailedToLoad and
    // takePhotoFailed clear it.
    device_ = device;
    updateViewNoCameraMode(false);
    cameraView_->setSession(session);
    const CGRect bounds = cameraView_->bounds();
    cameraView_->animateFocusAtLocation(CGPointMake(CGRectGetMidX(bounds), CGRectGetMidY(bounds)));
    // Every button of the bar goes in front of it, the library button too: left behind, it would
    // lie under the bar, out of a finger's reach.
    for (const UIViewPtr& v : std::initializer_list<UIViewPtr>{toolbar_, cameraButton_, cancelButton_, libraryButton_})
        view()->bringSubviewToFront(v);
    // The flash view is made once and kept for later set-ups; each set-up reloads its saved
    // status.
    if (device->hasFlash()) {
        if (!flashView_) flashView_ = makeFlashView();
        flashView_->loadFlashStatusFromPreferences();
    }
    volumeButtonStealer_->start();
    // With no shot waiting, the curtain fades out in 0.1 s. With a shot waiting, the capture
    // starts at once instead, and its curtain animation takes over.
    if (!waitingForCamera_) return openShutter(kShutterOpenDuration);
    waitingForCamera_ = false;
    takePhotoStart();
}

// Added last, so it lies over every other subview in its fixed 100 x 40 frame at the top left.
std::shared_ptr<FlashView> CaptureViewController::makeFlashView() {
    auto flash = std::make_shared<FlashView>(kFlashViewFrame);
    flash->setDelegate(std::static_pointer_cast<FlashViewDelegate>(self()));
    view()->addSubview(flash);
    return flash;
}

// The curtain is made opaque and brought to the front before the fade, so it covers the preview
// from the first frame. The completion hides it whether or not the animation finished.
void CaptureViewController::openShutter(double duration) {
    shutterView_->setAlpha(1);
    shutterView_->setHidden(false);
    view()->bringSubviewToFront(shutterView_);
    auto shutter = shutterView_;
    UIView::animateWithDurationAnimationsCompletion(
        duration, [shutter] { shutter->setAlpha(0); }, [shutter](bool) { shutter->setHidden(true); });
}

void CaptureViewController::cameraFailedToLoad(const CaptureCamera::SetUpResult& result) {
    // With no device, focus and flash requests are ignored.
    device_.reset();
    // Only a refused camera authorization raises this alert; any other failure shows just the
    // label.
    const bool notAllowed =
        result.inputError && result.inputError->code() == AVErrorApplicationIsNotAuthorizedToUseDevice;
    if (notAllowed) {
        UIAlertViewHelpers::alertWithBody(
            NSLocalizedString("Folivo Scan Not Allowed to Access Camera"),
            NSLocalizedString("Open the Settings app and check that Folivo Scan is enabled under Privacy > Camera"));
    }
    updateViewNoCameraMode(true);
    // A waiting shot ends here with setUpAgain false, so a failed set-up never starts another one
    // by itself. With access refused the message is empty, so no second alert follows the first.
    if (!waitingForCamera_) return;
    waitingForCamera_ = false;
    // The alert above already says why.
    takePhotoFailed(notAllowed ? std::string() : NSLocalizedString("The camera is not available."), false);
}

// The black curtain stays; a line on it says why there is no picture. The buttons stay usable:
// Cancel leaves, and the shutter tries the camera again.
void CaptureViewController::updateViewNoCameraMode(bool noCamera) {
    // The text is cleared when a camera comes, so a stale reason never shows.
    noCameraLabel_->setText(noCamera ? NSLocalizedString("The camera is not available.") : std::string());
    noCameraLabel_->setHidden(!noCamera);
    // Placed directly over the curtain, so it reads on the black and stays under the bars.
    if (noCamera) view()->insertSubviewAboveSubview(noCameraLabel_, shutterView_);
}

// The release runs on the camera queue, after anything already queued there.
void CaptureViewController::cleanupCamera() {
    auto camera = camera_;
    dispatch_async(camera->queue(), [camera] { camera->cleanupCamera(); });
}

// ---------------------------------------------------------------------------------------------
// Shutter

void CaptureViewController::takePhoto() {
    // The volume handler or another caller may come from another thread; the call goes again on
    // the main queue, where the flags live.
    if (!isMainThread()) {
        std::weak_ptr<CaptureViewController> weakSelf = self();
        dispatch_async(dispatch_get_main_queue(), [weakSelf] {
            if (auto self = weakSelf.lock()) self->takePhoto();
        });
        return;
    }
    // isTakingPhoto_ is cleared only by takePhotoDoneWithImage or takePhotoFailed, so every
    // request in between is dropped.
    if (isTakingPhoto_) return;
    isTakingPhoto_ = true;
    // takePhotoFailed, or the next viewWillAppear, enables the buttons again; a successful shot
    // leaves them disabled.
    setButtonsEnabled(false);
    if (cameraRunning_) return takePhotoStart();
    // No camera yet (still being made, or it failed): the shot waits for one, so that it never
    // runs ahead of the set-up, and a camera that failed is tried once more.
    waitingForCamera_ = true;
    // If a set-up is already under way, cameraDidLoad or cameraFailedToLoad picks up
    // waitingForCamera_.
    if (!cameraLoading_) initializeCamera();
}

void CaptureViewController::takePhotoStart() {
    // The curtain goes from clear to opaque in 0.1 s; afterwards it dims to 0.4 for as long as the
    // shot lasts.
    shutterView_->setAlpha(0);
    shutterView_->setHidden(false);
    view()->bringSubviewToFront(shutterView_);
    std::weak_ptr<CaptureViewController> weakSelf = self();
    auto shutter = shutterView_;
    UIView::animateWithDurationAnimationsCompletion(kShutterCloseDuration, [shutter] { shutter->setAlpha(1); },
                                                    [weakSelf, shutter](bool) {
        auto self = weakSelf.lock();
        // A shot that already failed has put the curtain away.
        if (!self || !self->isTakingPhoto_) return;
        UIView::animateWithDurationAnimations(kShutterVeilDuration, [shutter] { shutter->setAlpha(kShutterVeilAlpha); });
    });
    // The capture starts with the animation, not after it.
    takePhotoBackground();
}

// The orientation is read through the lambda, at the moment captureStillImage calls it, on the
// camera queue.
void CaptureViewController::takePhotoBackground() {
    auto camera = camera_;
    auto finder = orientationFinder();
    std::weak_ptr<CaptureViewController> weakSelf = self();
    dispatch_async(camera->queue(), [camera, finder, weakSelf] {
        auto readOrientation = [finder] { return finder->orientation(); };
        camera->captureStillImage(readOrientation, [weakSelf](const CaptureCamera::Shot& shot) {
            UIImagePtr photo;
            std::string failure;
            // A session that is not running counts as a missing camera; any other error counts as
            // a failed shot.
            if (shot.error) {
                failure = shot.error->code() == AVErrorSessionNotRunning
                              ? NSLocalizedString("The camera is not available.")
                              : NSLocalizedString("The camera could not take the photo.");
            } else {
                // The JPEG is decoded and turned before the hop to the main queue.
                photo = photoFromJPEGData(shot.jpeg, shot.deviceOrientation);
                if (!photo) failure = NSLocalizedString("The camera gave no picture.");
            }
            // Exactly one of photo or failure is used: a non-null photo wins.
            dispatch_async(dispatch_get_main_queue(), [weakSelf, photo, failure] {
                auto self = weakSelf.lock();
                if (!self) return;
                if (photo) self->takePhotoDoneWithImage(photo);
                else self->takePhotoFailed(failure, true);
            });
        });
    });
}

// Empty data gives null without decoding. The result is rebuilt at scale 1 and orientation Up, so
// the pixels themselves are upright.
UIImagePtr CaptureViewController::photoFromJPEGData(const NSData& jpeg, long deviceOrientation) {
    if (jpeg.empty()) return nullptr;
    auto decoded = UIImage::imageWithData(jpeg);
    auto rotated = rotateImageDeviceOrientation(decoded, deviceOrientation);
    if (!rotated) return nullptr;
    return UIImage::imageWithCGImage(rotated->CGImage(), 1.0, UIImageOrientation::Up);
}

void CaptureViewController::takePhotoDoneWithImage(const UIImagePtr& image) {
    // Without a delegate, the photo is dropped; the curtain stays veiled and the buttons stay
    // disabled.
    isTakingPhoto_ = false;
    if (auto delegate = this->delegate()) delegate->captureViewControllerDidCaptureImage(*this, image);
}

// The shot is over without a photo: the user gets the screen back with a word on what happened,
// and the camera, which the shot stopped and released, is set up again.
void CaptureViewController::takePhotoFailed(const std::string& message, bool setUpAgain) {
    // With cameraRunning_ false and device_ cleared, the next shot waits for a new set-up.
    isTakingPhoto_ = false;
    cameraRunning_ = false;
    device_.reset();
    shutterView_->setAlpha(1);
    shutterView_->setHidden(false);
    // The curtain goes back just over the preview, under the label, the bars and the buttons.
    view()->insertSubviewAboveSubview(shutterView_, cameraView_);
    setButtonsEnabled(true);
    // The alert reads the message plus "Please try again."
    if (!message.empty()) {
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("Cannot Take Photo"),
                                          message + " " + NSLocalizedString("Please try again."));
    }
    // A new set-up starts only when asked, when none is under way, and when the screen is on view.
    if (setUpAgain && !cameraLoading_ && appearance() == UIViewControllerAppearance::Appeared) initializeCamera();
}

// Portrait and every unlisted value give Right; a device held upside down gives Left.
UIImageOrientation CaptureViewController::imageOrientationForDeviceOrientation(long deviceOrientation) {
    switch (deviceOrientation) {
        case TQOrientationUpsideDown: return UIImageOrientation::Left;
        case TQOrientationRightDown: return UIImageOrientation::Down;
        case TQOrientationLeftDown: return UIImageOrientation::Up;
        default: return UIImageOrientation::Right;
    }
}

UIImagePtr CaptureViewController::rotateImageDeviceOrientation(const UIImagePtr& image, long deviceOrientation) {
    return UIImageWBImage::rotate(image, imageOrientationForDeviceOrientation(deviceOrientation));
}

// The buttons are disabled so that nothing is pressed while the delegate takes the screen away;
// viewWillAppear enables them again.
void CaptureViewController::cancel() {
    UIApplication::sharedApplication().setStatusBarHiddenWithAnimation(false, UIStatusBarAnimation::None);
    setButtonsEnabled(false);
    if (auto delegate = this->delegate()) delegate->captureViewControllerDidCancel(*this);
}

// ---------------------------------------------------------------------------------------------
// Focus and flash

CGPoint CaptureViewController::focusPointOfInterestForRequestedPoint(CGPoint requested, UIInterfaceOrientation orientation) {
    // The request is (y ÷ height, x ÷ width) of the camera view; the device wants the point in its
    // sensor's landscape picture, which the preview shows turned by the interface orientation.
    switch (orientation) {
        // In portrait, a request of (0.2, 0.7) gives (0.2, 0.3).
        case UIInterfaceOrientation::PortraitUpsideDown: return CGPointMake(1 - requested.x, requested.y);
        case UIInterfaceOrientation::LandscapeLeft: return CGPointMake(1 - requested.y, 1 - requested.x);
        case UIInterfaceOrientation::LandscapeRight: return CGPointMake(requested.y, requested.x);
        default: return CGPointMake(requested.x, 1 - requested.y);
    }
}

void CaptureViewController::cameraViewRequestedFocusAtPoint(CameraView& cameraView, CGPoint point) {
    // A tap before the camera runs, or after it failed, does nothing.
    if (!device_) return;
    NSError error;
    // The device must be locked before it is changed; when the lock fails, nothing is changed.
    if (!device_->lockForConfiguration(&error)) {
        FVLogError("Error while locking configuration during focus: {}", error.description());
        return;
    }
    // Each setting is applied only if the device supports it; a device with neither is locked and
    // unlocked with no change.
    if (device_->isFocusModeSupported(AVCaptureFocusMode::AutoFocus)) device_->setFocusMode(AVCaptureFocusMode::AutoFocus);
    if (device_->focusPointOfInterestSupported())
        device_->setFocusPointOfInterest(focusPointOfInterestForRequestedPoint(point, cameraView.orientation()));
    device_->unlockForConfiguration();
}

void CaptureViewController::flashViewDidChangeFlashStatus(FlashView&, const std::string& status) {
    if (!device_) return;
    NSError error;
    if (!device_->lockForConfiguration(&error)) {
        FVLogError("Error while locking configuration for the flash: {}", error.description());
        return;
    }
    const auto mode = captureFlashModeForStatus(status);
    if (mode && device_->isFlashModeSupported(*mode)) {
        device_->setFlashMode(*mode);
        // The status is saved only once the device has taken it, so the stored setting never names
        // a mode that was refused.
        Settings::sharedSettings().setFlashMode(status);
    }
    device_->unlockForConfiguration();
}

// ---------------------------------------------------------------------------------------------
// Accessibility

bool CaptureViewController::accessibilityPerformMagicTap() {
    // Reports the tap as handled even when takePhoto drops it because a shot is under way.
    takePhoto();
    return true;
}

// Leaves as the Cancel button does, and also reports the escape as handled.
bool CaptureViewController::accessibilityPerformEscape() {
    cancel();
    return true;
}
