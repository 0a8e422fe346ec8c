#pragma once
// The system's document picker. On Linux its documents are the files of the pictures folder (see
// UIFileChooserController) of the asked types. In import mode the picked file is first copied into
// the app's temporary folder ("tmp/Inbox"), and the delegate gets the copy's URL, as on the
// platform. Like the platform's, the picker closes itself on a pick and on a cancel, and tells its
// delegate once it is gone.
//
// In export mode (initWithURLInMode) the picker offers places to put one file: the pictures folder
// and the folders in it, or any folder named by its path (the console's "pick DIR"). Picking one
// copies the file into it, under its own name or, when that is taken, "NAME 2.EXT", "NAME 3.EXT"…:
// nothing there is ever replaced. The delegate gets the copy's URL. A folder that is not there or
// cannot be written into, or a copy that fails, leaves the picker open with the reason.

#include <memory>
#include <optional>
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
    // initWithURL:inMode:, for ExportToService: the file to copy out.
    static std::shared_ptr<UIDocumentPickerViewController> initWithURLInMode(const NSURL& url, UIDocumentPickerMode mode);

    const std::vector<std::string>& documentTypes() const { return types_; }
    // The file an export-mode picker copies out.
    const std::optional<NSURL>& URL() const { return url_; }
    UIDocumentPickerMode documentPickerMode() const { return mode_; }
    std::shared_ptr<UIDocumentPickerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UIDocumentPickerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Where imported copies go: <tmp>/Inbox.
    static std::filesystem::path importFolder();

    UIDocumentPickerViewController(std::vector<std::string> types, UIDocumentPickerMode mode, std::optional<NSURL> url = std::nullopt,
                                   std::string title = "Documents");

    std::vector<std::filesystem::path> availableFiles() const override;
    std::string displayNameForFile(const std::filesystem::path& file) const override;

protected:
    bool didPickFile(const std::filesystem::path& file, std::string* error) override;
    void didCancel() override;
    std::optional<std::filesystem::path> resolve(const std::string& nameOrPath, std::string* error) const override;

private:
    std::vector<std::string> types_;
    UIDocumentPickerMode mode_;
    std::optional<NSURL> url_;
    std::weak_ptr<UIDocumentPickerDelegate> delegate_;
};
