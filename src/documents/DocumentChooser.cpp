#include "documents/DocumentChooser.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UINavigationItem.h"
#include "store/Document.h"

std::string DocumentChooser::title() const { return NSLocalizedString("Choose Document"); }

std::optional<NSPredicate> DocumentChooser::predicateWithSearchString(const std::optional<std::string>& text) const {
    auto search = DocumentListController::predicateWithSearchString(text);
    if (!documentToExclude_) return search;
    return DocumentListSearch::both(search, DocumentListSearch::excludingPredicate(documentToExclude_));
}

void DocumentChooser::initialize() {
    DocumentListController::initialize();
    setIsMainViewController(false);
}

void DocumentChooser::viewDidLoad() {
    DocumentListController::viewDidLoad();
    tableViewDataSource()->setCanEditRows(false);
    searchDataSource()->setCanEditRows(false);
}

void DocumentChooser::viewWillAppear(bool animated) {
    DocumentListController::viewWillAppear(animated);
    std::weak_ptr<UIResponder> weakSelf = shared_from_this();
    navigationItem()->setLeftBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
        UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
            if (auto chooser = std::dynamic_pointer_cast<DocumentChooser>(weakSelf.lock())) chooser->cancel();
        }));
}

void DocumentChooser::cancel() {
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->documentChooserDidCancel(*this);
}

void DocumentChooser::tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource& dataSource, UITableViewCell& cell,
                                                                 const std::shared_ptr<NSManagedObject>& object) {
    DocumentListController::tableViewDataSourceConfigureCellWithObject(dataSource, cell, object);
    cell.setAccessoryType(UITableViewCellAccessoryType::None);
}

void DocumentChooser::tableViewDelegateDidSelectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>& item) {
    auto document = std::dynamic_pointer_cast<Document>(item);
    if (!document) return;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->documentChooserDidSelectDocument(*this, document);
}
