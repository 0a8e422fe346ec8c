#pragma once
// The working document list. For now only what start-up needs: a titled screen with the scan button
// that is handed the image files other applications open; every picture goes through the image
// intake and the page that comes back is kept here.

#include <cstdint>
#include <memory>
#include <vector>

#include "Foundation/NSURL.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIViewController.h"
#include "intake/PickImageIntent.h"
#include "intake/ScanButton.h"

// A page the image intake gave back.
struct ScannedPage {
    UIImagePtr image;
    int32_t postProcessingType = 0;
};

class MainDocumentListController : public UIViewController, public ImagePickerControllerDelegate, public ScanButtonDelegate {
public:
    MainDocumentListController();
    ~MainDocumentListController() override;

    // The sources of the image intake, each through a new intent owned by the list.
    void openCamera();
    void openLibrary();
    void openCloud();
    // An image file handed to the app, to be scanned.
    virtual void openImageURL(const NSURL& url);
    const std::vector<NSURL>& openedImageURLs() const { return openedImageURLs_; }
    // The pages picked so far, oldest first.
    const std::vector<ScannedPage>& scannedPages() const { return scannedPages_; }
    std::shared_ptr<ScanButton> scanButton() const { return scanButton_; }

    void viewDidLoad() override;

    void scanButtonDidTapCameraButton(ScanButton&) override { openCamera(); }
    void scanButtonDidTapLibraryButton(ScanButton&) override { openLibrary(); }
    void scanButtonDidTapCloudButton(ScanButton&) override { openCloud(); }

    std::shared_ptr<UIViewController> imagePickerIntentViewControllerForPresenting(PickImageIntent& intent) override;
    UIViewPtr imagePickerIntentViewForPopover() override { return scanButton_; }
    CGRect imagePickerIntentRectForPopover() override;
    void imagePickerIntentDidPickImagePostProcessingType(PickImageIntent& intent, const UIImagePtr& image,
                                                         int32_t postProcessingType) override;
    void imagePickerIntentDidCancel(PickImageIntent& intent) override;

private:
    std::shared_ptr<PickImageIntent> makeIntent();

    std::vector<NSURL> openedImageURLs_;
    std::vector<ScannedPage> scannedPages_;
    std::shared_ptr<ScanButton> scanButton_;
};
