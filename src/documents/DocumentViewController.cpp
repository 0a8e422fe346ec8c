#include "documents/DocumentViewController.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UIColor.h"
#include "UIKit/UILabel.h"
#include "store/Document.h"

std::shared_ptr<DocumentViewController> DocumentViewController::initWithDocument(std::shared_ptr<Document> document) {
    return std::make_shared<DocumentViewController>(std::move(document));
}

std::string DocumentViewController::title() const {
    // A document deleted meanwhile has no name to show.
    return document_ && !document_->isDeleted() ? document_->name() : std::string();
}

void DocumentViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    if (document_) return;
    auto label = std::make_shared<UILabel>(CGRectMake(20, 200, view()->bounds().size.width - 40, 44));
    label->setTextAlignment(NSTextAlignment::Center);
    label->setAutoresizingMask(UIViewAutoresizingFlexibleWidth);
    label->setText(NSLocalizedString("No Document Selected"));
    view()->addSubview(label);
}
