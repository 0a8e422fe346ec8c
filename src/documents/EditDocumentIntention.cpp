/*
 * Guards the document screen's edit actions. Each show method first checks that the document
 * exists, is not deleted and still has a managed object context, and that a presenting controller
 * is still alive. Only then does it pass both to the settings or tags screen.
 */
#include "documents/EditDocumentIntention.h"

#include "Analytics/UsageAnalytics.h"
#include "UIKit/UIButton.h"
#include "settings/DocumentSettingsViewController.h"
#include "settings/TagsViewController.h"
#include "store/Document.h"

bool EditDocumentIntention::canEdit() const {
    // The presenting controller is held weakly, so this turns false once that screen has been
    // released.
    return document_ && !document_->isDeleted() && document_->managedObjectContext() && viewControllerForPresenting();
}

void EditDocumentIntention::showDocumentProperties(UIControl* sender) {
    // The event is logged before the canEdit check, so a tap is counted even when nothing opens; a
    // sender that is not a button logs nothing.
    if (auto* button = dynamic_cast<UIButton*>(sender))
        UsageAnalytics::sharedAnalytics().logEventWithParameters("DOCUMENTVIEW_EDIT_TITLE",
                                                                 {{"button", button->titleForState(UIControlStateNormal)}});
    if (!canEdit()) return;
    DocumentSettingsViewController::presentSettingsForDocumentFromViewController(document_, viewControllerForPresenting());
}

void EditDocumentIntention::showDocumentTags(UIControl*) {
    if (!canEdit()) return;
    TagsViewController::presentTagsForDocumentFromViewController(document_, viewControllerForPresenting());
}
