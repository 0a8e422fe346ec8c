#include "documents/MainDocumentListController.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UILabel.h"
#include "imaging/UIImage+FV.h"
#include "pages/NewPageViewController.h"
#include "UIKit/UIApplication.h"

namespace {

constexpr CGFloat kScanButtonMargin = 15;

}  // namespace

MainDocumentListController::MainDocumentListController() { setTitle(NSLocalizedString("Documents")); }

MainDocumentListController::~MainDocumentListController() = default;

void MainDocumentListController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    auto message = std::make_shared<UILabel>(CGRectMake(20, 200, view()->bounds().size.width - 40, 44));
    message->setText(NSLocalizedString("No documents."));
    view()->addSubview(message);

    scanButton_ = ScanButton::initWithFrame(CGRectMake(0, 0, 112, 56));
    scanButton_->setAutoresizingMask(UIViewAutoresizingFlexibleRightMargin | UIViewAutoresizingFlexibleTopMargin);
    scanButton_->setDelegate(std::static_pointer_cast<MainDocumentListController>(shared_from_this()));
    const CGSize size = scanButton_->frame().size;
    scanButton_->setFrame(CGRectMake(kScanButtonMargin, view()->bounds().size.height - kScanButtonMargin - size.height,
                                     size.width, size.height));
    view()->addSubview(scanButton_);
}

std::shared_ptr<PickImageIntent> MainDocumentListController::makeIntent() {
    auto self = std::static_pointer_cast<MainDocumentListController>(shared_from_this());
    auto intent = FVIntent::makeWithOwner<PickImageIntent>(self);
    intent->setDelegate(self);
    return intent;
}

void MainDocumentListController::openCamera() { makeIntent()->openCamera(); }

void MainDocumentListController::openLibrary() { makeIntent()->openLibrary(); }

void MainDocumentListController::openCloud() { makeIntent()->openCloud(); }

void MainDocumentListController::openImageURL(const NSURL& url) {
    FVLogInfo("Image to scan: {}", url.absoluteString());
    openedImageURLs_.push_back(url);
    makeIntent()->openImageURL(url);
}

std::shared_ptr<UIViewController> MainDocumentListController::imagePickerIntentViewControllerForPresenting(PickImageIntent&) {
    return std::static_pointer_cast<UIViewController>(shared_from_this());
}

CGRect MainDocumentListController::imagePickerIntentRectForPopover() {
    return scanButton_ ? scanButton_->bounds() : CGRectZero;
}

// A picked page goes on to the new-page screen; an opened file's inbox copy goes once its scan is
// saved or dropped there.
void MainDocumentListController::imagePickerIntentDidPickImagePostProcessingType(PickImageIntent& intent, const UIImagePtr& image,
                                                                                 int32_t postProcessingType) {
    auto url = intent.openedImageURL();
    intent.setOwner(nullptr);
    FVLogInfo("Picked page: {} with post-processing type: {}", UIImageFV::imageDescription(image), postProcessingType);
    scannedPages_.push_back({image, postProcessingType});
    auto screen = NewPageViewController::loadImagePostProcessingType(image, postProcessingType);
    screen->setDismissToViewController(std::static_pointer_cast<UIViewController>(shared_from_this()));
    screen->setFinishBlock([url](bool) {
        if (url) UIApplication::discardInboxCopy(*url);
    });
}

void MainDocumentListController::imagePickerIntentDidCancel(PickImageIntent& intent) { intent.setOwner(nullptr); }
