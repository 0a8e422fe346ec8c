/*
 * Offers picture files through a file chooser and hands the chosen one to a delegate. didPickFile
 * checks only the file header on the calling thread, decodes the picture on a global queue, then
 * calls deliverPick on the main queue, which builds the media info and passes it to the weakly
 * held delegate. Cancelling goes to the delegate, whose default closes the picker, or closes
 * directly when no delegate remains. The picker must be owned by a shared_ptr, as create ensures,
 * because didPickFile calls shared_from_this.
 */
#include "UIKit/UIImagePickerController.h"

#include <fmt/format.h>

#include "CoreGraphics/CGImage.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSURL.h"

namespace {

// Renders one info value for logging: a string as is, a URL by its absolute string, an image by
// size and orientation, and any other type as "?".
std::string imagePickerValueDescription(const std::any& value) {
    if (const auto* text = std::any_cast<std::string>(&value)) return *text;
    if (const auto* url = std::any_cast<NSURL>(&value)) return url->absoluteString();
    if (const auto* image = std::any_cast<UIImagePtr>(&value)) {
        if (!*image) return "(null)";
        const CGSize size = (*image)->size();
        return fmt::format("<UIImage {}x{} orientation {}>", size.width, size.height, static_cast<int>((*image)->imageOrientation()));
    }
    return "?";
}

}  // namespace

std::string UIImagePickerMediaInfoDescription(const UIImagePickerMediaInfo& info) {
    std::string text = "{";
    // text.size() > 1 only after the first entry, so later entries get a leading space, e.g. "{a =
    // x; b = y;}".
    for (const auto& [key, value] : info) text += fmt::format("{}{} = {};", text.size() > 1 ? " " : "", key, imagePickerValueDescription(value));
    return text + "}";
}

void UIImagePickerControllerDelegate::imagePickerControllerDidCancel(UIImagePickerController& picker) {
    picker.closeAnimated(true);
}

UIImagePickerController::UIImagePickerController() : UIFileChooserController({"jpg", "jpeg", "png", "tif", "tiff"}, "Photos") {}

std::shared_ptr<UIImagePickerController> UIImagePickerController::create() {
    auto picker = std::make_shared<UIImagePickerController>();
    picker->setUpList();
    return picker;
}

// Camera is never available; every other source depends on the pictures folder.
bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType) {
    if (sourceType == UIImagePickerControllerSourceType::Camera) return false;
    return UIPicturesFolder::isAvailable();
}

void UIImagePickerController::setDelegate(const std::shared_ptr<UIImagePickerControllerDelegate>& delegate) {
    delegate_ = delegate;
    // The cast yields null when the delegate is not also a navigation delegate.
    UINavigationController::setDelegate(std::dynamic_pointer_cast<UINavigationControllerDelegate>(delegate));
}

bool UIImagePickerController::didPickFile(const std::filesystem::path& file, std::string* error) {
    // The library shows only pictures it can show: a file whose header is no picture's is not
    // offered. Only the header is read here; the picture is read and decoded off the main thread.
    const auto header = UIImageReadFileHeaderAtPath(file);
    if (!header || !CGImageSizeIsAllowed(header->pixelWidth, header->pixelHeight)) {
        if (error) *error = "not a picture that can be read: " + file.string();
        return false;
    }
    // Capturing self keeps the picker alive until delivery on the main queue, even if it closes
    // meanwhile.
    auto self = std::static_pointer_cast<UIImagePickerController>(shared_from_this());
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [self, file] {
        auto image = UIImage::imageWithContentsOfFile(file);
        dispatch_async(dispatch_get_main_queue(), [self, file, image] { self->deliverPick(file, image); });
    });
    return true;
}

void UIImagePickerController::deliverPick(const std::filesystem::path& file, const UIImagePtr& image) {
    UIImagePickerMediaInfo info;
    info.emplace(std::string(UIImagePickerControllerMediaType), std::string("public.image"));
    // A picture damaged past its header comes without one, as a photo the system cannot load.
    if (image) info.emplace(std::string(UIImagePickerControllerOriginalImage), image);
    info.emplace(std::string(UIImagePickerControllerReferenceURL), NSURL::fileURLWithPath(file));
    // If the weak delegate is gone, the pick is dropped.
    if (auto delegate = delegate_.lock()) delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
}

void UIImagePickerController::didCancel() {
    // Returning here prevents closing twice, since the delegate's default already closes.
    if (auto delegate = delegate_.lock()) return delegate->imagePickerControllerDidCancel(*this);
    closeAnimated(true);
}
