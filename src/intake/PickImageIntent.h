#pragma once
// The intent that gets one picture for a new page: from the camera, the photo library, the document
// picker or an image file handed to the app. Every source but the camera goes through the review
// screen; the camera screen reviews on its own. The upright page and its post-processing type go to
// the delegate, which usually ends the intent by clearing its owner.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "CoreGraphics/CGGeometry.h"
#include "Foundation/NSURL.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIDocumentPickerViewController.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIImagePickerController.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIViewController.h"
#include "capture/CameraViewController.h"
#include "capture/ReviewViewController.h"
#include "ui/FVIntent.h"

class PickImageIntent;

// Everything on the main thread.
class ImagePickerControllerDelegate {
public:
    virtual ~ImagePickerControllerDelegate() = default;
    // Presents and dismisses every screen of the intent.
    virtual std::shared_ptr<UIViewController> imagePickerIntentViewControllerForPresenting(PickImageIntent& intent) = 0;
    // Where a tablet popover points: the bar button item when given, else the rectangle in the view.
    // Null (and the zero rectangle) when the delegate gives none.
    virtual std::shared_ptr<UIBarButtonItem> imagePickerIntentBarButtonItemForPopover() { return nullptr; }
    virtual UIViewPtr imagePickerIntentViewForPopover() { return nullptr; }
    virtual CGRect imagePickerIntentRectForPopover() { return CGRectZero; }
    virtual void imagePickerIntentDidPickImagePostProcessingType(PickImageIntent&, const UIImagePtr&, int32_t) {}
    // The camera screen was cancelled.
    virtual void imagePickerIntentDidCancel(PickImageIntent&) {}
};

class PickImageIntent : public FVIntent,
                        public CameraViewController2Delegate,
                        public ReviewViewControllerDelegate,
                        public UIImagePickerControllerDelegate,
                        public UINavigationControllerDelegate,
                        public UIDocumentPickerDelegate {
public:
    std::shared_ptr<ImagePickerControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ImagePickerControllerDelegate> delegate) { delegate_ = std::move(delegate); }
    // The popover a picker is shown in on a tablet whose system has no popover presentation.
    std::shared_ptr<UIPopoverController> popoverController() const { return popoverController_; }

    // The sources; main thread only.
    void openCamera();
    void openLibrary();
    void openCloud();
    // A file URL of a JPEG, PNG or TIFF image; it is read off the main thread, and one that cannot
    // be read is refused with an alert before any review (the delegate hears a cancel).
    void openImageURL(const NSURL& url);
    // The app's own copy of a file this pick works from (handed over, or imported by the document
    // picker), for the delegate to remove once the page is saved or dropped.
    const std::optional<NSURL>& pickedFileCopy() const { return pickedFileCopy_; }
    // Hands the result to the delegate, unchanged.
    void openScanInEditModePostProcessingType(const UIImagePtr& image, int32_t postProcessingType);

    // Camera screen
    void cameraViewControllerDidScanImagePostProcessingType(CameraViewController& controller, const UIImagePtr& image,
                                                            int32_t postProcessingType) override;
    void cameraViewControllerDidCancel(CameraViewController& controller) override;
    // Photo library
    void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController& picker,
                                                            const UIImagePickerMediaInfo& info) override;
    // Document picker
    void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& controller, const NSURL& url) override;
    void documentPickerWasCancelled(UIDocumentPickerViewController&) override {}
    // Review screen
    void reviewViewControllerDidFinishWithImagePostProcessingType(ReviewViewController& controller, const UIImagePtr& image,
                                                                  int32_t postProcessingType) override;
    void reviewViewControllerDidCancel(ReviewViewController& controller) override;
    void reviewViewControllerWasDismissed(ReviewViewController& controller) override;

private:
    std::shared_ptr<PickImageIntent> self();
    std::shared_ptr<UIViewController> viewController();
    std::shared_ptr<UIBarButtonItem> barButtonItemForPopover();
    UIViewPtr viewForPopover();
    CGRect rectForPopover();
    // Closes what the presenter shows, then runs `then` (at once when it shows nothing).
    void dismissThen(bool animated, std::function<void()> then);
    void presentViewControllerInPopover(const std::shared_ptr<UIViewController>& controller);
    void presentPicker(const std::shared_ptr<UIViewController>& picker);
    void reviewImage(const UIImagePtr& image);
    void refuseUnreadablePhoto();

    std::weak_ptr<ImagePickerControllerDelegate> delegate_;
    std::shared_ptr<UIPopoverController> popoverController_;
    std::optional<NSURL> pickedFileCopy_;
};
