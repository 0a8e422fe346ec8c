#pragma once
// Opens the document's properties and tags screens from the document screen's title and header.

#include <memory>

#include "UIKit/UIViewController.h"

class Document;
class UIControl;

class EditDocumentIntention {
public:
    const std::shared_ptr<Document>& document() const { return document_; }
    void setDocument(std::shared_ptr<Document> document) { document_ = std::move(document); }
    std::shared_ptr<UIViewController> viewControllerForPresenting() const { return viewControllerForPresenting_.lock(); }
    void setViewControllerForPresenting(std::weak_ptr<UIViewController> controller) {
        viewControllerForPresenting_ = std::move(controller);
    }

    // The sender is the button pressed, if any; its title goes with the usage event.
    void showDocumentProperties(UIControl* sender);
    void showDocumentTags(UIControl* sender);

private:
    // A document that is gone (or none) has no screens to open.
    bool canEdit() const;

    std::shared_ptr<Document> document_;
    std::weak_ptr<UIViewController> viewControllerForPresenting_;
};
