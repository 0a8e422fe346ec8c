/*
 * The controller serves as its own table data source and delegate, its fetched-results delegate
 * and the tag editor's delegate. Each of these registrations is a weak pointer taken from self(),
 * so it must be owned by a shared_ptr before its view loads. The table and the fetched-results
 * controller are both created lazily: one by loadView, the other on first use.
 */
#pragma once
// All tags. Opened for a document, the user ticks the document's tags (written and saved whenever
// the screen goes away); opened without one it is the tag manager, always in editing mode, where a
// tap opens the tag editor and a deletion removes the tag from every document.

#include <memory>
#include <vector>

#include "CoreData/NSFetchedResultsController.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"
#include "settings/EditTagViewController.h"
#include "store/Document.h"
#include "store/Tag.h"

// Section 0 is the add row and section 1 lists the fetched tags. selectedChoices_ is the working
// set of ticks behind the checkmarks.
class TagsViewController : public UIViewController,
                           public UITableViewDataSource,
                           public UITableViewDelegate,
                           public NSFetchedResultsControllerDelegate,
                           public AddTagTableViewControllerDelegate {
public:
    // Width of the popover size reported by contentSizeForViewInPopover.
    static constexpr CGFloat kPopoverWidth = 320;
    // Height of the popover size reported by contentSizeForViewInPopover.
    static constexpr CGFloat kPopoverHeight = 420;
    // Table section holding the single "Add Tag" row.
    static constexpr long kAddTagSection = 0;
    // Table section listing every tag, one row per fetched object in the same order.
    static constexpr long kTagsSection = 1;

    // A null document opens the tag manager rather than a document's tag picker.
    explicit TagsViewController(std::shared_ptr<Document> document);
    ~TagsViewController() override;
    // Use this instead of a stack object, since self() calls shared_from_this.
    static std::shared_ptr<TagsViewController> initWithDocument(std::shared_ptr<Document> document);
    // Shows the screen for the document as a sheet over the controller, with Done on the left.
    static std::shared_ptr<TagsViewController> presentTagsForDocumentFromViewController(
        const std::shared_ptr<Document>& document, const std::shared_ptr<UIViewController>& presenter);

    // Null in the tag manager. Several methods branch on this.
    std::shared_ptr<Document> document() const { return document_; }
    // The current ticks, which are written to the document only when the screen goes away.
    const std::vector<std::shared_ptr<Tag>>& selectedChoices() const { return selectedChoices_; }
    // The tag waiting for the user to confirm deletion, or null.
    std::shared_ptr<Tag> tagForDeletion() const { return tagForDeletion_; }
    // Lazily created and then reused. Returns null only if the factory fails.
    std::shared_ptr<NSFetchedResultsController> fetchedResultsController();
    // Forces the view to load, so the result is the table built in loadView.
    std::shared_ptr<UITableView> tableView();
    // The tag of the row; the table section is not looked at.
    std::shared_ptr<Tag> tagAtIndexPath(const NSIndexPath& indexPath);

    // Dismisses the sheet that presentTagsForDocumentFromViewController shows.
    void hide();
    // Pushes the editor for a new tag. Nothing is shown outside a navigation controller.
    void addTag();
    // Pushes the editor for an existing tag. Nothing is shown outside a navigation controller.
    void editTag(const std::shared_ptr<Tag>& tag);
    // Always the fixed kPopoverWidth by kPopoverHeight.
    CGSize contentSizeForViewInPopover() const override { return CGSizeMake(kPopoverWidth, kPopoverHeight); }

    // Builds the grouped table and makes it the view.
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    // Also puts the table into or out of editing and reloads it.
    void setEditingAnimated(bool editing, bool animated) override;

    // Table
    long numberOfSectionsInTableView(UITableView&) override { return 2; }
    long tableViewNumberOfRowsInSection(UITableView& table, long section) override;
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    std::string tableViewTitleForHeaderInSection(UITableView& table, long section) override;
    bool tableViewCanEditRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& table, UITableViewCellEditingStyle style,
                                                      const NSIndexPath& indexPath) override;
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    void tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;

    // Fetched results
    void controllerWillChangeContent(NSFetchedResultsController& controller) override;
    void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(NSFetchedResultsController& controller,
                                                                       const std::shared_ptr<NSManagedObject>& object,
                                                                       std::optional<NSIndexPath> indexPath,
                                                                       NSFetchedResultsChangeType type,
                                                                       std::optional<NSIndexPath> newIndexPath) override;
    void controllerDidChangeContent(NSFetchedResultsController& controller) override;

    // Tag editor
    void addTagControllerDoneEditingTag(EditTagViewController& controller, const std::shared_ptr<Tag>& tag) override;
    // Nothing to undo, so cancelling the editor just leaves this screen unchanged.
    void addTagControllerCancelled(EditTagViewController&) override {}

private:
    // Sets every cell property that differs between the two sections and the two modes.
    void configureCellAtIndexPath(UITableViewCell& cell, const NSIndexPath& indexPath);
    bool isSelected(const std::shared_ptr<Tag>& tag) const;
    // Adds the tag if it is not ticked, removes it otherwise.
    void toggle(const std::shared_ptr<Tag>& tag);
    // Runs only from the delete alert's OK handler.
    void confirmDeletion();
    // Writes the ticks to document_ and saves; requires document_ to be non-null.
    void storeDocumentTags();
    // The shared_ptr owning this object. Needed for the weak delegate registrations.
    std::shared_ptr<TagsViewController> self();

    // Null for the tag manager.
    std::shared_ptr<Document> document_;
    // Ordered by tick time; each tag appears at most once.
    std::vector<std::shared_ptr<Tag>> selectedChoices_;
    // Set on first use by fetchedResultsController().
    std::shared_ptr<NSFetchedResultsController> fetchedResultsController_;
    // Set when the user asks to delete a row, cleared by confirmDeletion.
    std::shared_ptr<Tag> tagForDeletion_;
    // Null until loadView runs. Callers check it before touching the table.
    std::shared_ptr<UITableView> tableView_;
};
