#include "UIKit/UIImagePickerController.h"

#include <fmt/format.h>

#include "Foundation/NSURL.h"

namespace {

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

bool UIImagePickerController::isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType) {
    if (sourceType == UIImagePickerControllerSourceType::Camera) return false;
    return UIPicturesFolder::isAvailable();
}

void UIImagePickerController::setDelegate(const std::shared_ptr<UIImagePickerControllerDelegate>& delegate) {
    delegate_ = delegate;
    UINavigationController::setDelegate(std::dynamic_pointer_cast<UINavigationControllerDelegate>(delegate));
}

bool UIImagePickerController::didPickFile(const std::filesystem::path& file, std::string* error) {
    // The library shows only pictures it can show: a file that does not decode is not offered.
    auto image = UIImage::imageWithContentsOfFile(file);
    if (!image) {
        if (error) *error = "not a picture that can be read: " + file.string();
        return false;
    }
    UIImagePickerMediaInfo info;
    info.emplace(std::string(UIImagePickerControllerMediaType), std::string("public.image"));
    info.emplace(std::string(UIImagePickerControllerOriginalImage), image);
    info.emplace(std::string(UIImagePickerControllerReferenceURL), NSURL::fileURLWithPath(file));
    if (auto delegate = delegate_.lock()) delegate->imagePickerControllerDidFinishPickingMediaWithInfo(*this, info);
    return true;
}

void UIImagePickerController::didCancel() {
    if (auto delegate = delegate_.lock()) return delegate->imagePickerControllerDidCancel(*this);
    closeAnimated(true);
}
