/*
 * Turns the document list into a picker. Editing is off in both tables, the row accessory is
 * removed, and a Cancel button is added each time the chooser appears. Selections and cancels go
 * to a weakly held delegate. installForPageSaving registers a maker that builds a chooser from a
 * DocumentChoosing request. Because the chooser holds its delegate only weakly, the maker ties a
 * request-forwarding delegate to the chooser's lifetime through an associated object.
 */
#include "documents/DocumentChooser.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UINavigationItem.h"
#include "pages/DocumentChoosing.h"
#include "store/Document.h"

// The one who shows the chooser may say what it is for ("Save to…", "Move to…").
std::string DocumentChooser::title() const {
    // An empty title from the presenter falls back to the localized default.
    auto given = UIViewController::title();
    return given.empty() ? NSLocalizedString("Choose Document") : given;
}

std::optional<NSPredicate> DocumentChooser::predicateWithSearchString(const std::optional<std::string>& text) const {
    auto search = DocumentListController::predicateWithSearchString(text);
    // With a document to leave out, the search condition, or none, is ANDed with one that excludes
    // that document.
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
    // Captured weakly so that the button, which the navigation item holds, does not keep the
    // chooser alive.
    std::weak_ptr<UIResponder> weakSelf = shared_from_this();
    navigationItem()->setLeftBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
        UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
            if (auto chooser = std::dynamic_pointer_cast<DocumentChooser>(weakSelf.lock())) chooser->cancel();
        }));
}

void DocumentChooser::cancel() {
    // Keeps the chooser alive while the delegate runs, in case the delegate dismisses and releases
    // it.
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->documentChooserDidCancel(*this);
}

void DocumentChooser::tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource& dataSource, UITableViewCell& cell,
                                                                 const std::shared_ptr<NSManagedObject>& object) {
    DocumentListController::tableViewDataSourceConfigureCellWithObject(dataSource, cell, object);
    cell.setAccessoryType(UITableViewCellAccessoryType::None);
}

void DocumentChooser::tableViewDelegateDidSelectItem(FVTableViewDelegate&, const std::shared_ptr<NSManagedObject>& item) {
    // Rows that are not documents are ignored.
    auto document = std::dynamic_pointer_cast<Document>(item);
    if (!document) return;
    auto keep = shared_from_this();
    if (auto d = delegate_.lock()) d->documentChooserDidSelectDocument(*this, document);
}

namespace {

// Hands a chooser's answers to the save intent's request; the chooser keeps it as long as it lives.
class DocumentChoosingRequestDelegate : public DocumentChooserDelegate {
public:
    explicit DocumentChoosingRequestDelegate(DocumentChoosing::Request request) : request_(std::move(request)) {}
    void documentChooserDidSelectDocument(DocumentChooser& chooser, const std::shared_ptr<Document>& document) override {
        if (request_.didSelect) request_.didSelect(chooser, document);
    }
    void documentChooserDidCancel(DocumentChooser& chooser) override {
        if (request_.didCancel) request_.didCancel(chooser);
    }

private:
    DocumentChoosing::Request request_;
};

}  // namespace

void DocumentChooser::installForPageSaving() {
    DocumentChoosing::setMaker([](DocumentChoosing::Request request) -> std::shared_ptr<UIViewController> {
        auto chooser = FVTableViewController::create<DocumentChooser>();
        chooser->setDocumentToExclude(request.documentToExclude);
        chooser->setTitle(request.title);
        auto delegate = std::make_shared<DocumentChoosingRequestDelegate>(std::move(request));
        chooser->setDelegate(delegate);
        // The chooser keeps only a weak pointer to its delegate; this association keeps the
        // delegate alive as long as the chooser.
        chooser->setAssociatedObject("DocumentChoosingRequestDelegate", delegate);
        return chooser;
    });
}
