/*
 * Saves a new picture, or moves pages, into a document. With a current document, saveImage stores
 * the picture at once on the main context. Otherwise an action sheet offers an existing document,
 * through a modal chooser, or a new one. Both choices end in saveToDocumentWithID, which copies
 * everything into a StoreJob of IDs and stores it on the private context. The result then returns
 * to the main queue, where savedPages posts banners and calls pageSavedBlock_ and then
 * completeBlock_. completeBlock_ is also called on Cancel and once the chooser is on screen.
 */
#include "pages/PageViewSaveIntentController.h"

#include <cassert>

#include "Analytics/UsageAnalytics.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSException.h"
#include "HUD/ProgressHUD.h"
#include "Logging/Logging.h"
#include "pages/DocumentChoosing.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIWindow.h"
#include "store/DocumentManager.h"
#include "store/DocumentPageImage.h"
#include "store/StringFormat.h"
#include "ui/TQNotification.h"
#include "ui/UIViewController+FV.h"

namespace {

void savePostBanner(long type, const std::string& text) {
    auto banner = std::make_shared<TQNotification>();
    banner->setType(type);
    banner->setText(text);
    // Each banner hides itself after kWarningDelay.
    banner->setHideAfterDelay(PageViewSaveIntentController::kWarningDelay);
    banner->post();
}

}  // namespace

std::shared_ptr<PageViewSaveIntentController> PageViewSaveIntentController::initWithViewController(
    const std::shared_ptr<UIViewController>& controller) {
    auto intent = FVIntent::makeWithOwner<PageViewSaveIntentController>(controller);
    intent->viewController_ = controller;
    return intent;
}

std::shared_ptr<PageViewSaveIntentController> PageViewSaveIntentController::self() {
    return std::static_pointer_cast<PageViewSaveIntentController>(shared_from_this());
}

std::string PageViewSaveIntentController::sheetTitle() const {
    // The sheet and the chooser share this title; editMode_ chooses between the saving and the
    // moving wording.
    return NSLocalizedString(editMode_ ? "Save to\u2026" : "Move to\u2026");
}

bool PageViewSaveIntentController::showExistingDocument() {
    const uint64_t count = DocumentManager::sharedManager().documentCount();
    // An unknown count hides the existing-document choice.
    if (count == NSNotFound) return false;
    // A source document is not a place to save to, so it needs a second document: with one
    // document and a source, the choice is hidden; with two, it shows.
    return count >= ((document_ || currentDocument_) ? 2u : 1u);
}

void PageViewSaveIntentController::saveImage() {
    // A current document skips the sheet and saves at once.
    if (currentDocument_) {
        saveToCurrentDocument();
        return;
    }
    auto sheet = std::make_shared<UIActionSheet>();
    sheet->setTitle(sheetTitle());
    std::weak_ptr<PageViewSaveIntentController> weakSelf = self();
    // Wraps a member function in a handler that holds the intent weakly; a tap after release does
    // nothing.
    auto run = [weakSelf](void (PageViewSaveIntentController::*step)()) {
        return [weakSelf, step] {
            if (auto s = weakSelf.lock()) ((*s).*step)();
        };
    };
    if (showExistingDocument())
        sheet->addButtonWithTitleHandler(NSLocalizedString("Existing Document"), run(&PageViewSaveIntentController::saveToExistingDocument));
    sheet->addButtonWithTitleHandler(NSLocalizedString("New Document"), run(&PageViewSaveIntentController::saveToNewDocument));
    // Cancel saves nothing and only reports completion.
    sheet->setCancelButtonWithTitleHandler(NSLocalizedString("Cancel"), [weakSelf] {
        auto s = weakSelf.lock();
        if (s && s->completeBlock_) s->completeBlock_();
    });
    // The anchor is the bar button item if set, then a view still in a hierarchy, then the
    // controller's view; with none of these the sheet is not shown.
    if (showFromBarButtonItem_) {
        sheet->showFromBarButtonItemAnimated(showFromBarButtonItem_, true);
    } else if (showFromView_ && showFromView_->superview()) {
        sheet->showFromRectInViewAnimated(showFromView_->frame(), showFromView_->superview(), true);
    } else if (auto controller = viewController()) {
        sheet->showInView(controller->view());
    }
}

void PageViewSaveIntentController::saveToCurrentDocument() {
    auto& manager = DocumentManager::sharedManager();
    auto context = manager.managedObjectContext();
    auto document = currentDocument_;
    // No picture is reported as a failure through the usual banner and completion path.
    if (!image_) {
        FVLogError("Not saving a page without a picture into {}", document->name());
        savedPages(SavedPages::failure());
        return;
    }
    // Changes of the document made elsewhere and not saved yet are not this save's to undo.
    const bool documentHadChanges = document->hasChanges();
    const Value updatedAtBefore = document->valueForKey("updatedAt");
    auto page = document->addPageWithImage(image_);
    document->setUpdatedAt(NSDateHelpers::date());
    if (!manager.save()) {
        // Neither the half-made page nor the document's new date may ride along with the context's
        // next save, which would store them as if this one had worked: a retry adds them anew.
        if (auto pageImage = page->image()) context->deleteObject(pageImage);
        context->deleteObject(page);
        // With earlier pending changes, only the date is put back so those changes survive;
        // otherwise refreshing without merge drops all of the document's pending changes.
        if (documentHadChanges) document->setValueForKey(updatedAtBefore, "updatedAt");
        else context->refreshObjectMergeChanges(document, false);
        savedPages(SavedPages::failure());
        return;
    }
    // Only a committed page lets go of its picture's bytes.
    if (auto pageImage = page->image()) context->refreshObjectMergeChanges(pageImage, false);
    context->refreshObjectMergeChanges(page, false);
    savedPages({.pageIDs = {page->objectID()}, .documentName = document->name(), .documentPageCount = document->pages().size()});
    UsageAnalytics::sharedAnalytics().logEvent("SAVE_TO_CURRENT_DOCUMENT");
}

void PageViewSaveIntentController::saveToExistingDocument() {
    auto controller = viewController();
    if (!controller) return;
    std::weak_ptr<PageViewSaveIntentController> weakIntent = self();
    // The source document is left out of the choices; the callbacks hold the intent weakly.
    auto chooser = DocumentChoosing::makeChooser({
        .documentToExclude = document_,
        .title = sheetTitle(),
        .didSelect = [weakIntent](UIViewController& chooser, const std::shared_ptr<Document>& document) {
            if (auto intent = weakIntent.lock()) intent->documentChooserDidSelectDocument(chooser, document);
        },
        .didCancel = [weakIntent](UIViewController& chooser) {
            if (auto intent = weakIntent.lock()) intent->documentChooserDidCancel(chooser);
        },
    });
    if (!chooser) {
        FVLogError("No document chooser to pick the document from");
        return;
    }
    auto navigation = UINavigationController::initWithRootViewController(chooser);
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    std::weak_ptr<PageViewSaveIntentController> weakSelf = self();
    std::weak_ptr<UIViewController> weakController = controller;
    // Whatever the controller presents is closed first, and the chooser is presented from the
    // controller after that; completion is reported once the chooser is up.
    UIViewControllerFV::dismissViewControllerAnimatedAlwaysCompletion(*controller, true, [weakSelf, weakController, navigation] {
        auto presenter = weakController.lock();
        if (!presenter) return;
        presenter->presentViewControllerAnimatedCompletion(navigation, true, [weakSelf] {
            auto s = weakSelf.lock();
            if (s && s->completeBlock_) s->completeBlock_();
        });
    });
}

void PageViewSaveIntentController::documentChooserDidSelectDocument(UIViewController& chooser,
                                                                   const std::shared_ptr<Document>& document) {
    // Only the ID crosses into the completion. The save runs after the chooser has closed, and the
    // strong self keeps the intent until then.
    const auto documentID = document->objectID();
    auto self = this->self();
    chooser.dismissViewControllerAnimatedCompletion(true, [self, documentID] {
        self->saveToDocumentWithID(documentID);
        UsageAnalytics::sharedAnalytics().logEvent("SAVE_TO_EXISTING_DOCUMENT");
    });
}

void PageViewSaveIntentController::documentChooserDidCancel(UIViewController& chooser) {
    // Closing the chooser here reports nothing, because completion was already reported when it
    // appeared.
    if (auto presenting = chooser.presentingViewController()) presenting->dismissViewControllerAnimatedCompletion(true);
}

void PageViewSaveIntentController::saveToNewDocument() {
    // No ID makes storeInContext create a new document.
    saveToDocumentWithID(std::nullopt);
    UsageAnalytics::sharedAnalytics().logEvent("SAVE_TO_NEW_DOCUMENT");
}

void PageViewSaveIntentController::saveToDocumentWithID(const std::optional<NSManagedObjectID>& documentID) {
    // A picture and pages are alternatives; having both set raises.
    if (image_ && !pages_.empty()) NSException::raise(std::string(NSInternalInconsistencyException), "image and pages cannot be set at the same time");
    // Everything the store needs is taken here, on the main thread, as plain values: the private
    // context reads its own objects only.
    StoreJob job{documentID, image_, {}, std::nullopt};
    for (const auto& page : pages_) job.pageIDs.push_back(page->objectID());
    if (currentTag_) job.tagID = currentTag_->objectID();

    std::shared_ptr<ProgressHUD> hud;
    auto controller = viewController();
    // The overlay is shown only for two or more pages with a window to cover; a single page saves
    // without one.
    if (job.pageIDs.size() >= 2 && controller && controller->view()->window()) {
        hud = ProgressHUD::showInViewAnimated(controller->view()->window(), true);
        hud->setLabelText(NSLocalizedString("Saving\u2026"));
    }
    auto context = DocumentManager::sharedManager().privateManagedObjectContext();
    // The block runs on the private context's queue, and the strong self keeps the intent until
    // the result is back.
    context->performBlock([context, job, hud, self = self()]() mutable {
        SavedPages saved = storeInContext(job, context);
        // The intent and the overlay are handed on to the main queue, so that they are never let go of here.
        dispatch_async(dispatch_get_main_queue(), [self = std::move(self), hud = std::move(hud), saved] {
            if (hud) hud->hideAnimated(true);
            self->savedPages(saved);
        });
    });
}

PageViewSaveIntentController::SavedPages PageViewSaveIntentController::storeInContext(const StoreJob& job,
                                                                                      const std::shared_ptr<NSManagedObjectContext>& context) {
    SavedPages saved;
    auto document = job.documentID ? Document::instanceWithObjectIDInManagedObjectContext(*job.documentID, context)
                                   : DocumentManager::sharedManager().createDocumentInManagedObjectContext(context);
    // A target that is gone, or a job with nothing in it, stores nothing and reports a failure.
    if (!document || (!job.image && job.pageIDs.empty())) {
        FVLogError("Nothing stored: {}", document ? "no picture and no pages" : "the target document is gone");
        saved.failed = true;
        return saved;
    }
    // Records the ID of each stored page and faults its picture to free the bytes; a null page,
    // meaning a failed save, returns false.
    auto keep = [&](const std::shared_ptr<DocumentPage>& page) {
        if (!page) return false;
        saved.pageIDs.push_back(page->objectID());
        if (auto pageImage = page->image()) context->refreshObjectMergeChanges(pageImage, false);
        return true;
    };
    if (job.image) {
        saved.failed = !keep(savePageWithImageToExistingDocumentInManagedObjectContext(nullptr, job.image, document, context, job.tagID));
    }
    // Pages are stored one at a time, each by its own context save; the first failure stops the
    // loop, and the earlier pages stay moved.
    for (const auto& pageID : job.pageIDs) {
        auto page = DocumentPage::instanceWithObjectIDInManagedObjectContext(pageID, context);
        auto picture = page ? page->createLargeImage() : nullptr;
        // A page whose picture cannot be read stays where it is: moving it would store an empty page.
        if (!picture || !keep(savePageWithImageToExistingDocumentInManagedObjectContext(page, picture, document, context, job.tagID))) {
            saved.failed = true;
            break;
        }
    }
    // The name and count are filled in only when something was stored; only the lots-of-pages
    // warning reads them.
    if (!saved.pageIDs.empty()) {
        saved.documentName = document->name();
        saved.documentPageCount = document->pages().size();
    }
    return saved;
}

std::shared_ptr<DocumentPage> PageViewSaveIntentController::savePageWithImageToExistingDocumentInManagedObjectContext(
    const std::shared_ptr<DocumentPage>& page, const UIImagePtr& image, const std::shared_ptr<Document>& document,
    const std::shared_ptr<NSManagedObjectContext>& context, const std::optional<NSManagedObjectID>& tagID) {
    // A moved page is removed before a new page with its picture is added to the target.
    if (page) DocumentManager::sharedManager().removePage(page);
    if (tagID) {
        // A tag that can no longer be found is skipped without failing the save.
        if (auto tag = Tag::instanceWithObjectIDInManagedObjectContext(*tagID, context)) document->addTagsObject(tag);
    }
    auto added = document->addPageWithImageInManagedObjectContext(image, context);
    NSError error;
    // The added page is returned only when the save succeeded.
    if (context->save(&error)) return added;
    FVLogError("Error while saving to new document: {}", error.localizedDescription());
    // Nothing of a failed save stays pending, so the next save cannot commit half of it.
    context->rollback();
    return nullptr;
}

void PageViewSaveIntentController::savedPages(const SavedPages& saved) {
    if (saved.failed) {
        // What was stored before the failure stays stored; the caller keeps its picture or pages.
        savePostBanner(TQNotificationTypeError,
                       NSLocalizedString(editMode_ ? "The page could not be saved." : "Not every page could be moved."));
        if (completeBlock_) completeBlock_();
        return;
    }
    // Order of the reports: the warning, then the saved IDs, then completion.
    displayLotsOfPagesWarningIfNeeded(saved);
    if (pageSavedBlock_) pageSavedBlock_(saved.pageIDs);
    if (completeBlock_) completeBlock_();
}

void PageViewSaveIntentController::displayLotsOfPagesWarningIfNeeded(const SavedPages& saved) {
    // Only a single page saved into a document with more than kLotsOfPages pages warns; two or
    // more pages, or none, never do.
    if (saved.pageIDs.size() >= 2 || saved.pageIDs.empty() || saved.documentPageCount <= kLotsOfPages) return;
    savePostBanner(TQNotificationTypeWarning,
                   StringFormat::fill(NSLocalizedString("The document '%@' has a lot of pages. This might cause issues when exporting."),
                                      {saved.documentName}));
}
