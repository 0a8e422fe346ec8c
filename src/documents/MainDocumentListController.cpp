#include "documents/MainDocumentListController.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UILabel.h"

MainDocumentListController::MainDocumentListController() { setTitle(NSLocalizedString("Documents")); }

void MainDocumentListController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    auto message = std::make_shared<UILabel>(CGRectMake(20, 200, view()->bounds().size.width - 40, 44));
    message->setText(NSLocalizedString("No documents."));
    view()->addSubview(message);
}

void MainDocumentListController::openImageURL(const NSURL& url) {
    // The review screen that takes the image comes with the capture screens; until then the file
    // waits in the inbox.
    FVLogInfo("Image to scan: {}", url.absoluteString());
    openedImageURLs_.push_back(url);
}
