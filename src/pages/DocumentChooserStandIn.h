#pragma once
// Stand-in for the document chooser of the document lists, which are built apart from the page
// screens: the same interface (delegate protocol, document to exclude, Cancel, a row per
// document), the least list behind it. Replace it with the lists' DocumentChooser once that
// exists; the save intent uses only what is declared here.

#include <memory>
#include <string>

#include "store/Document.h"
#include "ui/FVTableViewController.h"

namespace standin {

class DocumentChooser;

class DocumentChooserDelegate {
public:
    virtual ~DocumentChooserDelegate() = default;
    virtual void documentChooserDidSelectDocument(DocumentChooser& chooser, const std::shared_ptr<Document>& document) = 0;
    virtual void documentChooserDidCancel(DocumentChooser& chooser) = 0;
};

// Every document but the excluded one, newest first; the delegate dismisses the chooser.
class DocumentChooser : public FVTableViewController {
public:
    void initialize() override;

    std::shared_ptr<Document> documentToExclude() const { return documentToExclude_; }
    void setDocumentToExclude(std::shared_ptr<Document> document) { documentToExclude_ = std::move(document); }
    std::shared_ptr<DocumentChooserDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<DocumentChooserDelegate> delegate) { delegate_ = std::move(delegate); }

    void cancel();

    std::shared_ptr<NSFetchedResultsController> fetchedResultsController() override;
    void viewWillAppear(bool animated) override;
    void tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource& dataSource, UITableViewCell& cell,
                                                    const std::shared_ptr<NSManagedObject>& object) override;
    void tableViewDelegateDidSelectItem(FVTableViewDelegate& delegate, const std::shared_ptr<NSManagedObject>& item) override;

private:
    std::shared_ptr<Document> documentToExclude_;
    std::weak_ptr<DocumentChooserDelegate> delegate_;
};

}  // namespace standin
