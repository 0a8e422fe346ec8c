#include "intake/PickImageIntent.h"

#include "Analytics/UsageAnalytics.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIPopoverPresentationController.h"
#include "imaging/UIImage+FV.h"
#include "imaging/UIImage+WBImage.h"
#include "store/FVEnvironment.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+FV.h"

namespace {

// Popover presentation controllers and the document picker came with the same system version.
bool pickImageSystemHasPopoverPresentation() { return FVEnvironment::sharedFVEnvironment().isRequiredIOSVersion("8.0"); }

bool pickImageIsTablet() { return !UIDeviceIsPhoneClass(); }

}  // namespace

std::shared_ptr<PickImageIntent> PickImageIntent::self() {
    return std::static_pointer_cast<PickImageIntent>(shared_from_this());
}

std::shared_ptr<UIViewController> PickImageIntent::viewController() {
    auto delegate = delegate_.lock();
    auto presenter = delegate ? delegate->imagePickerIntentViewControllerForPresenting(*this) : nullptr;
    if (!presenter) FVLogWarn("No screen to present the image intake from");
    return presenter;
}

std::shared_ptr<UIBarButtonItem> PickImageIntent::barButtonItemForPopover() {
    auto delegate = delegate_.lock();
    return delegate ? delegate->imagePickerIntentBarButtonItemForPopover() : nullptr;
}

UIViewPtr PickImageIntent::viewForPopover() {
    auto delegate = delegate_.lock();
    return delegate ? delegate->imagePickerIntentViewForPopover() : nullptr;
}

CGRect PickImageIntent::rectForPopover() {
    auto delegate = delegate_.lock();
    return delegate ? delegate->imagePickerIntentRectForPopover() : CGRectZero;
}

void PickImageIntent::dismissThen(bool animated, std::function<void()> then) {
    auto presenter = viewController();
    if (!presenter) return;
    // The intent stays alive until `then` has run, even when its owner lets it go meanwhile.
    UIViewControllerFV::dismissViewControllerAnimatedAlwaysCompletion(*presenter, animated,
                                                                      [keep = self(), then = std::move(then)] { then(); });
}

void PickImageIntent::openCamera() {
    UsageAnalytics::sharedAnalytics().logEventWithParameters("SCAN", {{"source", "camera"}});
    auto camera = CameraViewController::create();
    camera->setDelegate(self());
    camera->setModalTransitionStyle(UIModalTransitionStyle::CrossDissolve);
    dismissThen(true, [weak = std::weak_ptr<PickImageIntent>(self()), camera] {
        auto intent = weak.lock();
        auto presenter = intent ? intent->viewController() : nullptr;
        if (presenter) presenter->presentViewControllerAnimatedCompletion(camera, true);
    });
}

void PickImageIntent::openLibrary() {
    if (!UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType::PhotoLibrary)) {
        UsageAnalytics::sharedAnalytics().logEvent("SCAN_CAMERA_NO_PHOTO");
        UIAlertViewHelpers::alertWithBody(
            NSLocalizedString("Unable to access your image library. Are you sure you have any photos in your camera roll?"));
        return;
    }
    UsageAnalytics::sharedAnalytics().logEventWithParameters("SCAN", {{"source", "library"}});
    auto picker = UIImagePickerController::create();
    picker->setSourceType(UIImagePickerControllerSourceType::PhotoLibrary);
    picker->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    picker->setDelegate(self());
    presentPicker(picker);
}

void PickImageIntent::openCloud() {
    if (!pickImageSystemHasPopoverPresentation()) {
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("iCloud Drive Requires iOS 8"), "");
        return;
    }
    auto picker = UIDocumentPickerViewController::initWithDocumentTypesInMode({"public.png", "public.jpeg"},
                                                                             UIDocumentPickerMode::Import);
    picker->setDelegate(self());
    presentPicker(picker);
}

void PickImageIntent::presentPicker(const std::shared_ptr<UIViewController>& picker) {
    if (pickImageIsTablet()) return presentViewControllerInPopover(picker);
    if (auto presenter = viewController()) presenter->presentViewControllerAnimatedCompletion(picker, true);
}

void PickImageIntent::presentViewControllerInPopover(const std::shared_ptr<UIViewController>& controller) {
    auto item = barButtonItemForPopover();
    if (pickImageSystemHasPopoverPresentation()) {
        controller->setModalPresentationStyle(UIModalPresentationStyle::Popover);
        auto popover = controller->popoverPresentationController();
        if (item) {
            popover->setBarButtonItem(item);
        } else {
            popover->setSourceView(viewForPopover());
            popover->setSourceRect(rectForPopover());
        }
        popover->setPermittedArrowDirections(UIPopoverArrowDirectionAny);
        dismissThen(true, [weak = std::weak_ptr<PickImageIntent>(self()), controller] {
            auto intent = weak.lock();
            auto presenter = intent ? intent->viewController() : nullptr;
            if (presenter) presenter->presentViewControllerAnimatedCompletion(controller, true);
        });
        return;
    }
    popoverController_ = std::make_shared<UIPopoverController>(controller);
    if (item) {
        popoverController_->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(item, UIPopoverArrowDirectionAny, true);
    } else {
        popoverController_->presentPopoverFromRectInViewPermittedArrowDirectionsAnimated(rectForPopover(), viewForPopover(),
                                                                                        UIPopoverArrowDirectionAny, true);
    }
}

void PickImageIntent::openImageURL(const NSURL& url) {
    if (UIApplication::isAppFileCopy(url)) pickedFileCopy_ = url;
    // A picture file may be large: it is read and decoded off the main thread. The intent is
    // handed back to the main queue, so that it is never let go of on the worker.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [self = self(), path = url.filePath()]() mutable {
        UIImagePtr image = UIImage::imageWithContentsOfFile(path);
        // A file keeps its picture as the camera stored it, with a flag saying how to turn it: the
        // page must be found on the picture as the user sees it, as for a library photo.
        if (image) image = UIImageWBImage::rotate(image, image->imageOrientation());
        dispatch_async(dispatch_get_main_queue(), [self = std::move(self), image] {
            FVLogInfo("Loaded image: {}", UIImageFV::imageDescription(image));
            if (!image) return self->refuseUnreadablePhoto();
            self->reviewImage(image);
        });
    });
}

void PickImageIntent::refuseUnreadablePhoto() {
    // Nothing to review: the user hears why at once, rather than meeting an empty review screen,
    // and the pick ends as a cancelled one does (an opened file's copy goes).
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("The photo could not be read."));
    if (auto delegate = delegate_.lock()) delegate->imagePickerIntentDidCancel(*this);
}

void PickImageIntent::reviewImage(const UIImagePtr& image) {
    auto review = ReviewViewController::create();
    review->setDelegate(self());
    review->setImage(image);
    auto present = [weak = std::weak_ptr<PickImageIntent>(self()), review] {
        review->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
        review->setModalTransitionStyle(UIModalTransitionStyle::CrossDissolve);
        auto intent = weak.lock();
        auto presenter = intent ? intent->viewController() : nullptr;
        if (presenter) presenter->presentViewControllerAnimatedCompletion(review, true);
    };
    if (pickImageIsTablet() && popoverController_) popoverController_->dismissPopoverAnimated(true);
    // On a tablet too, whatever the presenter still shows is closed first: presenting over it would
    // be refused and the picture lost.
    dismissThen(true, present);
}

void PickImageIntent::openScanInEditModePostProcessingType(const UIImagePtr& image, int32_t postProcessingType) {
    if (auto delegate = delegate_.lock()) delegate->imagePickerIntentDidPickImagePostProcessingType(*this, image, postProcessingType);
}

void PickImageIntent::cameraViewControllerDidScanImagePostProcessingType(CameraViewController&, const UIImagePtr& image,
                                                                         int32_t postProcessingType) {
    FVLogInfo("Did scan and crop image: {} with post-processing type: {}", UIImageFV::imageDescription(image), postProcessingType);
    UIApplication::sharedApplication().setStatusBarHiddenWithAnimation(false, UIStatusBarAnimation::None);
    dismissThen(true, [weak = std::weak_ptr<PickImageIntent>(self()), image, postProcessingType] {
        if (auto intent = weak.lock()) intent->openScanInEditModePostProcessingType(image, postProcessingType);
    });
}

void PickImageIntent::cameraViewControllerDidCancel(CameraViewController&) {
    auto keep = self();
    UIApplication::sharedApplication().setStatusBarHiddenWithAnimation(false, UIStatusBarAnimation::None);
    if (auto presenter = viewController()) presenter->dismissViewControllerAnimatedCompletion(true);
    if (auto delegate = delegate_.lock()) delegate->imagePickerIntentDidCancel(*this);
}

void PickImageIntent::imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&,
                                                                         const UIImagePickerMediaInfo& info) {
    UIImagePtr image;
    if (auto found = info.find(UIImagePickerControllerOriginalImage); found != info.end()) {
        if (const auto* picked = std::any_cast<UIImagePtr>(&found->second)) image = *picked;
    }
    FVLogInfo("Did pick image: {} with info {}", UIImageFV::imageDescription(image), UIImagePickerMediaInfoDescription(info));
    if (image) image = UIImageWBImage::rotate(image, image->imageOrientation());
    dismissThen(true, [weak = std::weak_ptr<PickImageIntent>(self()), image] {
        auto intent = weak.lock();
        if (!intent) return;
        if (!image) return intent->refuseUnreadablePhoto();
        intent->reviewImage(image);
    });
}

void PickImageIntent::documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController&, const NSURL& url) {
    FVLogInfo("Did pick document: {}", url.absoluteString());
    dismissThen(true, [weak = std::weak_ptr<PickImageIntent>(self()), url] {
        if (auto intent = weak.lock()) intent->openImageURL(url);
    });
}

void PickImageIntent::reviewViewControllerDidFinishWithImagePostProcessingType(ReviewViewController&, const UIImagePtr& image,
                                                                               int32_t postProcessingType) {
    dismissThen(false, [weak = std::weak_ptr<PickImageIntent>(self()), image, postProcessingType] {
        if (auto intent = weak.lock()) intent->openScanInEditModePostProcessingType(image, postProcessingType);
    });
}

void PickImageIntent::reviewViewControllerWasDismissed(ReviewViewController&) {
    // Another screen took the review's place (a second file handed over): the pick is dropped as
    // a cancelled one is, so that what it kept (an opened file's copy) goes with it.
    auto keep = self();
    if (auto delegate = delegate_.lock()) delegate->imagePickerIntentDidCancel(*this);
}

void PickImageIntent::reviewViewControllerDidCancel(ReviewViewController& controller) {
    auto keep = self();
    if (auto presenting = controller.presentingViewController()) presenting->dismissViewControllerAnimatedCompletion(true);
    // The pick ends here as a cancelled camera does: the owner lets the intent go and drops what it
    // kept for the pick (an opened file's inbox copy).
    if (auto delegate = delegate_.lock()) delegate->imagePickerIntentDidCancel(*this);
}
