#pragma once
// Stores page pictures in documents: a new page into the current, an existing or a new document,
// or stored pages moved into an existing or a new document. It asks where to with an action sheet,
// lets the user pick the target in the document chooser, stores through a private context, and
// reports the stored pages to its caller, or tells the user when storing failed.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSManagedObjectContext.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIViewController.h"
#include "store/Document.h"
#include "store/DocumentPage.h"
#include "store/Tag.h"
#include "ui/FVIntent.h"

class PageViewSaveIntentController : public FVIntent {
public:
    // The object IDs of the stored pages, in order (objects of the private context never leave its queue).
    using PageSavedBlock = std::function<void(const std::vector<NSManagedObjectID>& pageIDs)>;
    using CompleteBlock = std::function<void()>;

    // More pages than this in the target after a save of one page draws a warning.
    static constexpr size_t kLotsOfPages = 30;
    static constexpr double kWarningDelay = 5.0;

    // What a run stored, gathered on the storing context's queue for the main thread.
    struct SavedPages {
        std::vector<NSManagedObjectID> pageIDs;
        std::string documentName;
        size_t documentPageCount = 0;
        // Set when something was not stored; what was stored before stays stored.
        bool failed = false;

        static SavedPages failure() {
            SavedPages saved;
            saved.failed = true;
            return saved;
        }
    };

    // The intent lives as long as the controller keeps it.
    static std::shared_ptr<PageViewSaveIntentController> initWithViewController(const std::shared_ptr<UIViewController>& controller);

    std::shared_ptr<UIViewController> viewController() const { return viewController_.lock(); }
    std::shared_ptr<Document> currentDocument() const { return currentDocument_; }
    void setCurrentDocument(std::shared_ptr<Document> document) { currentDocument_ = std::move(document); }
    std::shared_ptr<Document> document() const { return document_; }
    void setDocument(std::shared_ptr<Document> document) { document_ = std::move(document); }
    const std::vector<std::shared_ptr<DocumentPage>>& pages() const { return pages_; }
    void setPages(std::vector<std::shared_ptr<DocumentPage>> pages) { pages_ = std::move(pages); }
    const UIImagePtr& image() const { return image_; }
    void setImage(UIImagePtr image) { image_ = std::move(image); }
    std::shared_ptr<Tag> currentTag() const { return currentTag_; }
    void setCurrentTag(std::shared_ptr<Tag> tag) { currentTag_ = std::move(tag); }
    bool editMode() const { return editMode_; }
    void setEditMode(bool editMode) { editMode_ = editMode; }
    UIViewPtr showFromView() const { return showFromView_; }
    void setShowFromView(UIViewPtr view) { showFromView_ = std::move(view); }
    std::shared_ptr<UIBarButtonItem> showFromBarButtonItem() const { return showFromBarButtonItem_; }
    void setShowFromBarButtonItem(std::shared_ptr<UIBarButtonItem> item) { showFromBarButtonItem_ = std::move(item); }
    void setPageSavedBlock(PageSavedBlock block) { pageSavedBlock_ = std::move(block); }
    void setCompleteBlock(CompleteBlock block) { completeBlock_ = std::move(block); }

    void saveImage();
    bool showExistingDocument();

    // The document chooser's answers.
    void documentChooserDidSelectDocument(UIViewController& chooser, const std::shared_ptr<Document>& document);
    void documentChooserDidCancel(UIViewController& chooser);

    void saveToCurrentDocument();
    void saveToExistingDocument();
    void saveToNewDocument();
    void saveToDocumentWithID(const std::optional<NSManagedObjectID>& documentID);
    void savedPages(const SavedPages& saved);
    void displayLotsOfPagesWarningIfNeeded(const SavedPages& saved);

    // Stores one picture as a new last page of the document (removing the page it replaces, when
    // given) and saves the context; on the context's queue. Null when the save failed, in which
    // case the context's changes are rolled back.
    static std::shared_ptr<DocumentPage> savePageWithImageToExistingDocumentInManagedObjectContext(
        const std::shared_ptr<DocumentPage>& page, const UIImagePtr& image, const std::shared_ptr<Document>& document,
        const std::shared_ptr<NSManagedObjectContext>& context, const std::optional<NSManagedObjectID>& tagID);

private:
    struct StoreJob {
        std::optional<NSManagedObjectID> documentID;
        UIImagePtr image;
        std::vector<NSManagedObjectID> pageIDs;
        std::optional<NSManagedObjectID> tagID;
    };
    static SavedPages storeInContext(const StoreJob& job, const std::shared_ptr<NSManagedObjectContext>& context);
    std::string sheetTitle() const;
    std::shared_ptr<PageViewSaveIntentController> self();

    std::weak_ptr<UIViewController> viewController_;
    std::shared_ptr<Document> currentDocument_;
    std::shared_ptr<Document> document_;
    std::vector<std::shared_ptr<DocumentPage>> pages_;
    UIImagePtr image_;
    std::shared_ptr<Tag> currentTag_;
    bool editMode_ = false;
    UIViewPtr showFromView_;
    std::shared_ptr<UIBarButtonItem> showFromBarButtonItem_;
    PageSavedBlock pageSavedBlock_;
    CompleteBlock completeBlock_;
};
