/*
 * Runs the screen for a freshly scanned picture before it is stored. loadImagePostProcessingType
 * presents it full screen, with the picture as both the original and the current image. On the
 * first appearance, after a delay, the chosen enhancement runs on a global queue, and its result
 * comes back on the main queue to replace the current image. Turns apply to both images. Saving
 * hands the current image to the save intent, and finish reports saved or not to the finish block
 * at most once, whether by save, back or dismissal by another.
 */
#include "pages/NewPageViewController.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "RatingPrompt/AppRatingPrompt.h"
#include "UIKit/UIActionSheet.h"
#include "imaging/UIImage+FV.h"
#include "imaging/UIImage+WBImage.h"
#include "pages/PageViewControllerDismissIntent.h"
#include "pages/PageViewSaveIntentController.h"
#include "scanner/UIImage+DurideReva.h"
#include "ui/TQNotification.h"
#include "ui/UIViewController+FV.h"
#include "ui/UIViewController+HUD.h"

namespace {

void newPagePostError(const std::string& text) {
    // An error banner that hides itself after five seconds.
    auto banner = std::make_shared<TQNotification>();
    banner->setType(TQNotificationTypeError);
    banner->setText(text);
    banner->setHideAfterDelay(5.0);
    banner->post();
}

}  // namespace

std::shared_ptr<NewPageViewController> NewPageViewController::loadImagePostProcessingType(const UIImagePtr& image,
                                                                                          int32_t postProcessingType) {
    auto screen = TQGalleryViewController::createAs<NewPageViewController>();
    // The original and current image start the same. Enhancement always starts from the original,
    // so choosing again never enhances an already enhanced picture.
    screen->setImage(image);
    screen->setOriginalImage(image);
    screen->setPostProcessingType(postProcessingType);
    screen->setModalTransitionStyle(UIModalTransitionStyle::CrossDissolve);
    screen->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
    // Without a reveal controller, the screen is still returned and the rating event still
    // counted, but nothing is shown.
    if (auto root = UIViewControllerFV::revealController()) root->presentViewControllerAnimatedCompletion(screen, true);
    else FVLogWarn("No root container to show the new page on");
    AppRatingPrompt::sharedPrompt().userDidSignificantEvent(true);
    return screen;
}

std::shared_ptr<NewPageViewController> NewPageViewController::self() {
    return std::static_pointer_cast<NewPageViewController>(shared_from_this());
}

UIImagePtr NewPageViewController::originalImage() const {
    // The images are read and written under this mutex. A copy of the pointer is returned, so the
    // caller keeps the picture after the lock is released.
    std::lock_guard lock(imagesMutex_);
    return originalImage_;
}

void NewPageViewController::setOriginalImage(UIImagePtr image) {
    std::lock_guard lock(imagesMutex_);
    originalImage_ = std::move(image);
}

UIImagePtr NewPageViewController::image() const {
    std::lock_guard lock(imagesMutex_);
    return image_;
}

void NewPageViewController::setImage(UIImagePtr image) {
    std::lock_guard lock(imagesMutex_);
    image_ = std::move(image);
}

void NewPageViewController::viewDidLoad() {
    PageViewController::viewDidLoad();
    // Set here and cleared on the first viewDidAppear, so the automatic enhancement runs once per
    // loaded view.
    firstLoad_ = true;
    auto toolbar = toolbarController();
    std::weak_ptr<NewPageViewController> weakSelf = self();
    // Wires each button to a member function through a weak pointer, so the toolbar never keeps
    // the screen alive.
    auto wire = [weakSelf](const std::shared_ptr<UIButton>& button, void (NewPageViewController::*action)()) {
        button->addTargetActionForControlEvents(
            [weakSelf, action](UIControl&) {
                if (auto s = weakSelf.lock()) ((*s).*action)();
            },
            UIControlEventTouchUpInside);
    };
    wire(toolbar->saveButton(), &NewPageViewController::saveImage);
    wire(toolbar->backButton(), &NewPageViewController::back);
    wire(toolbar->enhanceButton(), &NewPageViewController::pictureSettings);
    setTitle(NSLocalizedString("Scan"));
}

void NewPageViewController::viewDidAppear(bool animated) {
    PageViewController::viewDidAppear(animated);
    if (!firstLoad_) return;
    firstLoad_ = false;
    std::weak_ptr<NewPageViewController> weakSelf = self();
    // The first enhancement uses the type set when the screen was made. It waits
    // kFirstEnhancementDelay and is skipped if the screen has gone by then.
    dispatch_after(kFirstEnhancementDelay, dispatch_get_main_queue(), [weakSelf] {
        if (auto s = weakSelf.lock()) s->enhance();
    });
}

UIViewPtr NewPageViewController::galleryViewControllerContentViewForIndex(TQGalleryViewController&, long index) {
    auto view = TQImageContentScrollView::init();
    configureContentScrollViewWithIndex(view, index);
    return view;
}

void NewPageViewController::configureContentScrollViewWithIndex(const std::shared_ptr<TQImageContentScrollView>& view, long) {
    std::weak_ptr<NewPageViewController> weakSelf = self();
    view->imageView()->setImageLoadBlock([weakSelf]() -> UIImagePtr {
        auto s = weakSelf.lock();
        // Every gallery index shows the original image; the enhanced one reaches the screen
        // through setDisplayImage.
        return s ? s->originalImage() : nullptr;
    });
    view->imageView()->load();
}

std::shared_ptr<ExportContainer> NewPageViewController::exportContainer() {
    return ExportContainer::initWithExportables({ImageExportable::initWithImage(image())});
}

void NewPageViewController::rotateBackground(UIImageOrientation orientation) {
    // Both images are turned, so a later enhancement, which starts from the original, keeps the
    // turn.
    setOriginalImage(UIImageWBImage::rotate(originalImage(), orientation));
    setImage(UIImageWBImage::rotate(image(), orientation));
}

void NewPageViewController::pictureSettings() {
    auto sheet = std::make_shared<UIActionSheet>();
    sheet->setTitle(NSLocalizedString("Choose which image enhancement you want to apply:"));
    std::weak_ptr<NewPageViewController> weakSelf = self();
    // Each button's handler captures its own type.
    auto choose = [weakSelf](int32_t type) {
        return [weakSelf, type] {
            if (auto s = weakSelf.lock()) s->enhance(type);
        };
    };
    sheet->addButtonWithTitleHandler(NSLocalizedString("No Enhancement"), choose(kPostProcessingTypeNone));
    sheet->addButtonWithTitleHandler(NSLocalizedString("Black and White"), choose(kPostProcessingTypeBlackAndWhite));
    sheet->addButtonWithTitleHandler(NSLocalizedString("Color"), choose(kPostProcessingTypeColor));
    // Cancel has no handler, so the type stays as it is.
    sheet->setCancelButtonWithTitleHandler(NSLocalizedString("Cancel"), nullptr);
    auto button = toolbarController()->enhanceButton();
    sheet->showFromRectInViewAnimated(button->frame(), toolbarController()->bottomToolbarView(), true);
}

void NewPageViewController::enhance(int32_t type) {
    // Choosing the type already in use does nothing. For example, picking Color while Color is set
    // returns at once, with no second run.
    if (type == postProcessingType()) return;
    setPostProcessingType(type);
    enhance();
}

void NewPageViewController::enhance() {
    FVLogInfo("enhance");
    const int32_t type = postProcessingType();
    auto original = originalImage();
    // No enhancement needs no work: the original is shown straight away, without the HUD.
    if (type == kPostProcessingTypeNone) {
        FVLogInfo("enhance image no postprocessing: {}", UIImageFV::imageDescription(image()));
        setImage(original);
        setDisplayImage(displayImageForImage(original));
        return;
    }
    FVLogInfo("enhance image requested: {}", UIImageFV::imageDescription(original));
    UIViewControllerHUD::showHudWithText(*this, NSLocalizedString("Enhancing"));
    // A strong pointer is captured, so the screen lives until the result is delivered, even if it
    // is closed meanwhile.
    auto self = this->self();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [self, original, type]() mutable {
        FVLogInfo("enhance image started: {}", UIImageFV::imageDescription(original));
        // A null original skips the engine and is reported as a failure.
        auto enhanced = original ? UIImageDurideReva::enhance(original, type) : nullptr;
        // The screen is handed on to the main queue, so that it is never let go of on the worker.
        dispatch_async(dispatch_get_main_queue(), [self = std::move(self), enhanced, type] {
            self->enhancementDidFinish(enhanced, type);
        });
    });
}

void NewPageViewController::enhancementDidFinish(const UIImagePtr& enhanced, int32_t type) {
    // The HUD is hidden first, so it goes away on failure as well as on success.
    UIViewControllerHUD::hideHud(*this);
    if (!enhanced) {
        // The engine gave nothing (too large, out of memory): the page stays as it came rather
        // than becoming a page without a picture.
        FVLogError("enhance image failed for type {}: {}", type, UIImageFV::imageDescription(originalImage()));
        setImage(originalImage());
        setDisplayImage(displayImageForImage(originalImage()));
        // The banner is only posted when there is an original; with none, the failure stays in the
        // log only.
        if (originalImage()) newPagePostError(NSLocalizedString("The page could not be enhanced."));
        return;
    }
    FVLogInfo("enhance image finished: {}", UIImageFV::imageDescription(enhanced));
    setImage(enhanced);
    setDisplayImage(displayImageForImage(enhanced));
}

void NewPageViewController::saveImage() {
    auto page = image();
    // A null current image is refused with a banner instead of being handed to the save intent.
    if (!page) {
        FVLogError("Not saving a new page without a picture");
        newPagePostError(NSLocalizedString("There is no picture to save."));
        return;
    }
    auto intent = PageViewSaveIntentController::initWithViewController(self());
    // Unlike the document viewer, this passes the picture itself with the current document and
    // tag, and turns edit mode on.
    intent->setCurrentDocument(currentDocument());
    intent->setImage(page);
    intent->setCurrentTag(currentTag());
    intent->setEditMode(true);
    intent->setShowFromView(toolbarController()->saveButton());
    std::weak_ptr<NewPageViewController> weakSelf = self();
    intent->setPageSavedBlock([weakSelf](const std::vector<NSManagedObjectID>& pageIDs) {
        auto s = weakSelf.lock();
        // No saved IDs leaves the screen open and the finish block uncalled.
        if (!s || pageIDs.empty()) return;
        auto dismissal = PageViewControllerDismissIntent::initWithPageViewControllerInFavorOfPageWithID(s, pageIDs.front());
        dismissal->dismiss();
        // finish runs after the dismissal intent has been told, reporting true.
        s->finish(true);
    });
    intent->saveImage();
}

void NewPageViewController::back() {
    // When this dismissal completes, viewDidDisappear also calls finish(false). The exchange in
    // finish makes that second call do nothing.
    dismissViewControllerAnimatedCompletion(true);
    finish(false);
}

void NewPageViewController::viewDidDisappear(bool animated) {
    PageViewController::viewDidDisappear(animated);
    // Closed by someone else (another picture handed over takes its place): the page is dropped.
    if (isBeingDismissed()) finish(false);
}

void NewPageViewController::finish(bool saved) {
    // std::exchange empties the block before calling it, so each finish block runs at most once,
    // whichever of save, back or dismissal comes first.
    if (auto block = std::exchange(finishBlock_, nullptr)) block(saved);
}
