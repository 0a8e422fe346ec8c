#pragma once
// The photo picker. On Linux its photo library is the pictures folder (see UIFileChooserController):
// picking a JPEG, PNG or TIFF file hands the delegate the decoded picture as stored, with the
// orientation flag of its file, as the platform hands over a library photo. The file is read and
// decoded off the main thread, and the delegate told on the main queue once it is; a file that
// turns out damaged past its header comes without an original image.

#include <any>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "UIKit/UIFileChooserController.h"
#include "UIKit/UIImage.h"

class UIImagePickerController;

// The platform's numbers.
enum class UIImagePickerControllerSourceType : int { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// Keys of the media info.
inline constexpr std::string_view UIImagePickerControllerMediaType = "UIImagePickerControllerMediaType";
inline constexpr std::string_view UIImagePickerControllerOriginalImage = "UIImagePickerControllerOriginalImage";
inline constexpr std::string_view UIImagePickerControllerReferenceURL = "UIImagePickerControllerReferenceURL";

// MediaType: std::string ("public.image"); OriginalImage: UIImagePtr; ReferenceURL: NSURL.
using UIImagePickerMediaInfo = std::map<std::string, std::any, std::less<>>;
// "{key = value; …}" for the log.
std::string UIImagePickerMediaInfoDescription(const UIImagePickerMediaInfo& info);

class UIImagePickerControllerDelegate {
public:
    virtual ~UIImagePickerControllerDelegate() = default;
    // The delegate closes the picker.
    virtual void imagePickerControllerDidFinishPickingMediaWithInfo(UIImagePickerController&, const UIImagePickerMediaInfo&) {}
    // A delegate that does not answer this leaves the picker to close itself, as the platform does.
    virtual void imagePickerControllerDidCancel(UIImagePickerController& picker);
};

class UIImagePickerController : public UIFileChooserController {
public:
    static std::shared_ptr<UIImagePickerController> create();

    // The library sources while the pictures folder is there; never the camera (the app's camera
    // screen has its own).
    static bool isSourceTypeAvailable(UIImagePickerControllerSourceType sourceType);

    UIImagePickerControllerSourceType sourceType() const { return sourceType_; }
    void setSourceType(UIImagePickerControllerSourceType sourceType) { sourceType_ = sourceType; }
    std::shared_ptr<UIImagePickerControllerDelegate> imagePickerDelegate() const { return delegate_.lock(); }
    // Also the navigation delegate when the object is one, as on the platform.
    void setDelegate(const std::shared_ptr<UIImagePickerControllerDelegate>& delegate);

    UIImagePickerController();

protected:
    bool didPickFile(const std::filesystem::path& file, std::string* error) override;
    void didCancel() override;

private:
    void deliverPick(const std::filesystem::path& file, const UIImagePtr& image);

    UIImagePickerControllerSourceType sourceType_ = UIImagePickerControllerSourceType::PhotoLibrary;
    std::weak_ptr<UIImagePickerControllerDelegate> delegate_;
};
