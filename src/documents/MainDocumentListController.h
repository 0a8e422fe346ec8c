#pragma once
// The working document list. For now only what start-up needs: a titled screen that is handed the
// image files other applications open, and shows each on the review screen.

#include <cstdint>
#include <memory>
#include <vector>

#include "Foundation/NSURL.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIViewController.h"

class ReviewRecorder;

// A page the review screen gave back.
struct ScannedPage {
    UIImagePtr image;
    int32_t postProcessingType = 0;
};

class MainDocumentListController : public UIViewController {
public:
    MainDocumentListController();
    ~MainDocumentListController() override;

    // An image file handed to the app, to be scanned.
    virtual void openImageURL(const NSURL& url);
    const std::vector<NSURL>& openedImageURLs() const { return openedImageURLs_; }
    // The pages reviewed so far, oldest first.
    const std::vector<ScannedPage>& scannedPages() const;

    void viewDidLoad() override;

private:
    void reviewImage(const UIImagePtr& image);

    std::vector<NSURL> openedImageURLs_;
    std::shared_ptr<ReviewRecorder> reviewRecorder_;
};
