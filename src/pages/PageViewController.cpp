/*
 * Runs the shared page-viewer behaviour. The toolbar comes lazily from the subclass's factory, and
 * its buttons reach the controller through weak references. A turn shows an overlay, waits for the
 * page's own picture, and then runs two jobs in one dispatch group: the bitmap and the subclass's
 * images turn on a global queue while the image view zooms out and animates a quarter turn. When
 * both are done, the main queue swaps in the turned picture and hides the overlay. Export presents
 * the start sheet as a form sheet, closes it on a choice, and then starts the workflow anchored at
 * the export button.
 */
#include "pages/PageViewController.h"

#include <algorithm>
#include <numbers>

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "imaging/UIImage+WBImage.h"
#include "ui/UIViewController+HUD.h"

std::shared_ptr<PageViewToolbarController> PageViewController::toolbarController() {
    // Made on first use and kept, so viewDidLoad, the export anchor and every other caller get the
    // same toolbar.
    if (!toolbarController_) toolbarController_ = toolbarControllerClass()();
    return toolbarController_;
}

PageViewController::ToolbarControllerClass PageViewController::toolbarControllerClass() const {
    return &makeToolbar<PageViewToolbarController>;
}

std::shared_ptr<TQImageContentScrollView> PageViewController::currentImageContentView() const {
    // Null when nothing is on show or the current content view is not an image scroll view; the
    // display accessors below then do nothing or return null.
    return std::dynamic_pointer_cast<TQImageContentScrollView>(currentContentView());
}

UIImagePtr PageViewController::displayImage() const {
    auto page = currentImageContentView();
    return page ? page->imageView()->image() : nullptr;
}

void PageViewController::setDisplayImage(const UIImagePtr& image) {
    auto page = currentImageContentView();
    if (!page) return;
    // The turn's temporary transform gives way to the zoom that fits the new image.
    page->imageView()->setTransform(CGAffineTransformIdentity);
    page->imageView()->setImage(image);
}

UIImagePtr PageViewController::displayImageForImage(const UIImagePtr& image) {
    const CGSize screen = UIScreen::mainScreen().bounds().size;
    // The longer side is used so the picture still fits after a turn; on a 375 by 812 point screen
    // at scale 3, the limit is 812 at scale 3.
    return UIImageWBImage::scaleWithMaxSizeQualityScale(image, std::max(screen.width, screen.height),
                                                        CGInterpolationQuality::Medium, UIScreen::mainScreen().scale());
}

void PageViewController::viewDidLoad() {
    TQGalleryViewController::viewDidLoad();
    // The controller is its own gallery delegate, so the count and content-view hooks, overridden
    // by subclasses, supply the pages.
    setGalleryDelegate(std::dynamic_pointer_cast<TQGalleryViewControllerDelegate>(shared_from_this()));
    view()->setBackgroundColor(UIColor::blackColor());
    auto toolbar = toolbarController();
    toolbar->setParentView(view());
    // The handlers hold the controller weakly so the toolbar's buttons don't keep it alive; a tap
    // after release does nothing.
    std::weak_ptr<UIResponder> weakSelf = shared_from_this();
    auto wire = [weakSelf](const std::shared_ptr<UIButton>& button, void (PageViewController::*action)()) {
        button->addTargetActionForControlEvents(
            [weakSelf, action](UIControl&) {
                if (auto self = std::static_pointer_cast<PageViewController>(weakSelf.lock())) ((*self).*action)();
            },
            UIControlEventTouchUpInside);
    };
    wire(toolbar->rotateLeftButton(), &PageViewController::rotateLeft);
    wire(toolbar->rotateRightButton(), &PageViewController::rotateRight);
    wire(toolbar->exportButton(), &PageViewController::showExportPanel);
    toolbar->setTitle(NSLocalizedString("Image"));
}

void PageViewController::viewDidAppear(bool animated) {
    TQGalleryViewController::viewDidAppear(animated);
    FVLogInfo("{} did appear", className());
}

UIEdgeInsets PageViewController::galleryViewControllerInsets(TQGalleryViewController&) {
    // Keeps every page clear of the black top and bottom bars.
    return UIEdgeInsetsMake(PageViewToolbarController::kTopBarHeight, 0, PageViewToolbarController::kBottomBarHeight, 0);
}

void PageViewController::rotate(UIImageOrientation orientation) {
    // The overlay goes up first and is hidden on each path: straight away when there is no page,
    // otherwise in the group's notify.
    UIViewControllerHUD::showHudWithText(*this, NSLocalizedString("Rotating"));
    auto page = currentImageContentView();
    if (!page) {
        UIViewControllerHUD::hideHud(*this);
        return;
    }
    // Until its picture has loaded, the page shows a stand-in (the thumbnail it zoomed from): turned,
    // that would take the picture's place. The turn waits for the picture, under the overlay.
    auto self = std::static_pointer_cast<PageViewController>(shared_from_this());
    page->imageView()->performWhenLoaded([self, page, orientation] { self->turnLoadedPage(page, orientation); });
}

void PageViewController::turnLoadedPage(const std::shared_ptr<TQImageContentScrollView>& page, UIImageOrientation orientation) {
    // The turned picture travels through a shared slot because the block that writes it and the
    // block that reads it both outlive this call; the notify runs only after both the background
    // block and the animation have left the group.
    auto group = dispatch_group_create();
    auto turned = std::make_shared<UIImagePtr>();
    auto self = std::static_pointer_cast<PageViewController>(shared_from_this());
    dispatch_group_async(group, dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_HIGH),
                         [self, turned, display = page->imageView()->image(), orientation] {
                             *turned = UIImageWBImage::rotate(display, orientation);
                             // The subclass's own images turn in the same background block, so
                             // they are done before the turned picture is shown.
                             self->rotateBackground(orientation);
                         });
    turnImageView(page, orientation, group);
    dispatch_group_notify(group, dispatch_get_main_queue(), [self, turned] {
        self->setDisplayImage(*turned);
        UIViewControllerHUD::hideHud(*self);
    });
}

void PageViewController::turnImageView(const std::shared_ptr<TQImageContentScrollView>& page, UIImageOrientation orientation,
                                       const dispatch_group_t& group) {
    auto imageView = page->imageView();
    const UIEdgeInsets insets = page->contentInset();
    const CGFloat W = page->bounds().size.width - insets.left - insets.right;
    const CGFloat H = page->bounds().size.height - insets.top - insets.bottom;
    const CGFloat w = imageView->bounds().size.width, h = imageView->bounds().size.height;
    // Fits the image turned by a quarter turn between the bars.
    const CGFloat s = (h / w < W / H) ? H / w : W / h;
    // Left turns by minus a quarter turn; every other orientation turns by plus a quarter turn.
    const CGFloat angle = orientation == UIImageOrientation::Left ? -std::numbers::pi / 2 : std::numbers::pi / 2;
    const CGAffineTransform target = CGAffineTransformScale(CGAffineTransformMakeRotation(angle), s, s);

    // The group is entered before the animation starts and left in its completion whether it
    // finished or not, so the notify cannot run ahead of the animation or wait forever.
    dispatch_group_enter(group);
    auto turn = [imageView, target, group] {
        UIView::animateWithDurationAnimationsCompletion(
            kTurnDuration, [imageView, target] { imageView->setTransform(target); },
            [group](bool) { dispatch_group_leave(group); });
    };
    // A zoomed-in page is first brought back to its minimum zoom, and the turn runs in that
    // zoom-out's completion.
    if (page->zoomScale() == page->minimumZoomScale()) {
        turn();
        return;
    }
    UIView::animateWithDurationAnimationsCompletion(
        kZoomOutDuration, [page] { page->setZoomScale(page->minimumZoomScale()); }, [turn](bool) { turn(); });
}

void PageViewController::showExportPanel() {
    // The container comes from the subclass; the base class gives null.
    auto sheet = StartExportViewController::initWithExportContainer(exportContainer());
    sheet->setDelegate(std::dynamic_pointer_cast<StartExportViewControllerDelegate>(shared_from_this()));
    auto navigation = UINavigationController::initWithRootViewController(sheet);
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    presentViewControllerAnimatedCompletion(navigation, true);
}

void PageViewController::startExportViewControllerDidSelectPluginNameExportContainer(
    StartExportViewController&, const std::string&, const std::shared_ptr<ExportContainer>& container) {
    auto self = std::static_pointer_cast<PageViewController>(shared_from_this());
    // The sheet is closed first, and the workflow starts only once it is gone, with this
    // controller as both presenter and delegate.
    dismissViewControllerAnimatedCompletion(true, [self, container] {
        UIViewControllerExport::startExportWorkflowWithExportContainerDelegate(self, container, self);
    });
}

void PageViewController::startExportViewControllerDismissed(StartExportViewController&) {
    dismissViewControllerAnimatedCompletion(true);
}

// The workflow's popover is anchored at the toolbar's export button, because the bar-button-item
// hook returns null.
UIViewPtr PageViewController::presentFromViewForExportWorkflow(ExportWorkflow*) { return toolbarController()->exportButton(); }
