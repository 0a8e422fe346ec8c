/*
 * Builds the properties form for one document, presents it as a sheet, and writes the title and
 * page size back and saves when the form goes away. The constructor installs an empty grouped
 * root, so the controller has a root before its view loads. viewDidLoad replaces that root with
 * the real sections, filled from the document's stored name, page size and orientation. Picker
 * choices reach the document at once through callbacks that hold the controller weakly.
 * viewWillDisappear writes the sanitized title and the page size, then calls saveOrUndo. Because
 * the fields are read from document_ when the view loads, setDocument comes before that, as
 * presentSettingsForDocumentFromViewController does.
 */
#include "settings/DocumentSettingsViewController.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UINavigationController.h"
#include "settings/DocumentChangeSaving.h"
#include "store/NSString+Helpers.h"

DocumentSettingsViewController::DocumentSettingsViewController() {
    auto root = std::make_shared<FormRootElement>();
    root->setGrouped(true);
    setRoot(root);
}

std::shared_ptr<DocumentSettingsViewController> DocumentSettingsViewController::presentSettingsForDocumentFromViewController(
    const std::shared_ptr<Document>& document, const std::shared_ptr<UIViewController>& presenter) {
    auto form = std::make_shared<DocumentSettingsViewController>();
    form->setDocument(document);
    auto navigation = UINavigationController::initWithRootViewController(form);
    // The Done action holds the form weakly, so the button the form's own navigation item carries
    // does not keep the form alive.
    std::weak_ptr<DocumentSettingsViewController> weakForm = form;
    form->navigationItem()->setLeftBarButtonItem(
        UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Done, [weakForm](UIBarButtonItem&) {
            if (auto self = weakForm.lock()) self->hide();
        }));
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    // With a null presenter the form is still built and returned, but not shown.
    if (presenter) presenter->presentViewControllerAnimatedCompletion(navigation, true);
    return form;
}

void DocumentSettingsViewController::viewDidLoad() {
    FVFormViewController::viewDidLoad();
    auto root = std::make_shared<FormRootElement>(NSLocalizedString("Properties"));
    root->setGrouped(true);
    root->setControllerName(kClassName);

    auto titleSection = std::make_shared<FormSection>(NSLocalizedString("Title"));
    titleEntry_ = std::make_shared<FormEntryElement>("", document_ ? document_->storedName() : "",
                                                     NSLocalizedString("Document title"));
    titleEntry_->setAutocapitalizationType(UITextAutocapitalizationType::Sentences);
    titleSection->addElement(titleEntry_);
    root->addSection(titleSection);

    auto pageSection = std::make_shared<FormSection>(NSLocalizedString("Page Settings"));
    pageDimension_ = PageDimensionController::initWithPageDimension(document_ ? document_->pageSize() : "");
    pageOrientation_ = PageOrientationController::initWithPageOrientation(document_ ? document_->pageOrientation() : "");
    // shared_from_this needs the controller to be owned by a shared_ptr by the time the view
    // loads, as the factory above ensures.
    std::weak_ptr<DocumentSettingsViewController> weakSelf =
        std::static_pointer_cast<DocumentSettingsViewController>(shared_from_this());
    pageDimension_->setOnSelected([weakSelf](FormElement&) {
        auto self = weakSelf.lock();
        // selected() is negative when nothing is chosen; such a callback leaves the document's
        // stored size as it was.
        if (self && self->document_ && self->pageDimension_->selected() >= 0)
            self->document_->setPageSize(self->pageDimension_->selectedString());
    });
    pageOrientation_->setOnSelected([weakSelf](FormElement&) {
        auto self = weakSelf.lock();
        if (self && self->document_ && self->pageOrientation_->selected() >= 0)
            self->document_->setPageOrientation(self->pageOrientation_->selectedString());
    });
    pageSection->addElement(pageDimension_);
    pageSection->addElement(pageOrientation_);
    root->addSection(pageSection);
    setRoot(root);
}

void DocumentSettingsViewController::viewWillDisappear(bool animated) {
    FVFormViewController::viewWillDisappear(animated);
    // No title write and no save happen when there is no document or the view never loaded, since
    // titleEntry_ and the pickers are only made in viewDidLoad.
    if (!document_ || !titleEntry_) return;
    // The title as typed, untrimmed (an emptied entry gives an empty name), without what no name
    // should carry: control characters, broken UTF-8, more than a name's bytes.
    document_->setName(NSStringHelpers::stringBySanitizingName(titleEntry_->textValue()));
    // No choice (a stored size the picker does not know) stores no size: the default applies.
    if (pageDimension_->selected() >= 0) document_->setPageSize(pageDimension_->selectedString());
    else document_->setValueForKey(Value(), "pageSize");
    // The result is ignored: on failure saveOrUndo has already rolled back and alerted, and the
    // form is leaving anyway.
    DocumentChangeSaving::saveOrUndo(document_->managedObjectContext(), {document_},
                                     DocumentChangeSaving::kSaveFailedLogFormat);
}

// Dismissing the sheet leads to viewWillDisappear, which is where the edits are written and saved.
void DocumentSettingsViewController::hide() { dismissViewControllerAnimatedCompletion(true); }
