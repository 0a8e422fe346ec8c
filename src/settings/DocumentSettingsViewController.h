#pragma once
// The properties sheet of one document: its title, page size and page orientation. Choices are set
// on the document at once; the title and the page size are written, and the document's context is
// saved, whenever the form goes away.

#include <memory>

#include "Forms/FormEntryElement.h"
#include "settings/PickerElements.h"
#include "store/Document.h"
#include "ui/FVFormViewController.h"

class DocumentSettingsViewController : public FVFormViewController {
public:
    static constexpr CGFloat kPopoverWidth = 320;
    static constexpr CGFloat kPopoverHeight = 420;

    DocumentSettingsViewController();

    // Shows the form for the document as a sheet over the controller, with Done on the left.
    static std::shared_ptr<DocumentSettingsViewController> presentSettingsForDocumentFromViewController(
        const std::shared_ptr<Document>& document, const std::shared_ptr<UIViewController>& presenter);

    std::shared_ptr<Document> document() const { return document_; }
    void setDocument(std::shared_ptr<Document> document) { document_ = std::move(document); }
    std::shared_ptr<FormEntryElement> titleEntry() const { return titleEntry_; }
    std::shared_ptr<PageDimensionController> pageDimension() const { return pageDimension_; }
    std::shared_ptr<PageOrientationController> pageOrientation() const { return pageOrientation_; }

    void viewDidLoad() override;
    void viewWillDisappear(bool animated) override;
    void hide();
    CGSize contentSizeForViewInPopover() const override { return CGSizeMake(kPopoverWidth, kPopoverHeight); }

private:
    std::shared_ptr<Document> document_;
    std::shared_ptr<FormEntryElement> titleEntry_;
    std::shared_ptr<PageDimensionController> pageDimension_;
    std::shared_ptr<PageOrientationController> pageOrientation_;
};
