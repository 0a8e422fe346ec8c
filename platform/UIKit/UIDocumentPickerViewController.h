#pragma once
// The system's document picker. On Linux its documents are the files of the pictures folder (see
// UIFileChooserController) of the asked types. In import mode the picked file is first copied into
// the app's temporary folder ("tmp/Inbox"), and the delegate gets the copy's URL, as on the
// platform. Like the platform's, the picker closes itself on a pick and on a cancel, and tells its
// delegate once it is gone.

#include <memory>
#include <string>
#include <vector>

#include "Foundation/NSURL.h"
#include "UIKit/UIFileChooserController.h"

class UIDocumentPickerViewController;

// The platform's numbers.
enum class UIDocumentPickerMode : int { Import = 0, Open = 1, ExportToService = 2, MoveToService = 3 };

class UIDocumentPickerDelegate {
public:
    virtual ~UIDocumentPickerDelegate() = default;
    virtual void documentPickerDidPickDocumentAtURL(UIDocumentPickerViewController& controller, const NSURL& url) = 0;
    virtual void documentPickerWasCancelled(UIDocumentPickerViewController&) {}
};

class UIDocumentPickerViewController : public UIFileChooserController {
public:
    // initWithDocumentTypes:inMode:. Types known here: "public.jpeg", "public.png", "public.tiff",
    // "public.image".
    static std::shared_ptr<UIDocumentPickerViewController> initWithDocumentTypesInMode(std::vector<std::string> types,
                                                                                      UIDocumentPickerMode mode);

    const std::vector<std::string>& documentTypes() const { return types_; }
    UIDocumentPickerMode documentPickerMode() const { return mode_; }
    std::shared_ptr<UIDocumentPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIDocumentPickerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Where imported copies go: <tmp>/Inbox.
    static std::filesystem::path importFolder();

    UIDocumentPickerViewController(std::vector<std::string> types, UIDocumentPickerMode mode);

protected:
    bool didPickFile(const std::filesystem::path& file, std::string* error) override;
    void didCancel() override;

private:
    std::vector<std::string> types_;
    UIDocumentPickerMode mode_;
    std::weak_ptr<UIDocumentPickerDelegate> delegate_;
};
