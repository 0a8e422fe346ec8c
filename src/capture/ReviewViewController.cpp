#include "capture/ReviewViewController.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIAccessibility.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIFont.h"
#include "UIKit/UIScreen.h"
#include "imaging/UIImage+FV.h"
#include "imaging/UIImage+WBImage.h"
#include "scanner/UIImage+DurideReva.h"
#include "store/FVEnvironment.h"
#include "store/Settings.h"

namespace {

// The bottom bar and its two buttons; the rest of the screen shows the photo.
constexpr CGFloat kToolbarHeight = 72;
constexpr CGFloat kButtonWidth = 100;
constexpr CGFloat kButtonHeight = 44;
constexpr CGFloat kButtonMargin = 10;
constexpr CGFloat kDisplayMaxSize = 1000;

constexpr double kNearMargin = 0.05;
constexpr double kFarMargin = 0.99;

bool isNear(double v) { return v < kNearMargin; }
bool isFar(double v) { return v > kFarMargin; }

bool coversTheMargins(const Quadrangle& q) {
    return isNear(q.topLeft().x) && isNear(q.topLeft().y) && isFar(q.topRight().x) && isNear(q.topRight().y) &&
           isNear(q.bottomLeft().x) && isFar(q.bottomLeft().y) && isFar(q.bottomRight().x) && isFar(q.bottomRight().y);
}

std::shared_ptr<UIButton> toolbarButton(CGRect frame, UIViewAutoresizing margins) {
    auto button = std::make_shared<UIButton>(frame);
    button->setAutoresizingMask(margins | UIViewAutoresizingFlexibleTopMargin);
    button->setTitleColorForState(UIColor::whiteColor(), UIControlStateNormal);
    button->setTitleColorForState(UIColor::grayColor(), UIControlStateDisabled);
    button->titleLabel()->setFont(UIFont::systemFontOfSize(18));
    return button;
}

}  // namespace

std::shared_ptr<ReviewViewController> ReviewViewController::self() {
    return std::static_pointer_cast<ReviewViewController>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Layout

void ReviewViewController::loadView() {
    const CGRect b = UIScreen::mainScreen().bounds();
    auto root = std::make_shared<UIView>(b);
    root->setBackgroundColor(UIColor::blackColor());
    root->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    const CGFloat w = b.size.width, h = b.size.height, barTop = h - kToolbarHeight;

    auto review = ReviewView::initWithFrame(CGRectMake(0, 0, w, barTop));
    review->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    auto bar = std::make_shared<CameraViewToolbar>(CGRectMake(0, barTop, w, kToolbarHeight));
    bar->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleTopMargin);
    const CGFloat buttonTop = barTop + (kToolbarHeight - kButtonHeight) / 2;
    auto retake = toolbarButton(CGRectMake(kButtonMargin, buttonTop, kButtonWidth, kButtonHeight),
                                UIViewAutoresizingFlexibleRightMargin);
    auto useButton = toolbarButton(CGRectMake(w - kButtonMargin - kButtonWidth, buttonTop, kButtonWidth, kButtonHeight),
                                   UIViewAutoresizingFlexibleLeftMargin);
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::WhiteLarge);
    spinner->setCenter(CGPointMake(w / 2, barTop + kToolbarHeight / 2));
    spinner->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                                 UIViewAutoresizingFlexibleTopMargin);

    std::weak_ptr<ReviewViewController> weakSelf = self();
    useButton->addTargetActionForControlEvents([weakSelf](UIControl&) { if (auto s = weakSelf.lock()) s->use(); },
                                               UIControlEventTouchUpInside);
    retake->addTargetActionForControlEvents([weakSelf](UIControl&) { if (auto s = weakSelf.lock()) s->retake(); },
                                            UIControlEventTouchUpInside);

    for (const UIViewPtr& v : std::initializer_list<UIViewPtr>{review, bar, retake, useButton, spinner}) root->addSubview(v);
    reviewView_ = review;
    toolbar_ = bar;
    retakeButton_ = retake;
    useButton_ = useButton;
    activityIndicator_ = spinner;
    setView(root);
}

void ReviewViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    useButton()->setTitleForState(NSLocalizedString("Use"), UIControlStateNormal);
}

UIInterfaceOrientationMask ReviewViewController::supportedInterfaceOrientations() const {
    return UIDeviceIsPhoneClass() ? UIInterfaceOrientationMaskAllButUpsideDown : UIInterfaceOrientationMaskAll;
}

// ---------------------------------------------------------------------------------------------
// Detection

void ReviewViewController::setImage(UIImagePtr image) {
    FVLogInfo("Setting {} on {}", UIImageFV::imageDescription(image), className());
    image_ = std::move(image);
    answered_ = false;
    if (auto review = reviewView()) review->setImage(image_);
    // Neither the buttons nor the frame take touches until the corners are known.
    view()->setUserInteractionEnabled(false);
    startDetection();
}

void ReviewViewController::startDetection() {
    auto self = this->self();
    auto image = image_;
    // The screen is handed on to the main queue, so that it is never let go of on the worker.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH), [self, image, detect = detector_]() mutable {
        FVLogInfo("Starting quadrangle detection for {}", UIImageFV::imageDescription(image));
        // Without a picture the engine is not asked: no corners at all, as nothing was found.
        const Quadrangle corners = image ? detect(image) : Quadrangle();
        dispatch_async(dispatch_get_main_queue(),
                       [self = std::move(self), corners] { self->detectEndWithQuadrangle(corners); });
    });
}

void ReviewViewController::detectEndWithQuadrangle(const Quadrangle& corners) {
    view()->setUserInteractionEnabled(true);
    FVLogError("Finished quadrangle detection: {}", corners.description());
    setDetectedEdges(corners);
    detectedWholePhoto_ = isWholePhoto(corners, image_);
    if (!detectedWholePhoto_) {
        UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification,
                                        NSLocalizedString("Detected a document, the photo will be cropped."));
        return;
    }
    UIAccessibilityPostNotification(UIAccessibilityAnnouncementNotification,
                                    NSLocalizedString("No document detected. Using the entire photo for the scan."));
    reviewView()->setNoCrop(true);
}

void ReviewViewController::setDetectedEdges(const Quadrangle& edges) {
    edges_ = edges;
    reviewView()->initializeSelectionWithEdges(edges);
}

bool ReviewViewController::isWholePhoto(const Quadrangle& corners, const UIImagePtr& photo) {
    if (coversTheMargins(corners)) return true;
    // When the engine finds no page it answers the corners of the small picture it searched,
    // scaled back; for a long receipt or a small picture these lie inside the margins, and
    // cropping to them would cut a few pixels off the photo that the user meant whole.
    return photo && corners == UIImageDurideReva::notFoundQuadrangle(photo);
}

// ---------------------------------------------------------------------------------------------
// Appearance and the display copy

void ReviewViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    auto review = reviewView();
    review->clearSelection();
    // A detection that ended before this appearance (the photo may come before the screen is
    // shown) keeps its whole-photo answer in the fresh frame, with the corners laid out again.
    if (edges_ && detectedWholePhoto_) review->setNoCrop(true);
    for (const auto& button : {useButton(), retakeButton()}) {
        view()->bringSubviewToFront(button);
        button->setEnabled(true);
    }
    retakeButton()->setTitleForState(NSLocalizedString(isPresentedItself() ? "Cancel" : "Retake"), UIControlStateNormal);
}

bool ReviewViewController::isPresentedItself() {
    // The platform answers a child's presenting controller through its parent, so the camera's
    // embedded review screen has one too; only a screen presented on its own is the presented one.
    auto presenting = presentingViewController();
    return presenting && presenting->presentedViewController().get() == this;
}

void ReviewViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    FVLogInfo("{} did appear", className());
    reviewView()->setImage(image_);
    layOutDetectedEdges();
    startDisplayCopy();
}

void ReviewViewController::viewDidDisappear(bool animated) {
    UIViewController::viewDidDisappear(animated);
    if (answered_ || !isBeingDismissed()) return;
    answered_ = true;
    if (auto delegate = this->delegate()) delegate->reviewViewControllerWasDismissed(*this);
}

void ReviewViewController::layOutDetectedEdges() {
    if (edges_) reviewView()->initializeSelectionWithEdges(*edges_);
}

void ReviewViewController::startDisplayCopy() {
    auto self = this->self();
    auto image = image_;
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH), [self, image]() mutable {
        FVLogInfo("Resizing {} for display", UIImageFV::imageDescription(image));
        auto copy = UIImageWBImage::scaleWithMaxSizeQualityScale(image, kDisplayMaxSize, CGInterpolationQuality::Default, 1.0);
        dispatch_async(dispatch_get_main_queue(), [self = std::move(self), copy] { self->displayCopyDidFinish(copy); });
    });
}

void ReviewViewController::displayCopyDidFinish(const UIImagePtr& copy) {
    FVLogInfo("Resizing {} for display", UIImageFV::imageDescription(image_));
    reviewView()->setImage(copy);
    layOutDetectedEdges();
}

// ---------------------------------------------------------------------------------------------
// Use and retake

void ReviewViewController::setButtonsEnabled(bool enabled) {
    useButton()->setEnabled(enabled);
    retakeButton()->setEnabled(enabled);
}

void ReviewViewController::use() {
    activityIndicator()->startAnimating();
    setButtonsEnabled(false);
    warpImageEdges(image_, reviewView()->normalizedSelectedEdges());
}

void ReviewViewController::warpImageEdges(const UIImagePtr& image, const Quadrangle& edges) {
    FVLogInfo("Starting warp for {} with {}", UIImageFV::imageDescription(image), edges.description());
    auto operation = WarpOperation::create();
    operation->setImage(image);
    operation->setQuadrangle(edges);
    operation->setEnhancement(Settings::sharedSettings().defaultEnhancement());
    operation->setNoCrop(reviewView()->noCrop());
    operation->setDelegate(self());
    FVEnvironment::sharedFVEnvironment().operationQueue()->addOperation(operation);
}

void ReviewViewController::didFinishWarpingWithImagePostProcessingRequired(const UIImagePtr& image,
                                                                           int32_t postProcessingType) {
    if (!image) return warpDidFail();
    // A warp that ends after the screen was closed by someone else has nobody left to take it.
    if (answered_) return;
    answered_ = true;
    UIApplication::sharedApplication().setStatusBarHiddenWithAnimation(false, UIStatusBarAnimation::None);
    if (auto delegate = this->delegate())
        delegate->reviewViewControllerDidFinishWithImagePostProcessingType(*this, image, postProcessingType);
}

// No page goes on without an image: the user hears why, and the screen stays with the corners
// as they were, so that they can be moved and tried again.
void ReviewViewController::warpDidFail() {
    FVLogWarn("The warp of {} gave no image", UIImageFV::imageDescription(image_));
    activityIndicator()->stopAnimating();
    setButtonsEnabled(true);
    const std::string message =
        image_ ? NSLocalizedString("The page could not be straightened. Move the corners onto the page's corners and try again.")
               : NSLocalizedString("The photo could not be read.");
    auto alert = std::make_shared<UIAlertView>(NSLocalizedString("Cannot Use This Photo"), message,
                                               std::weak_ptr<UIAlertViewDelegate>(), NSLocalizedString("OK"),
                                               std::vector<std::string>{});
    alert->show();
}

void ReviewViewController::retake() {
    setButtonsEnabled(false);
    answered_ = true;
    if (auto delegate = this->delegate()) delegate->reviewViewControllerDidCancel(*this);
}

bool ReviewViewController::buttonsTakeTouches() {
    auto button = useButton();
    return isViewLoaded() && view()->isUserInteractionEnabled() && button && button->isEnabled();
}

// The gestures stand for the buttons, and act only when the buttons would: not during detection,
// nor a second time after "Use".
bool ReviewViewController::accessibilityPerformMagicTap() {
    if (buttonsTakeTouches()) use();
    return true;
}

bool ReviewViewController::accessibilityPerformEscape() {
    if (buttonsTakeTouches() && retakeButton()->isEnabled()) retake();
    return true;
}
