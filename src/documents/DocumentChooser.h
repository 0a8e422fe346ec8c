#pragma once
// Picks an existing document as the target of a save or a move: the document list without editing,
// scan button or menu, with a Cancel button, and with one document optionally left out.

#include <memory>

#include "documents/DocumentListController.h"

class Document;
class DocumentChooser;

class DocumentChooserDelegate {
public:
    virtual ~DocumentChooserDelegate() = default;
    virtual void documentChooserDidSelectDocument(DocumentChooser& chooser, const std::shared_ptr<Document>& document) = 0;
    virtual void documentChooserDidCancel(DocumentChooser& chooser) = 0;
};

class DocumentChooser : public DocumentListController {
public:
    const std::shared_ptr<Document>& documentToExclude() const { return documentToExclude_; }
    void setDocumentToExclude(std::shared_ptr<Document> document) { documentToExclude_ = std::move(document); }
    std::weak_ptr<DocumentChooserDelegate> delegate() const { return delegate_; }
    void setDelegate(std::weak_ptr<DocumentChooserDelegate> delegate) { delegate_ = std::move(delegate); }

    // Not a side-menu screen: no menu button.
    void initialize() override;
    std::string title() const override;
    std::optional<NSPredicate> predicateWithSearchString(const std::optional<std::string>& text) const override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void cancel();

    // Makes this the chooser the page screens save and move pages with.
    static void installForPageSaving();

    void tableViewDataSourceConfigureCellWithObject(FVTableViewDataSource& dataSource, UITableViewCell& cell,
                                                    const std::shared_ptr<NSManagedObject>& object) override;
    void tableViewDelegateDidSelectItem(FVTableViewDelegate& delegate, const std::shared_ptr<NSManagedObject>& item) override;

private:
    std::shared_ptr<Document> documentToExclude_;
    std::weak_ptr<DocumentChooserDelegate> delegate_;
};
