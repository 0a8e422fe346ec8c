/*
 * Shows the pages of one document in a gallery and carries out the viewer's commands. setDocument
 * snapshots the pages and their object IDs in order. Only those IDs cross to the private context,
 * where display images are loaded and turns are stored off the main thread. A turn records the
 * page's IDs under a mutex before the base class runs it, and rotateBackground reads them back.
 * Back and a finished save both close the viewer through a dismissal intent that names the page to
 * land on.
 */
#include "pages/DocumentPageViewController.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "imaging/UIImage+WBImage.h"
#include "pages/PageViewControllerDismissIntent.h"
#include "pages/PageViewSaveIntentController.h"
#include "store/DocumentManager.h"
#include "store/DocumentPageImage.h"
#include "store/StringFormat.h"
#include "ui/UIAlertView+Helpers.h"

std::shared_ptr<DocumentPageViewController> DocumentPageViewController::self() {
    return std::static_pointer_cast<DocumentPageViewController>(shared_from_this());
}

void DocumentPageViewController::setDocument(std::shared_ptr<Document> document) {
    document_ = std::move(document);
    // A null document gives an empty gallery.
    pages_ = document_ ? document_->sortedPages() : std::vector<std::shared_ptr<DocumentPage>>{};
    pageIDs_.clear();
    for (const auto& page : pages_) {
        auto image = page->image();
        // IDs are taken here, on the main thread, so background work fetches its own objects
        // instead of using the ones held for the main thread. A page with no image gets no image
        // ID and later shows nothing.
        pageIDs_.push_back({page->objectID(), image ? std::optional<NSManagedObjectID>(image->objectID()) : std::nullopt});
    }
    reloadData();
}

std::shared_ptr<DocumentPage> DocumentPageViewController::pageAtIndex(long index) const {
    // Out-of-range indexes, -1 included, give null rather than failing.
    if (index < 0 || index >= static_cast<long>(pages_.size())) return nullptr;
    return pages_[static_cast<size_t>(index)];
}

std::optional<DocumentPageViewController::PageIDs> DocumentPageViewController::idsAtIndex(long index) const {
    if (index < 0 || index >= static_cast<long>(pageIDs_.size())) return std::nullopt;
    return pageIDs_[static_cast<size_t>(index)];
}

UIImagePtr DocumentPageViewController::image() const {
    auto page = currentPage();
    return page ? page->createLargeImage() : nullptr;
}

// ---------------------------------------------------------------------------------------------
// Screen

void DocumentPageViewController::viewDidLoad() {
    PageViewController::viewDidLoad();
    auto toolbar = toolbarController();
    if (document_) toolbar->backButton()->setTitleForState(document_->name(), UIControlStateNormal);
    // The buttons hold the viewer weakly, so toolbar actions do not keep it alive after it closes.
    std::weak_ptr<DocumentPageViewController> weakSelf = self();
    toolbar->backButton()->addTargetActionForControlEvents(
        [weakSelf](UIControl&) {
            if (auto s = weakSelf.lock()) s->back();
        },
        UIControlEventTouchUpInside);
    toolbar->saveButton()->addTargetActionForControlEvents(
        [weakSelf](UIControl& sender) {
            // The pressed button is passed on so the save intent can show itself from it.
            if (auto s = weakSelf.lock()) s->saveImage(std::static_pointer_cast<UIView>(sender.shared_from_this()));
        },
        UIControlEventTouchUpInside);
    toolbar->enhanceButton()->setHidden(true);
    updateTitle();
}

void DocumentPageViewController::updateTitle() {
    auto page = currentPage();
    if (!page) return;
    // With a document, its current page count is used; otherwise the size of the snapshot.
    const size_t count = document_ ? document_->pages().size() : pages_.size();
    // The page's place in the document, not its stored order: orders are data and may have gaps.
    const std::string title = StringFormat::fill("%d/%ld", {std::to_string(currentPageIndex() + 1), std::to_string(count)});
    // With the fourth page on show in a five-page document, currentPageIndex is 3 and the title
    // reads 4/5.
    setTitle(title);
    // The toolbar is only touched once the view is loaded; viewDidLoad calls updateTitle again to
    // fill it.
    if (isViewLoaded()) toolbarController()->setTitle(title);
}

UIViewPtr DocumentPageViewController::galleryViewControllerContentViewForIndex(TQGalleryViewController&, long index) {
    auto view = TQImageContentScrollView::init();
    std::weak_ptr<DocumentPageViewController> weakSelf = self();
    // The index is captured, not the page, so the loader looks the IDs up when it runs. An index
    // outside the snapshot then gives no image.
    view->imageView()->setImageLoadBlock([weakSelf, index]() -> UIImagePtr {
        auto s = weakSelf.lock();
        return s ? s->generateDisplayImageForIndex(index) : nullptr;
    });
    view->imageView()->load();
    return view;
}

UIImagePtr DocumentPageViewController::generateDisplayImageForIndex(long index) const {
    auto ids = idsAtIndex(index);
    if (!ids || !ids->image) return nullptr;
    auto context = DocumentManager::sharedManager().privateManagedObjectContext();
    UIImagePtr display;
    // performBlockAndWait runs the fetch on the private context's queue and blocks until it is
    // done, so display is set before it is returned. A missing image record or empty data leaves
    // the result null.
    context->performBlockAndWait([&] {
        auto pageImage = DocumentPageImage::instanceWithObjectIDInManagedObjectContext(*ids->image, context);
        if (!pageImage) return;
        const NSData bytes = pageImage->data();
        if (bytes.empty()) return;
        display = displayImageForImage(UIImage::imageWithData(bytes));
    });
    return display;
}

// ---------------------------------------------------------------------------------------------
// Commands

void DocumentPageViewController::rotate(UIImageOrientation orientation) {
    {
        std::lock_guard lock(turningMutex_);
        // The IDs are recorded before the base class turns the page. rotateBackground reads them
        // back under the same mutex, on whatever thread it runs.
        turningPage_ = idsAtIndex(currentPageIndex());
    }
    PageViewController::rotate(orientation);
}

// The turned picture is stored through a context of its own, off the main thread; the document
// screen shows the new thumbnail once the save reaches the main context.
void DocumentPageViewController::rotateBackground(UIImageOrientation orientation) {
    std::optional<PageIDs> ids;
    {
        std::lock_guard lock(turningMutex_);
        ids = turningPage_;
    }
    // No page was on show when the turn began, so there is nothing to store.
    if (!ids) return;
    auto context = DocumentManager::sharedManager().privateManagedObjectContext();
    bool failed = false;
    std::string reason;
    context->performBlockAndWait([&] {
        auto page = DocumentPage::instanceWithObjectIDInManagedObjectContext(ids->page, context);
        auto picture = page ? page->createLargeImage() : nullptr;
        // A page that no longer exists, or has no picture, is left as it is, with no alert.
        if (!picture) return;
        NSError error;
        if (page->replaceImageAndSave(UIImageWBImage::rotate(picture, orientation), &error)) return;
        FVLogError("Unresolved error {}, {}", error.description(), Value(error.userInfo()).description());
        failed = true;
        reason = error.localizedDescription();
    });
    if (!failed) return;
    // This method runs off the main thread, so the alert is raised on the main queue, with the
    // reason copied into the block.
    dispatch_async(dispatch_get_main_queue(), [reason] {
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("The turned page could not be saved"), reason);
    });
}

std::shared_ptr<ExportContainer> DocumentPageViewController::exportContainer() {
    return ExportContainer::initWithExportables({DocumentPageExportable::initWithPage(currentPage())});
}

void DocumentPageViewController::back() {
    auto page = currentPage();
    // With no page on show, the dismissal is asked for with no page to favour.
    auto intent = PageViewControllerDismissIntent::initWithPageViewControllerInFavorOfPageWithID(
        self(), page ? std::optional<NSManagedObjectID>(page->objectID()) : std::nullopt);
    intent->dismiss();
}

void DocumentPageViewController::saveImage(const UIViewPtr& sender) {
    auto page = currentPage();
    if (!page) return;
    auto intent = PageViewSaveIntentController::initWithViewController(self());
    intent->setDocument(document_);
    // The intent gets the whole document, but only the page on show as the pages to save.
    intent->setPages({page});
    intent->setEditMode(false);
    intent->setShowFromView(sender);
    std::weak_ptr<DocumentPageViewController> weakSelf = self();
    intent->setPageSavedBlock([weakSelf](const std::vector<NSManagedObjectID>& pageIDs) {
        auto s = weakSelf.lock();
        // A save that reports no page IDs leaves the viewer open. Otherwise the viewer closes in
        // favour of the first saved page.
        if (!s || pageIDs.empty()) return;
        PageViewControllerDismissIntent::initWithPageViewControllerInFavorOfPageWithID(s, pageIDs.front())->dismiss();
    });
    intent->saveImage();
}
