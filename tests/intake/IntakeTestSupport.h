#pragma once
// A screen that hosts the image intake as the lists do, and the pictures the pickers offer.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIWindow.h"
#include "intake/PickImageIntent.h"
#include "intake/ScanButton.h"
#include "support/DataRoot.h"

namespace folivo::test {

// Owner and delegate of its intents; it ends an intent on a result or a camera cancel, as the
// main list does, and opens the sources from its scan button.
class IntakeHost : public UIViewController, public ImagePickerControllerDelegate, public ScanButtonDelegate {
public:
    struct Pick {
        UIImagePtr image;
        int32_t type;
    };

    std::shared_ptr<PickImageIntent> makeIntent();

    std::shared_ptr<UIViewController> imagePickerIntentViewControllerForPresenting(PickImageIntent&) override;
    std::shared_ptr<UIBarButtonItem> imagePickerIntentBarButtonItemForPopover() override { return barButtonItem; }
    UIViewPtr imagePickerIntentViewForPopover() override { return popoverView; }
    CGRect imagePickerIntentRectForPopover() override { return popoverRect; }
    void imagePickerIntentDidPickImagePostProcessingType(PickImageIntent& intent, const UIImagePtr& image, int32_t type) override;
    void imagePickerIntentDidCancel(PickImageIntent& intent) override;

    void scanButtonDidTapCameraButton(ScanButton&) override { makeIntent()->openCamera(); }
    void scanButtonDidTapLibraryButton(ScanButton&) override { makeIntent()->openLibrary(); }
    void scanButtonDidTapCloudButton(ScanButton&) override { makeIntent()->openCloud(); }

    std::shared_ptr<UIBarButtonItem> barButtonItem;
    UIViewPtr popoverView;
    CGRect popoverRect = CGRectZero;
    std::vector<Pick> picks;
    int cancels = 0;
};

// A data root, the virtual clock, a key window showing an IntakeHost and a pictures folder.
class IntakeTest : public DataRootTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes a JPEG of two colour halves (left red, right blue as stored), with the EXIF
    // orientation flag when one is given, into the pictures folder.
    std::filesystem::path writeHalvesJPEG(const std::string& name, int width, int height, int exifOrientation = 0);
    std::filesystem::path picturesFolder() const { return dataRoot() / "Pictures"; }
    void waitForBackgroundWork();
    // Background work and the virtual clock in turns, until reading a picture and the screens'
    // transitions that follow have all run.
    void settle();

    std::shared_ptr<IntakeHost> host;
    std::shared_ptr<UIWindow> window;
};

}  // namespace folivo::test
