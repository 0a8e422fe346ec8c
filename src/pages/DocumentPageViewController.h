#pragma once
// The page viewer over the stored pages of one document: the user pages through them, turns the
// page on show (the turn is stored), exports it, moves it to another document, and goes back to the
// document screen.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "CoreData/NSManagedObjectID.h"
#include "pages/PageViewController.h"
#include "store/Document.h"
#include "store/DocumentPage.h"

class DocumentPageViewController : public PageViewController {
public:
    const std::shared_ptr<Document>& document() const { return document_; }
    // Takes a snapshot of the document's pages in order, and reloads the gallery.
    void setDocument(std::shared_ptr<Document> document);
    const std::vector<std::shared_ptr<DocumentPage>>& pages() const { return pages_; }
    std::shared_ptr<DocumentPage> pageAtIndex(long index) const;
    std::shared_ptr<DocumentPage> currentPage() const { return pageAtIndex(currentPageIndex()); }
    // The full picture of the page on show.
    UIImagePtr image() const;

    void updateTitle();
    void back();
    void saveImage(const UIViewPtr& sender);
    // Runs off the main thread, through a context of its own.
    UIImagePtr generateDisplayImageForIndex(long index) const;

    ToolbarControllerClass toolbarControllerClass() const override { return &makeToolbar<DocumentPageViewToolbarController>; }
    std::shared_ptr<ExportContainer> exportContainer() override;
    void rotate(UIImageOrientation orientation) override;
    void rotateBackground(UIImageOrientation orientation) override;

    void viewDidLoad() override;
    long galleryViewControllerNumberOfContentViews(TQGalleryViewController&) override { return static_cast<long>(pages_.size()); }
    UIViewPtr galleryViewControllerContentViewForIndex(TQGalleryViewController& gallery, long index) override;
    void galleryViewControllerDidScrollToPageAtIndex(TQGalleryViewController&, long) override { updateTitle(); }

private:
    // What the background work needs of a page, taken on the main thread.
    struct PageIDs {
        NSManagedObjectID page;
        std::optional<NSManagedObjectID> image;
    };
    std::shared_ptr<DocumentPageViewController> self();
    std::optional<PageIDs> idsAtIndex(long index) const;

    std::shared_ptr<Document> document_;
    std::vector<std::shared_ptr<DocumentPage>> pages_;
    std::vector<PageIDs> pageIDs_;
    mutable std::mutex turningMutex_;
    std::optional<PageIDs> turningPage_;
};
