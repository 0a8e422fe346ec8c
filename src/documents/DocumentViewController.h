#pragma once
// The document screen, for now only what the lists need of it: made for a document (or none, the
// tablet's empty detail) and titled with the document's name; without a document it says so.

#include <memory>

#include "UIKit/UIViewController.h"

class Document;

class DocumentViewController : public UIViewController {
public:
    static std::shared_ptr<DocumentViewController> initWithDocument(std::shared_ptr<Document> document);
    explicit DocumentViewController(std::shared_ptr<Document> document = nullptr) : document_(std::move(document)) {}

    const std::shared_ptr<Document>& document() const { return document_; }
    std::string title() const override;
    void viewDidLoad() override;

private:
    std::shared_ptr<Document> document_;
};
