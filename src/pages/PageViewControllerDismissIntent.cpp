/*
 * Builds the zoom between a document screen's page row and a page viewer, opens the document page
 * viewer at a page index, and closes a viewer. Closing locks the viewer and looks its stored page
 * ID up in the main context. It then picks the screen the viewer came from if that screen shows
 * the page's document, and otherwise opens one. It builds the animator from that screen's row,
 * dismisses, and afterwards clears the row the screen had noted. Each step that finds nothing
 * leaves the animator null, so the viewer closes without a zoom.
 */
#include "pages/PageViewControllerDismissIntent.h"

#include <algorithm>

#include "Logging/Logging.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UILayoutContainerView.h"
#include "pages/DocumentPageViewController.h"
#include "pages/DocumentPagesScreen.h"
#include "store/DocumentManager.h"
#include "ui/UIViewController+FV.h"

namespace {

// The page's index among its document's sorted pages: the third in sort order gives 2. Null when
// the page has no document or is not among them.
std::optional<long> dismissIntentPositionOfPage(const std::shared_ptr<DocumentPage>& page) {
    auto document = page->document();
    if (!document) return std::nullopt;
    const auto pages = document->sortedPages();
    auto found = std::find(pages.begin(), pages.end(), page);
    if (found == pages.end()) return std::nullopt;
    return static_cast<long>(found - pages.begin());
}

// A tablet draws the newly shown detail half a point off until its container moves; the nudge
// settles it.
void dismissIntentNudgeLayoutContainer(const UIViewPtr& view) {
    // Walks up from the view's superview and moves only the first layout container found right by
    // half a point; a null view or no container changes nothing.
    for (auto v = view ? view->superview() : nullptr; v; v = v->superview()) {
        if (!std::dynamic_pointer_cast<UILayoutContainerView>(v)) continue;
        const CGPoint centre = v->center();
        v->setCenter(CGPointMake(centre.x + 0.5, centre.y));
        return;
    }
}

}  // namespace

std::shared_ptr<TQZoomingAnimator> PageViewControllerPresentationIntent::animatorForPagePageViewControllerDocumentViewController(
    const std::shared_ptr<DocumentPage>& page, const std::shared_ptr<PageViewController>&,
    const std::shared_ptr<UIViewController>& documentViewController) {
    // Only a document pages screen has rows to zoom from, so anything else, or no page, gives no
    // animator.
    auto screen = std::dynamic_pointer_cast<DocumentPagesScreen>(documentViewController);
    if (!page || !screen) return nullptr;
    screen->scrollToCellForPage(page);
    // The row, in section 0, is noted so the screen's next appearance scrolls to it.
    if (auto position = dismissIntentPositionOfPage(page))
        screen->setIndexPathOfCellToScrollTo(NSIndexPath::indexPathForRowInSection(*position, 0));
    auto cell = screen->cellForPage(page);
    auto thumbnailCell = std::dynamic_pointer_cast<DocumentPageThumbnailCell>(cell);
    // Only a thumbnail cell that exists after the scroll gives the zoom its frame; otherwise there
    // is none.
    if (!thumbnailCell) return nullptr;
    auto animator = std::make_shared<TQZoomingAnimator>();
    animator->setImageToZoom(page->thumbnail());
    animator->setPresentingView(cell);
    animator->setPresentingFrame(thumbnailCell->thumbnailFrame());
    return animator;
}

std::shared_ptr<PageViewControllerDismissIntent> PageViewControllerDismissIntent::initWithPageViewControllerInFavorOfPageWithID(
    const std::shared_ptr<PageViewController>& viewer, std::optional<NSManagedObjectID> pageID) {
    // The intent keeps the viewer weakly, so later calls find nothing once the viewer is gone.
    auto intent = FVIntent::makeWithOwner<PageViewControllerDismissIntent>(viewer);
    intent->pageViewController_ = viewer;
    intent->pageID_ = std::move(pageID);
    return intent;
}

void PageViewControllerDismissIntent::showPageWithIndexFromDocumentViewController(
    long index, const std::shared_ptr<UIViewController>& documentViewController) {
    auto screen = std::dynamic_pointer_cast<DocumentPagesScreen>(documentViewController);
    auto document = screen ? screen->document() : nullptr;
    if (!document) return;
    const auto pages = document->sortedPages();
    // The index counts in sortedPages order, the same order the animator's row uses; an index out
    // of range presents nothing.
    if (index < 0 || index >= static_cast<long>(pages.size())) return;
    auto viewer = TQGalleryViewController::createAs<DocumentPageViewController>();
    viewer->setDocument(document);
    viewer->setCurrentPageIndex(index);
    // Closing this viewer returns to the document screen, which the dismiss path prefers as its
    // target.
    viewer->setDismissToViewController(documentViewController);
    viewer->setModalPresentationStyle(UIModalPresentationStyle::Custom);
    viewer->setModalPresentationCapturesStatusBarAppearance(true);
    viewer->setAnimatedTransitioning(
        animatorForPagePageViewControllerDocumentViewController(pages[static_cast<size_t>(index)], viewer, documentViewController));
    // The reveal controller presents when there is one; otherwise the document screen does.
    auto presenter = UIViewControllerFV::revealController();
    if (!presenter) presenter = documentViewController;
    presenter->presentViewControllerAnimatedCompletion(viewer, true);
}

std::shared_ptr<DocumentPage> PageViewControllerDismissIntent::page() const {
    // A missing ID, a deleted page or a page without a document all count as gone, so the viewer
    // closes without a zoom.
    if (!pageID_) return nullptr;
    auto context = DocumentManager::sharedManager().managedObjectContext();
    auto page = std::dynamic_pointer_cast<DocumentPage>(context->existingObjectWithIDError(*pageID_));
    if (!page || page->isDeleted() || !page->document()) return nullptr;
    return page;
}

std::shared_ptr<UIViewController> PageViewControllerDismissIntent::targetScreenForPage(const std::shared_ptr<DocumentPage>& page,
                                                                                       bool& opened) const {
    // opened tells the caller whether a new screen was loaded: the screen the viewer came from is
    // reused only while it shows the page's document.
    opened = false;
    auto viewer = pageViewController();
    auto shown = viewer ? viewer->dismissToViewController() : nullptr;
    auto screen = std::dynamic_pointer_cast<DocumentPagesScreen>(shown);
    if (screen && screen->document() == page->document()) return shown;
    auto loaded = DocumentPagesScreen::loadDocumentAndScrollToPage(page);
    if (!loaded) return nullptr;
    opened = true;
    // Layout is forced so the new screen's cells exist before the animator looks for the page's
    // row.
    if (auto reveal = UIViewControllerFV::revealController()) reveal->view()->layoutIfNeeded();
    if (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad) dismissIntentNudgeLayoutContainer(loaded->view());
    return loaded;
}

void PageViewControllerDismissIntent::dismiss() {
    auto viewer = pageViewController();
    if (!viewer) return;
    std::shared_ptr<TQZoomingAnimator> animator;
    std::shared_ptr<UIViewController> target;
    if (auto shownPage = page()) {
        bool opened = false;
        target = targetScreenForPage(shownPage, opened);
        if (auto screen = std::dynamic_pointer_cast<DocumentPagesScreen>(target); screen && !opened)
            screen->restoreScrollPositionBeforeOpeningPageView();
        animator = animatorForPagePageViewControllerDocumentViewController(shownPage, viewer, target);
    }
    // Without a row to land on, the viewer goes without the zoom (never with the opening's animator,
    // whose row may be gone).
    if (!animator) FVLogInfo("Closing {} without a page to zoom onto", viewer->className());
    // A null animator is set as well, replacing whatever the viewer opened with.
    viewer->setAnimatedTransitioning(animator);
    // The zoom has brought the row into view already; a later appearance of the screen (a form
    // closing over it, say) must not jump back to it.
    std::weak_ptr<UIViewController> weakTarget = target;
    // The completion holds the screen weakly, so closing does not keep it alive.
    viewer->dismissViewControllerAnimatedCompletion(true, [weakTarget] {
        if (auto screen = std::dynamic_pointer_cast<DocumentPagesScreen>(weakTarget.lock())) screen->setIndexPathOfCellToScrollTo(std::nullopt);
    });
}
