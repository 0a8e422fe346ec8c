/*
 * Shows two table sections: a single "Add Tag" row, and every tag fetched sorted by name.
 * selectedChoices_ holds the ticked tags. Taps change it, and storeDocumentTags later turns it
 * into additions and removals on the document. Fetched-results callbacks animate row changes in
 * the tags section between beginUpdates and endUpdates. The tag editor is pushed for adding or
 * editing and reports back through the delegate methods at the end.
 */
#include "settings/TagsViewController.h"

#include <algorithm>

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "settings/DocumentChangeSaving.h"
#include "store/NSFetchedResultsController+Factory.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+FV.h"

namespace {

// Both sections share this reuse identifier; configureCellAtIndexPath resets text and accessories
// for either kind.
constexpr const char* kTagCellIdentifier = "Cell";

// The fetched results have a single section, so only the row is kept and placed in the given table
// section. Fetched (0, 2) becomes (1, 2) for the tags section. With no path, row 0 is used.
NSIndexPath tagsRowIn(long section, const std::optional<NSIndexPath>& indexPath) {
    return NSIndexPath::indexPathForRowInSection(indexPath ? indexPath->row() : 0, section);
}

}  // namespace

// The ticks start as the document's current tags. Without a document the list starts empty.
TagsViewController::TagsViewController(std::shared_ptr<Document> document) : document_(std::move(document)) {
    if (document_) selectedChoices_ = document_->tags();
    setTitle(NSLocalizedString("Tags"));
}

// Detaches this object from the fetcher and the table so neither calls back into it during or
// after destruction.
TagsViewController::~TagsViewController() {
    if (fetchedResultsController_) fetchedResultsController_->setDelegate({});
    if (tableView_) {
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
}

// Returns a shared_ptr because self() and the weak delegate registrations rely on
// shared_from_this.
std::shared_ptr<TagsViewController> TagsViewController::initWithDocument(std::shared_ptr<Document> document) {
    return std::make_shared<TagsViewController>(std::move(document));
}

// The Done button holds only a weak reference, so the sheet alone keeps the screen alive.
std::shared_ptr<TagsViewController> TagsViewController::presentTagsForDocumentFromViewController(
    const std::shared_ptr<Document>& document, const std::shared_ptr<UIViewController>& presenter) {
    auto screen = initWithDocument(document);
    auto navigation = UINavigationController::initWithRootViewController(screen);
    std::weak_ptr<TagsViewController> weak = screen;
    screen->navigationItem()->setLeftBarButtonItem(
        UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Done, [weak](UIBarButtonItem&) {
            if (auto self = weak.lock()) self->hide();
        }));
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    if (presenter) presenter->presentViewControllerAnimatedCompletion(navigation, true);
    return screen;
}

std::shared_ptr<TagsViewController> TagsViewController::self() {
    return std::static_pointer_cast<TagsViewController>(shared_from_this());
}

// Created once, on first use, covering all tags (no predicate) sorted by name in ascending order.
// If the factory returns null, each later call tries again.
std::shared_ptr<NSFetchedResultsController> TagsViewController::fetchedResultsController() {
    if (fetchedResultsController_) return fetchedResultsController_;
    fetchedResultsController_ = NSFetchedResultsControllerFactory::fetchedResultsControllerForEntityPredicateSortDescriptorCacheName(
        std::string(Tag::entityName()), std::nullopt, NSSortDescriptor("name", true), "Tags");
    if (!fetchedResultsController_) return nullptr;
    // The delegate is set before the fetch, so later changes reach the table.
    fetchedResultsController_->setDelegate(std::weak_ptr<NSFetchedResultsControllerDelegate>(self()));
    NSError error;
    // A failed fetch is only logged. The controller is still returned and reports whatever
    // sections it has.
    if (!fetchedResultsController_->performFetch(&error))
        FVLogError("Unresolved error {}, {}", error.description(), Value(error.userInfo()).description());
    return fetchedResultsController_;
}

std::shared_ptr<UITableView> TagsViewController::tableView() {
    // Loads the view if needed, which runs loadView and creates tableView_.
    view();
    return tableView_;
}

std::shared_ptr<Tag> TagsViewController::tagAtIndexPath(const NSIndexPath& indexPath) {
    auto results = fetchedResultsController();
    if (!results || results->sections().empty()) return nullptr;
    const auto& objects = results->sections().front().objects;
    // Rejects rows outside the fetched list. With three tags, row 3 or row -1 gives null.
    if (indexPath.row() < 0 || indexPath.row() >= static_cast<long>(objects.size())) return nullptr;
    return std::dynamic_pointer_cast<Tag>(objects[static_cast<std::size_t>(indexPath.row())]);
}

void TagsViewController::loadView() {
    // A grouped table covering the screen, which resizes with its parent.
    tableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), UITableViewStyle::Grouped);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(self()));
    tableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(self()));
    setView(tableView_);
}

// With a document, the screen opens not editing, so taps tick tags, and the Edit button switches
// to the editor mode. Without a document it starts in editing mode and no Edit button is added.
// Selection during editing lets a tap in editing mode open the editor.
void TagsViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    tableView_->setAllowsSelectionDuringEditing(true);
    if (document_) {
        navigationItem()->setRightBarButtonItem(editButtonItem());
        setEditingAnimated(false, false);
    } else {
        setEditingAnimated(true, false);
    }
}

// The reload shows tags added or renamed in the editor while this screen was covered.
void TagsViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (auto navigation = navigationController()) navigation->setToolbarHiddenAnimated(true, animated);
    UIViewControllerFV::setupRevealToggle(*this);
    tableView_->reloadData();
}

// Also runs when the tag editor is pushed over this screen, so the document's tags are written
// then as well as on leaving.
void TagsViewController::viewWillDisappear(bool animated) {
    UIViewController::viewWillDisappear(animated);
    if (document_) storeDocumentTags();
}

// Compares the ticks with the document. With the document on {A, B} and the ticks on {B, C}, A is
// dropped and C is added.
void TagsViewController::storeDocumentTags() {
    std::vector<std::shared_ptr<Tag>> dropped;
    for (const auto& tag : document_->tags()) {
        if (!isSelected(tag)) dropped.push_back(tag);
    }
    std::vector<std::shared_ptr<Tag>> added;
    // Taken before removeTags, so additions are measured against the tags the document had at the
    // start.
    const auto current = document_->tags();
    for (const auto& tag : selectedChoices_) {
        if (std::find(current.begin(), current.end(), tag) == current.end()) added.push_back(tag);
    }
    if (!dropped.empty()) document_->removeTags(dropped);
    if (!added.empty()) document_->addTags(added);
    auto context = document_->managedObjectContext();
    // A true result ends here. Otherwise the change was not kept, and the ticks are reset to match
    // the document.
    if (DocumentChangeSaving::saveOrUndo(context, {document_}, DocumentChangeSaving::kSaveFailedLogFormat)) return;
    // The ticks show what the document really has again.
    selectedChoices_ = document_->tags();
    if (tableView_) tableView_->reloadData();
}

// Before the view loads there is no table, so only the controller's own state changes. Otherwise
// the reload switches every cell's selection style and accessory to the new mode.
void TagsViewController::setEditingAnimated(bool editing, bool animated) {
    UIViewController::setEditingAnimated(editing, animated);
    if (!tableView_) return;
    tableView_->setEditingAnimated(editing, animated);
    tableView_->reloadData();
}

void TagsViewController::hide() { dismissViewControllerAnimatedCompletion(true); }

// A null tag asks the editor for a new tag. Its result comes back through
// addTagControllerDoneEditingTag.
void TagsViewController::addTag() {
    auto editor = EditTagViewController::initWithTag(nullptr);
    editor->setDelegate(std::weak_ptr<AddTagTableViewControllerDelegate>(self()));
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(editor, true);
}

void TagsViewController::editTag(const std::shared_ptr<Tag>& tag) {
    auto editor = EditTagViewController::initWithTag(tag);
    editor->setDelegate(std::weak_ptr<AddTagTableViewControllerDelegate>(self()));
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(editor, true);
}

// shared_ptr equality compares the pointers, so two distinct objects with the same name count as
// different tags.
bool TagsViewController::isSelected(const std::shared_ptr<Tag>& tag) const {
    return std::find(selectedChoices_.begin(), selectedChoices_.end(), tag) != selectedChoices_.end();
}

// Removes the first match if there is one, otherwise appends the tag, so a tag is never listed
// twice.
void TagsViewController::toggle(const std::shared_ptr<Tag>& tag) {
    auto found = std::find(selectedChoices_.begin(), selectedChoices_.end(), tag);
    if (found != selectedChoices_.end()) selectedChoices_.erase(found);
    else selectedChoices_.push_back(tag);
}

// ---------------------------------------------------------------------------------------------
// Table

long TagsViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
    // The add section always has one row. The tags section gets the first fetched section's count,
    // or 0 when nothing was fetched.
    if (section == kAddTagSection) return 1;
    auto results = fetchedResultsController();
    return results && !results->sections().empty() ? static_cast<long>(results->sections().front().numberOfObjects()) : 0;
}

std::shared_ptr<UITableViewCell> TagsViewController::tableViewCellForRowAtIndexPath(UITableView& table,
                                                                                    const NSIndexPath& indexPath) {
    auto cell = table.dequeueReusableCellWithIdentifier(kTagCellIdentifier);
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, kTagCellIdentifier);
    configureCellAtIndexPath(*cell, indexPath);
    return cell;
}

void TagsViewController::configureCellAtIndexPath(UITableViewCell& cell, const NSIndexPath& indexPath) {
    if (indexPath.section() == kAddTagSection) {
        cell.textLabel()->setText(NSLocalizedString("Add Tag"));
        cell.setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        cell.setEditingAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        return;
    }
    // A row outside the fetched list shows an empty name and no tick.
    auto tag = tagAtIndexPath(indexPath);
    cell.textLabel()->setText(tag ? tag->name() : "");
    // The checkmark is the normal accessory. In editing mode the table shows the editing
    // accessory, a disclosure arrow, instead.
    cell.setAccessoryType(tag && isSelected(tag) ? UITableViewCellAccessoryType::Checkmark
                                                 : UITableViewCellAccessoryType::None);
    cell.setEditingAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    // Ticking shows its checkmark; only the editor's way in lights the row up.
    cell.setSelectionStyle(isEditing() ? UITableViewCellSelectionStyle::Default : UITableViewCellSelectionStyle::None);
}

std::string TagsViewController::tableViewTitleForHeaderInSection(UITableView&, long section) {
    return section == kTagsSection ? NSLocalizedString("My tags") : "";
}

// Only tag rows can be edited, so the add row never shows a delete control.
bool TagsViewController::tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) {
    return indexPath.section() == kTagsSection;
}

UITableViewCellEditingStyle TagsViewController::tableViewEditingStyleForRowAtIndexPath(UITableView&,
                                                                                      const NSIndexPath& indexPath) {
    return indexPath.section() == kTagsSection ? UITableViewCellEditingStyle::Delete : UITableViewCellEditingStyle::None;
}

// Deleting waits for confirmation. The tag is parked in tagForDeletion_ and confirmDeletion runs
// only from the OK handler; Cancel leaves it parked until the next delete request replaces it.
void TagsViewController::tableViewCommitEditingStyleForRowAtIndexPath(UITableView&, UITableViewCellEditingStyle style,
                                                                      const NSIndexPath& indexPath) {
    if (style != UITableViewCellEditingStyle::Delete || indexPath.section() != kTagsSection) return;
    tagForDeletion_ = tagAtIndexPath(indexPath);
    if (!tagForDeletion_) return;
    std::weak_ptr<TagsViewController> weak = self();
    UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
        NSLocalizedString("Delete Tag?"),
        NSLocalizedString("This tag will be removed from all documents it is currently added to."),
        NSLocalizedString("Cancel"), {NSLocalizedString("OK")},
        [weak](long) {
            if (auto self = weak.lock()) self->confirmDeletion();
        },
        [] {});
}

// Takes the parked tag and clears the field, so a second confirmation finds nothing to delete.
void TagsViewController::confirmDeletion() {
    auto tag = std::move(tagForDeletion_);
    tagForDeletion_.reset();
    auto context = tag ? tag->managedObjectContext() : nullptr;
    if (!context) return;
    // Unticked first so that storeDocumentTags never tries to re-add a deleted tag.
    auto found = std::find(selectedChoices_.begin(), selectedChoices_.end(), tag);
    if (found != selectedChoices_.end()) selectedChoices_.erase(found);
    // On a successful save, the fetched-results delete callback removes the row.
    context->deleteObject(tag);
    // A refused deletion is undone, so the tag stays listed and later saves do not stumble on it.
    if (!DocumentChangeSaving::saveOrUndo(context, {}, "Unable to delete tag: {}, {}") && tableView_) tableView_->reloadData();
}

void TagsViewController::tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
    // Holds a strong reference until this handler returns, even if pushing or reloading releases
    // other owners.
    auto keep = shared_from_this();
    if (indexPath.section() == kAddTagSection) {
        table.deselectRowAtIndexPathAnimated(indexPath, true);
        addTag();
        return;
    }
    auto tag = tagAtIndexPath(indexPath);
    if (!tag) return;
    // In editing mode the row stays selected and the editor opens instead of toggling the tick.
    if (isEditing()) {
        editTag(tag);
        return;
    }
    table.deselectRowAtIndexPathAnimated(indexPath, true);
    toggle(tag);
    // Only the visible cell is reconfigured. An off-screen row picks up its tick when it is next
    // configured.
    if (auto cell = table.cellForRowAtIndexPath(indexPath)) configureCellAtIndexPath(*cell, indexPath);
}

// ---------------------------------------------------------------------------------------------
// Fetched results: each tag row maps to the same row of the tags section.

void TagsViewController::controllerWillChangeContent(NSFetchedResultsController&) {
    // Paired with endUpdates in controllerDidChangeContent, so all row changes from one save
    // animate together.
    if (tableView_) tableView_->beginUpdates();
}

void TagsViewController::controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(
    NSFetchedResultsController&, const std::shared_ptr<NSManagedObject>&, std::optional<NSIndexPath> indexPath,
    NSFetchedResultsChangeType type, std::optional<NSIndexPath> newIndexPath) {
    // Before the view loads there is no table to update. The reload in viewWillAppear covers that
    // case.
    if (!tableView_) return;
    switch (type) {
    case NSFetchedResultsChangeInsert:
        tableView_->insertRowsAtIndexPathsWithRowAnimation({tagsRowIn(kTagsSection, newIndexPath)},
                                                           UITableViewRowAnimation::Automatic);
        break;
    case NSFetchedResultsChangeDelete:
        tableView_->deleteRowsAtIndexPathsWithRowAnimation({tagsRowIn(kTagsSection, indexPath)},
                                                           UITableViewRowAnimation::Automatic);
        break;
    // The row is reconfigured in place rather than reloaded, and only if it is visible.
    case NSFetchedResultsChangeUpdate: {
        const auto row = tagsRowIn(kTagsSection, indexPath);
        if (auto cell = tableView_->cellForRowAtIndexPath(row)) configureCellAtIndexPath(*cell, row);
        break;
    }
    case NSFetchedResultsChangeMove:
        break;
    }
}

void TagsViewController::controllerDidChangeContent(NSFetchedResultsController&) {
    // Closes the batch opened in controllerWillChangeContent.
    if (tableView_) tableView_->endUpdates();
}

// ---------------------------------------------------------------------------------------------
// Tag editor

void TagsViewController::addTagControllerDoneEditingTag(EditTagViewController&, const std::shared_ptr<Tag>& tag) {
    // A tag made or found from a document's screen comes back ticked.
    if (!isEditing() && tag && !isSelected(tag)) selectedChoices_.push_back(tag);
    // Reloaded so a renamed or newly ticked tag shows at once.
    if (tableView_) tableView_->reloadData();
    // Returns from the editor to this screen.
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}
