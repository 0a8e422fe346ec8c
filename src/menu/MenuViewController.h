#pragma once
// The side menu behind the front container: the fixed screens (documents, uploads, Wi-Fi sharing),
// a row per tag with its document count, and help and about. A row builds a fresh screen and puts it
// in front (or, on a tablet, presents it as a sheet unless it is a document list); the gear opens the
// settings and the tags header's "Edit" the tag manager.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CoreData/NSFetchedResultsController.h"
#include "Reveal/RevealViewController.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UITableView.h"
#include "UIKit/UIViewController.h"
#include "settings/SettingsViewController.h"

class MenuCell;
class MenuViewController;
class Tag;

// One row of the fixed sections.
struct MenuItem {
    // The screen's class name, as the row's screen is known elsewhere.
    std::string className;
    // Already localized.
    std::string title;
    // A new instance of the row's screen.
    std::function<std::shared_ptr<UIViewController>()> makeScreen;
    // The row's badge text (empty: no badge), or none for a row without a badge.
    std::function<std::string(MenuViewController&)> badge;
    // Presented as a sheet on every device.
    bool modal = false;
};

class MenuViewController : public UIViewController,
                           public UITableViewDataSource,
                           public UITableViewDelegate,
                           public NSFetchedResultsControllerDelegate,
                           public RevealViewControllerDelegate,
                           public SettingsViewControllerDelegate {
public:
    static constexpr CGFloat kMenuWidth = 250;
    static constexpr CGFloat kRowHeight = 44;
    static constexpr CGFloat kHeaderHeight = 30;
    static constexpr long kMainSection = 0;
    static constexpr long kTagsSection = 1;
    static constexpr long kAboutSection = 2;
    // The cell's integer tag that marks the "No tags" row.
    static constexpr long kPlaceholderCellTag = 1;

    MenuViewController();
    ~MenuViewController() override;

    static MenuItem menuItemForControllerClassTitleBadgeSelectorModal(std::string className,
                                                                      std::function<std::shared_ptr<UIViewController>()> make,
                                                                      std::string title,
                                                                      std::function<std::string(MenuViewController&)> badge,
                                                                      bool modal);
    // Built on first use and kept: sections 0 and 2.
    const std::map<long, std::vector<MenuItem>>& menuItems();
    // None for the tags section.
    const std::vector<MenuItem>* sectionArrayForSection(long section);
    const MenuItem* menuItemAtIndexPath(const NSIndexPath& indexPath);

    // The "Uploads" badge: the number of failed uploads, empty when there is none or it cannot be
    // counted.
    std::string uploadErrorCount();

    // The tags by name, made and fetched on first use. A failed fetch is logged and leaves the tags
    // section empty.
    std::shared_ptr<NSFetchedResultsController> tagsFetchedResultsController();
    std::shared_ptr<UITableView> tableView() const { return tableView_; }

    // In front (the front's navigation stack becomes the screen alone), or as a sheet with Done.
    void showViewControllerModal(const std::shared_ptr<UIViewController>& controller, bool modal);
    void showSettings();
    void hideModalViewController();
    void showTagEditor();
    void settingsViewControllerDidClose(SettingsViewController& controller) override;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Reveal container: fresh badges and counts whenever the menu opens or closes.
    void revealControllerWillChangeLeftViewShown(RevealViewController& reveal, bool shown) override;

    // Table
    long numberOfSectionsInTableView(UITableView&) override { return 3; }
    long tableViewNumberOfRowsInSection(UITableView& table, long section) override;
    std::string tableViewTitleForHeaderInSection(UITableView& table, long section) override;
    UIViewPtr tableViewViewForHeaderInSection(UITableView& table, long section) override;
    CGFloat tableViewHeightForHeaderInSection(UITableView& table, long section) override;
    CGFloat tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath&) override { return kRowHeight; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath&) override { return false; }
    void tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override;
    void configureCellAtIndexPath(MenuCell& cell, const NSIndexPath& indexPath);

    // Fetched results
    void controllerWillChangeContent(NSFetchedResultsController& controller) override;
    void controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(NSFetchedResultsController& controller,
                                                                       const std::shared_ptr<NSManagedObject>& object,
                                                                       std::optional<NSIndexPath> indexPath,
                                                                       NSFetchedResultsChangeType type,
                                                                       std::optional<NSIndexPath> newIndexPath) override;
    void controllerDidChangeContent(NSFetchedResultsController& controller) override;

private:
    // What one batch of tag changes does to the rows the table shows.
    struct TagBatch {
        bool active = false;
        // The table shows the "No tags" row (no tag before the change) and no insert has taken it yet.
        bool placeholderShown = false;
        // No tag is left after the change and no deletion has turned its row into "No tags" yet.
        bool placeholderNeeded = false;
        // The table never counted the tags rows, or the fetch failed: reloaded once the batch ends.
        bool reloadAtEnd = false;
    };

    std::shared_ptr<MenuViewController> self();
    std::shared_ptr<RevealViewController> revealViewController() const;
    void applyMenuWidth(RevealViewController& reveal) const;
    std::shared_ptr<UIViewController> screenForRowAtIndexPath(const NSIndexPath& indexPath);
    long tagCount();
    std::shared_ptr<Tag> tagAtRow(long row);
    static void setCellBadge(MenuCell& cell, const std::string& text, UIColorPtr color);
    void configureTagCell(MenuCell& cell, const Tag& tag);
    void configurePlaceholderCell(MenuCell& cell);
    void showInFront(const std::shared_ptr<UIViewController>& controller);
    void presentAsSheet(const std::shared_ptr<UIViewController>& controller);
    void insertTagRow(const NSIndexPath& newIndexPath);
    void deleteTagRow(const NSIndexPath& indexPath);
    void reconfigureTagRow(const NSIndexPath& indexPath, const std::shared_ptr<NSManagedObject>& object);

    std::optional<std::map<long, std::vector<MenuItem>>> menuItems_;
    std::shared_ptr<NSFetchedResultsController> tagsFetchedResultsController_;
    bool tagsFetchFailed_ = false;
    // The number of tags behind the tags rows the table last counted; none before it counted them.
    std::optional<long> shownTagCount_;
    TagBatch batch_;
    std::shared_ptr<UITableView> tableView_;
    std::shared_ptr<UIBarButtonItem> settingsItem_;
};
