#pragma once
// The screen between taking (or picking) a photo and the new page: it shows the photo, finds the
// page in it, lets the user move the corners and, on "Use", straightens the page off the main
// thread. The camera screen embeds it after each shot ("Retake"); the image intake presents it
// on its own ("Cancel").

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "UIKit/UIActivityIndicatorView.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIViewController.h"
#include "capture/CameraViewToolbar.h"
#include "capture/ReviewView.h"
#include "scanner/Quadrangle.h"
#include "scanner/UIImage+DurideReva.h"
#include "scanner/WarpOperation.h"

class ReviewViewController;

// Both on the main thread.
class ReviewViewControllerDelegate {
public:
    virtual ~ReviewViewControllerDelegate() = default;
    // The page, straightened (or the whole photo unchanged), with its post-processing type.
    virtual void reviewViewControllerDidFinishWithImagePostProcessingType(ReviewViewController& controller,
                                                                          const UIImagePtr& image,
                                                                          int32_t postProcessingType) = 0;
    virtual void reviewViewControllerDidCancel(ReviewViewController& controller) = 0;
    // A review presented on its own was closed by someone else before the user chose: the photo
    // will not come. Not told after a result or a cancel.
    virtual void reviewViewControllerWasDismissed(ReviewViewController&) {}
};

class ReviewViewController : public UIViewController, public WarpOperationDelegate {
public:
    static std::shared_ptr<ReviewViewController> create() { return std::make_shared<ReviewViewController>(); }

    std::shared_ptr<ReviewViewControllerDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<ReviewViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

    // Finds the page's corners, normalised, off the main thread: the engine's detection unless
    // a test puts in its own (to hold it back or fix its answer). Taken when the image is set.
    using Detector = std::function<Quadrangle(const UIImagePtr&)>;
    void setDetector(Detector detector) { detector_ = std::move(detector); }

    // The full photo, upright, scale 1. Setting it starts the page detection.
    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image);
    // The detected corners, normalised; none until detection ends.
    const std::optional<Quadrangle>& edges() const { return edges_; }
    void setDetectedEdges(const Quadrangle& edges);

    std::shared_ptr<ReviewView> reviewView() const { return reviewView_.lock(); }
    std::shared_ptr<CameraViewToolbar> toolbar() const { return toolbar_.lock(); }
    std::shared_ptr<UIButton> useButton() const { return useButton_.lock(); }
    std::shared_ptr<UIButton> retakeButton() const { return retakeButton_.lock(); }
    std::shared_ptr<UIActivityIndicatorView> activityIndicator() const { return activityIndicator_.lock(); }

    void use();
    void retake();

    // Whether detected corners mean the whole photo: every corner within the photo's outer
    // margins, or exactly the corners the engine answers for this photo when it finds no page.
    static bool isWholePhoto(const Quadrangle& corners, const UIImagePtr& photo);

    void detectEndWithQuadrangle(const Quadrangle& corners);
    void warpImageEdges(const UIImagePtr& image, const Quadrangle& edges);
    void didFinishWarpingWithImagePostProcessingRequired(const UIImagePtr& image, int32_t postProcessingType) override;

    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewDidDisappear(bool animated) override;

    bool prefersStatusBarHidden() const override { return true; }
    bool shouldAutorotate() const override { return true; }
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override;

    bool accessibilityPerformMagicTap() override;
    bool accessibilityPerformEscape() override;

private:
    std::shared_ptr<ReviewViewController> self();
    void startDetection();
    void startDisplayCopy();
    void displayCopyDidFinish(const UIImagePtr& copy);
    void layOutDetectedEdges();
    void setButtonsEnabled(bool enabled);
    bool buttonsTakeTouches();
    // Presented on its own rather than shown inside a presented container.
    bool isPresentedItself();
    void warpDidFail();

    std::weak_ptr<ReviewViewControllerDelegate> delegate_;
    Detector detector_ = UIImageDurideReva::detectQuadrangle;
    UIImagePtr image_;
    std::optional<Quadrangle> edges_;
    // The detection's whole-photo answer, kept beyond the overlay, which is rebuilt on appearing.
    bool detectedWholePhoto_ = false;
    // The delegate has heard the user's choice (a page or a cancel).
    bool answered_ = false;
    std::weak_ptr<ReviewView> reviewView_;
    std::weak_ptr<CameraViewToolbar> toolbar_;
    std::weak_ptr<UIButton> useButton_;
    std::weak_ptr<UIButton> retakeButton_;
    std::weak_ptr<UIActivityIndicatorView> activityIndicator_;
};
