#include "UIKit/UIDocumentPickerViewController.h"

#include <map>
#include <set>

#include "Foundation/NSPathUtilities.h"
#include "UIKit/UIApplication.h"

namespace {

std::set<std::string> documentPickerExtensions(const std::vector<std::string>& types) {
    static const std::map<std::string, std::vector<std::string>> kExtensions = {
        {"public.jpeg", {"jpg", "jpeg"}},
        {"public.png", {"png"}},
        {"public.tiff", {"tif", "tiff"}},
        {"public.image", {"jpg", "jpeg", "png", "tif", "tiff"}},
    };
    std::set<std::string> extensions;
    for (const auto& type : types) {
        if (auto found = kExtensions.find(type); found != kExtensions.end()) extensions.insert(found->second.begin(), found->second.end());
    }
    return extensions;
}

}  // namespace

UIDocumentPickerViewController::UIDocumentPickerViewController(std::vector<std::string> types, UIDocumentPickerMode mode)
    : UIFileChooserController(documentPickerExtensions(types), "Documents"), types_(std::move(types)), mode_(mode) {}

std::shared_ptr<UIDocumentPickerViewController> UIDocumentPickerViewController::initWithDocumentTypesInMode(
    std::vector<std::string> types, UIDocumentPickerMode mode) {
    auto picker = std::make_shared<UIDocumentPickerViewController>(std::move(types), mode);
    picker->setUpList();
    return picker;
}

std::filesystem::path UIDocumentPickerViewController::importFolder() { return NSTemporaryDirectory() / "Inbox"; }

bool UIDocumentPickerViewController::didPickFile(const std::filesystem::path& file, std::string* error) {
    NSURL url = NSURL::fileURLWithPath(file);
    // An import works on a copy of its own: the user's file is never touched.
    if (mode_ == UIDocumentPickerMode::Import) {
        auto copy = UIApplication::copyFileIntoFolder(file, importFolder(), error);
        if (!copy) return false;
        url = NSURL::fileURLWithPath(*copy);
    }
    auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    closeAnimated(true, [self, url] {
        if (auto delegate = self->delegate()) delegate->documentPickerDidPickDocumentAtURL(*self, url);
    });
    return true;
}

void UIDocumentPickerViewController::didCancel() {
    auto self = std::static_pointer_cast<UIDocumentPickerViewController>(shared_from_this());
    closeAnimated(true, [self] {
        if (auto delegate = self->delegate()) delegate->documentPickerWasCancelled(*self);
    });
}
