/*
 * Builds and handles the one-field tag form. The constructor installs an entry filled from the
 * tag, and initWithTag adds a Save button. save sanitizes and trims the typed name, rejects a
 * comma or an empty result with an alert, and then either renames the given tag or finds or
 * creates one by that name. It then saves the tag's context and hands the tag to the delegate.
 * Every refusal leaves the form open. cancel only notifies the delegate.
 */
#include "settings/EditTagViewController.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "settings/DocumentChangeSaving.h"
#include "store/DocumentManager.h"
#include "store/NSString+Helpers.h"
#include "ui/UIAlertView+Helpers.h"

namespace {

// Only spaces and tabs are trimmed, from both ends: " \tbooks " gives "books", and a text of
// blanks only gives "".
std::string trimmedTagName(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

EditTagViewController::EditTagViewController(std::shared_ptr<Tag> tag) : tag_(std::move(tag)) {
    setRoot(rootElement());
    setTitle(NSLocalizedString("Add tag"));
}

std::shared_ptr<EditTagViewController> EditTagViewController::initWithTag(std::shared_ptr<Tag> tag) {
    auto controller = std::make_shared<EditTagViewController>(std::move(tag));
    // The Save action holds the controller weakly, so the button on the controller's own
    // navigation item does not keep it alive.
    std::weak_ptr<EditTagViewController> weak = controller;
    controller->navigationItem()->setRightBarButtonItem(UIBarButtonItem::initWithTitleStyleTargetAction(
        NSLocalizedString("Save"), UIBarButtonItemStyle::Done, [weak](UIBarButtonItem&) {
            if (auto self = weak.lock()) self->save();
        }));
    return controller;
}

std::shared_ptr<FormRootElement> EditTagViewController::rootElement() const {
    auto root = std::make_shared<FormRootElement>(NSLocalizedString("Add tag"));
    root->setGrouped(true);
    root->setControllerName(kClassName);
    auto section = std::make_shared<FormSection>();
    auto entry = std::make_shared<FormEntryElement>(NSLocalizedString("Tag"), tag_ ? tag_->name() : "",
                                                    NSLocalizedString("eg. expenses, recipes\u2026"));
    entry->setKey(kTagNameKey);
    section->addElement(entry);
    root->addSection(section);
    return root;
}

// Comparison is exact and case-sensitive, and the first match wins. When registeredTags is null or
// nothing matches, a new tag is made in the shared manager's context.
std::shared_ptr<Tag> EditTagViewController::tagNamed(const std::string& name) const {
    if (auto tags = Tag::registeredTags()) {
        for (const auto& tag : *tags) {
            if (tag->name() == name) return tag;
        }
    }
    return Tag::createTagWithNameInManagedObjectContext(name, DocumentManager::sharedManager().managedObjectContext());
}

void EditTagViewController::save() {
    auto entry = std::dynamic_pointer_cast<FormEntryElement>(root()->elementWithKey(kTagNameKey));
    // Sanitizing comes before trimming, so the checks below see the name as it would be stored. A
    // missing entry counts as empty text.
    const std::string name = trimmedTagName(NSStringHelpers::stringBySanitizingName(entry ? entry->textValue() : ""));
    // The comma check comes first, so ", " is reported as a comma, not as empty.
    if (name.find(',') != std::string::npos) {
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("A tag cannot contain a comma"),
                                          NSLocalizedString("Commas are used to separate multiple tags"));
        return;
    }
    if (name.empty()) {
        UIAlertViewHelpers::alertWithBody(NSLocalizedString("A tag cannot be empty!"),
                                          NSLocalizedString("Please enter at least one character for the tag"));
        return;
    }
    std::shared_ptr<Tag> tag = tag_;
    // A rename keeps the same tag object and does not look for another tag that already has the
    // new name.
    if (tag) tag->setName(name);
    else tag = tagNamed(name);
    if (!tag) return;
    // A refused save is undone and the editor stays, with the name as typed, for another try.
    if (!DocumentChangeSaving::saveOrUndo(tag->managedObjectContext(), {tag}, DocumentChangeSaving::kSaveFailedLogFormat))
        return;
    // Keeps the controller alive through the delegate call, even if the delegate drops its other
    // references to it.
    auto keep = shared_from_this();
    if (auto delegate = this->delegate()) delegate->addTagControllerDoneEditingTag(*this, tag);
}

void EditTagViewController::cancel() {
    if (auto delegate = this->delegate()) delegate->addTagControllerCancelled(*this);
}
