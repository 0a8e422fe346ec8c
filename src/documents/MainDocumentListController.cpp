#include "documents/MainDocumentListController.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UILabel.h"
#include "capture/ReviewViewController.h"
#include "imaging/UIImage+FV.h"
#include "imaging/UIImage+WBImage.h"
#include "pages/NewPageViewController.h"
#include "UIKit/UIApplication.h"

// A reviewed page goes on to the new-page screen once the review screen has closed; a cancel
// closes the review screen. The opened file's inbox copy goes once its scan is saved or dropped.
class ReviewRecorder : public ReviewViewControllerDelegate {
public:
    void reviewViewControllerDidFinishWithImagePostProcessingType(ReviewViewController& controller, const UIImagePtr& image,
                                                                  int32_t postProcessingType) override {
        FVLogInfo("Reviewed page: {} with post-processing type: {}", UIImageFV::imageDescription(image), postProcessingType);
        pages.push_back({image, postProcessingType});
        auto list = this->list;
        auto url = std::exchange(scannedURL, std::nullopt);
        controller.dismissViewControllerAnimatedCompletion(false, [list, url, image, postProcessingType] {
            auto screen = NewPageViewController::loadImagePostProcessingType(image, postProcessingType);
            screen->setDismissToViewController(list.lock());
            screen->setFinishBlock([url](bool) {
                if (url) UIApplication::discardInboxCopy(*url);
            });
        });
    }
    void reviewViewControllerDidCancel(ReviewViewController& controller) override {
        if (auto url = std::exchange(scannedURL, std::nullopt)) UIApplication::discardInboxCopy(*url);
        if (auto presenting = controller.presentingViewController()) presenting->dismissViewControllerAnimatedCompletion(true);
    }

    std::vector<ScannedPage> pages;
    std::weak_ptr<UIViewController> list;
    std::optional<NSURL> scannedURL;
};

MainDocumentListController::MainDocumentListController()
    : reviewRecorder_(std::make_shared<ReviewRecorder>()) {
    setTitle(NSLocalizedString("Documents"));
}

MainDocumentListController::~MainDocumentListController() = default;

const std::vector<ScannedPage>& MainDocumentListController::scannedPages() const { return reviewRecorder_->pages; }

void MainDocumentListController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    auto message = std::make_shared<UILabel>(CGRectMake(20, 200, view()->bounds().size.width - 40, 44));
    message->setText(NSLocalizedString("No documents."));
    view()->addSubview(message);
}

void MainDocumentListController::openImageURL(const NSURL& url) {
    FVLogInfo("Image to scan: {}", url.absoluteString());
    openedImageURLs_.push_back(url);
    reviewRecorder_->list = std::static_pointer_cast<UIViewController>(shared_from_this());
    // A file that does not decode still gets the review screen, which shows nothing and can be
    // cancelled, as a picked file does.
    UIImagePtr image = UIImage::imageWithContentsOfFile(url.filePath());
    if (image) image = UIImageWBImage::rotate(image, image->imageOrientation());
    FVLogInfo("Loaded image: {}", UIImageFV::imageDescription(image));
    reviewImage(image);
}

void MainDocumentListController::reviewImage(const UIImagePtr& image) {
    if (auto shown = presentedViewController()) {
        FVLogWarn("Not reviewing {}: {} is on show", UIImageFV::imageDescription(image), shown->className());
        if (!openedImageURLs_.empty()) UIApplication::discardInboxCopy(openedImageURLs_.back());
        return;
    }
    auto review = ReviewViewController::create();
    if (!openedImageURLs_.empty()) reviewRecorder_->scannedURL = openedImageURLs_.back();
    review->setDelegate(reviewRecorder_);
    review->setImage(image);
    review->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
    review->setModalTransitionStyle(UIModalTransitionStyle::CrossDissolve);
    presentViewControllerAnimatedCompletion(review, true);
}
