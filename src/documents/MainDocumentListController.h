#pragma once
// The working document list. For now only what start-up needs: a titled screen that is handed the
// image files other applications open.

#include <vector>

#include "Foundation/NSURL.h"
#include "UIKit/UIViewController.h"

class MainDocumentListController : public UIViewController {
public:
    MainDocumentListController();

    // An image file handed to the app, to be scanned.
    virtual void openImageURL(const NSURL& url);
    const std::vector<NSURL>& openedImageURLs() const { return openedImageURLs_; }

    void viewDidLoad() override;

private:
    std::vector<NSURL> openedImageURLs_;
};
