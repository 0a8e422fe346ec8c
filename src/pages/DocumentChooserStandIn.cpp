/*
 * Fills the chooser declared in its header: a table of every stored Document except the one set as
 * excluded, newest by date first, each row showing the document's name. Choosing a row, or
 * pressing the Cancel button added when the view is about to appear, is passed on to the weakly
 * held delegate. Nothing happens when that delegate is gone, and the chooser never dismisses
 * itself.
 */
#include "pages/DocumentChooserStandIn.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "store/NSFetchedResultsController+Factory.h"

namespace standin {

void DocumentChooser::initialize() {
    FVTableViewController::initialize();
    setIsMainViewController(false);
    setTitle(NSLocalizedString("Choose Document"));
    setEmptyViewMessage(NSLocalizedString("No documents."));
}

std::shared_ptr<NSFetchedResultsController> DocumentChooser::fetchedResultsController() {
    std::optional<NSPredicate> predicate;
    // With no document to exclude, the predicate stays empty and every document is fetched.
    // Otherwise the excluded one is matched by its object ID.
    if (documentToExclude_) predicate = NSPredicate::predicateWithFormat("self != %@", {documentToExclude_->objectID()});
    return NSFetchedResultsControllerFactory::fetchedResultsControllerForEntityPredicateSortDescriptorCacheName(
        std::string(Document::entityName()), predicate, NSSortDescriptor("date", false), std::nullopt);
}

void DocumentChooser::viewWillAppear(bool animated) {
    FVTableViewController::viewWillAppear(animated);
    // The button holds the chooser weakly, so the navigation item does not keep it alive. The
    // downcast relies on the pointer having come from this chooser.
    std::weak_ptr<UIResponder> weakSelf = shared_from_this();
    navigationItem()->setLeftBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
        UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
            if (auto self = std::static_pointer_cast<DocumentChooser>(weakSelf.lock())) self->cancel();
        }));
}

void DocumentChooser::tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource&, UITableViewCell& cell,
                                                                 const std::shared_ptr<NSManagedObject>& object) {
    // Rows whose object is not a Document are left without text.
    auto document = std::dynamic_pointer_cast<Document>(object);
    if (document) cell.textLabel()->setText(document->name());
}

void DocumentChooser::tableViewDelegateDidSelectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>& item) {
    auto document = std::dynamic_pointer_cast<Document>(item);
    if (auto delegate = delegate_.lock(); delegate && document) delegate->documentChooserDidSelectDocument(*this, document);
}

void DocumentChooser::cancel() {
    if (auto delegate = delegate_.lock()) delegate->documentChooserDidCancel(*this);
}

}  // namespace standin
