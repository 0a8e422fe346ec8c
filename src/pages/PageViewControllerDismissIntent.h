#pragma once
// The transitions between the document screen and a page viewer. The presentation intent builds
// the zoom between a page's row and the viewer; the dismiss intent opens the document page viewer
// from the document screen, and closes any page viewer back onto the document screen that shows
// a given page, opening that screen when another one is in front. Where there is no row to zoom
// to (the page is gone, or no screen shows it) the viewer simply goes.

#include <memory>
#include <optional>

#include "CoreData/NSManagedObjectID.h"
#include "store/DocumentPage.h"
#include "ui/FVIntent.h"
#include "ui/TQZoomingAnimator.h"

class PageViewController;

class PageViewControllerPresentationIntent : public FVIntent {
public:
    // Scrolls the screen to the page's row and notes it for the screen's next appearance; null
    // when the row is not on screen.
    static std::shared_ptr<TQZoomingAnimator> animatorForPagePageViewControllerDocumentViewController(
        const std::shared_ptr<DocumentPage>& page, const std::shared_ptr<PageViewController>& viewer,
        const std::shared_ptr<UIViewController>& documentViewController);
};

class PageViewControllerDismissIntent : public PageViewControllerPresentationIntent {
public:
    // The viewer owns the intent; the document screen makes one with neither when it only opens.
    static std::shared_ptr<PageViewControllerDismissIntent> initWithPageViewControllerInFavorOfPageWithID(
        const std::shared_ptr<PageViewController>& viewer, std::optional<NSManagedObjectID> pageID);

    std::shared_ptr<PageViewController> pageViewController() const { return pageViewController_.lock(); }
    const std::optional<NSManagedObjectID>& pageID() const { return pageID_; }

    // Presents the document page viewer on the page at the index of the screen's document.
    void showPageWithIndexFromDocumentViewController(long index, const std::shared_ptr<UIViewController>& documentViewController);
    void dismiss();

private:
    std::shared_ptr<DocumentPage> page() const;
    std::shared_ptr<UIViewController> targetScreenForPage(const std::shared_ptr<DocumentPage>& page, bool& opened) const;

    std::weak_ptr<PageViewController> pageViewController_;
    std::optional<NSManagedObjectID> pageID_;
};
