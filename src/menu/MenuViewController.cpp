/*
 * Runs the side menu as a table with three sections. Sections 0 and 2 come from a map of fixed
 * items that is built on first use and then kept; section 1 mirrors a fetched results controller
 * of tags sorted by name, with one "No tags" row when there are none. Selecting a row builds a
 * fresh screen and passes it to showViewControllerModal, which either replaces the front
 * navigation stack or presents a form sheet from the window's root. Fetched-results callbacks turn
 * tag inserts, deletes and updates into row updates between beginUpdates and endUpdates;
 * shownTagCount_, taken from the table's last row count, tells them whether the placeholder row is
 * on screen. Whenever the container opens or closes the menu, the width is set again and the table
 * reloads.
 */
#include "menu/MenuViewController.h"

#include "Foundation/NSBundle.h"
#include "Logging/Logging.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UISplitViewController.h"
#include "UIKit/UIWindow.h"
#include "documents/AllDocumentListController.h"
#include "documents/DocumentListController.h"
#include "documents/TagDocumentListController.h"
#include "export/BgUploadViewController.h"
#include "export/Export.h"
#include "help/AboutViewController.h"
#include "help/HelpViewController.h"
#include "settings/TagsViewController.h"
#include "store/DocumentManager.h"
#include "store/Tag.h"
#include "ui/FlatSectionHeaderView.h"
#include "ui/MenuCell.h"
#include "ui/UIViewController+FV.h"
#include "wifisharing/WifiSharingController.h"

namespace {

// Every row uses this one identifier, whether it is a fixed, tag or placeholder row, so
// configureCellAtIndexPath must reset whatever a previous row left on a reused cell.
constexpr const char* kMenuCellIdentifier = "Cell";
constexpr size_t kMenuTagsFetchBatchSize = 8;
constexpr CGFloat kMenuCaretWidth = 10;

// Moves a fetched-results row into the table's tags section: the controller puts all tags in its
// own section 0, while the table shows them in section 1.
NSIndexPath menuTagsRow(long row) { return NSIndexPath::indexPathForRowInSection(row, MenuViewController::kTagsSection); }

// A small chevron left of a tag's name: the tag rows sit under the "Tags" header. Its one character
// is set in a size that fits the caret's width; the row's own size would not, and the label would
// show an ellipsis in its place.
UIViewPtr menuMakeCaretView() {
    auto caret = std::make_shared<UILabel>(CGRectMake(0, 0, kMenuCaretWidth, MenuViewController::kRowHeight));
    caret->setFont(UIFont::systemFontOfSize(15));
    caret->setText("\u203A");
    caret->setTextAlignment(NSTextAlignment::Center);
    caret->setTextColor(UIColor::grayColor());
    caret->setAutoresizingMask(UIViewAutoresizingFlexibleHeight);
    return caret;
}

// Makes a factory for screens built with their default constructor; each call of the returned
// function makes a new instance, so every tap gets a fresh screen.
template <class Screen>
std::function<std::shared_ptr<UIViewController>()> menuPlainScreen() {
    return [] { return std::make_shared<Screen>(); };
}

}  // namespace

MenuViewController::MenuViewController() { setTitle(NSLocalizedString("Menu")); }

MenuViewController::~MenuViewController() {
    if (tagsFetchedResultsController_) tagsFetchedResultsController_->setDelegate({});
    if (tableView_) {
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
}

// Uses shared_from_this, so it works only once a shared_ptr owns the menu; each weak pointer
// handed to closures and delegates comes from here.
std::shared_ptr<MenuViewController> MenuViewController::self() {
    return std::static_pointer_cast<MenuViewController>(shared_from_this());
}

// ---------------------------------------------------------------------------------------------
// Items

MenuItem MenuViewController::menuItemForControllerClassTitleBadgeSelectorModal(
    std::string className, std::function<std::shared_ptr<UIViewController>()> make, std::string title,
    std::function<std::string(MenuViewController&)> badge, bool modal) {
    return MenuItem{std::move(className), std::move(title), std::move(make), std::move(badge), modal};
}

// The first call fills menuItems_ and later calls return it unchanged. The tags section has no
// entry in the map, which is how sectionArrayForSection and menuItemAtIndexPath tell it apart.
const std::map<long, std::vector<MenuItem>>& MenuViewController::menuItems() {
    if (menuItems_) return *menuItems_;
    // Only Uploads has a badge; its closure counts failed uploads again each time the row is
    // configured, so the number changes whenever the table reloads.
    std::vector<MenuItem> main{
        menuItemForControllerClassTitleBadgeSelectorModal(
            "AllDocumentListController", [] { return FVTableViewController::create<AllDocumentListController>(); },
            NSLocalizedString("Documents"), nullptr, false),
        menuItemForControllerClassTitleBadgeSelectorModal(
            "BgUploadViewController", [] { return BgUploadViewController::init(); }, NSLocalizedString("Uploads"),
            [](MenuViewController& menu) { return menu.uploadErrorCount(); }, false),
        menuItemForControllerClassTitleBadgeSelectorModal("WifiSharingController",
                                                          [] { return WifiSharingController::init(); },
                                                          NSLocalizedString("Wifi Sharing"), nullptr, false),
    };
    std::vector<MenuItem> about{
        menuItemForControllerClassTitleBadgeSelectorModal("HelpViewController", menuPlainScreen<HelpViewController>(),
                                                          NSLocalizedString("Help"), nullptr, false),
        menuItemForControllerClassTitleBadgeSelectorModal(
            "AboutViewController", [] { return AboutViewController::create(); }, NSLocalizedString("About"), nullptr, false),
    };
    menuItems_.emplace();
    (*menuItems_)[kMainSection] = std::move(main);
    (*menuItems_)[kAboutSection] = std::move(about);
    return *menuItems_;
}

const std::vector<MenuItem>* MenuViewController::sectionArrayForSection(long section) {
    const auto& items = menuItems();
    auto found = items.find(section);
    return found == items.end() ? nullptr : &found->second;
}

const MenuItem* MenuViewController::menuItemAtIndexPath(const NSIndexPath& indexPath) {
    const auto* items = sectionArrayForSection(indexPath.section());
    // Returns null for the tags section, which has no vector, and for a row outside its section,
    // such as row 3 of the two-item About section.
    if (!items || indexPath.row() < 0 || indexPath.row() >= static_cast<long>(items->size())) return nullptr;
    return &(*items)[static_cast<size_t>(indexPath.row())];
}

// Counts the exports that match the failed predicate, leaving subentities out, in the shared
// manager's context.
std::string MenuViewController::uploadErrorCount() {
    auto context = DocumentManager::sharedManager().managedObjectContext();
    auto request = Export::fetchRequest();
    request.setPredicate(Export::failedPredicate());
    request.setIncludesSubentities(false);
    NSError error;
    // A missing context is handled like a failed count: both end as NSNotFound and take the
    // logging branch.
    const uint64_t count = context ? context->countForFetchRequestError(request, &error) : NSNotFound;
    if (count == NSNotFound) {
        // No count is no badge: an empty one would look like a count the user cannot read.
        FVLogError("{}", error.localizedDescription());
        return {};
    }
    // Zero gives an empty string, so the row shows no badge; a count of 3 gives "3".
    return count > 0 ? std::to_string(count) : std::string();
}

// ---------------------------------------------------------------------------------------------
// Tags

std::shared_ptr<NSFetchedResultsController> MenuViewController::tagsFetchedResultsController() {
    // The controller is made only once, and later calls return it even after a failed fetch, so
    // the fetch is not retried and tagsFetchFailed_ stays set.
    if (tagsFetchedResultsController_) return tagsFetchedResultsController_;
    NSFetchRequest request(std::string(Tag::entityName()));
    request.setFetchBatchSize(kMenuTagsFetchBatchSize);
    request.setSortDescriptors({NSSortDescriptor("name", true)});
    // There is no section key path, so all tags fall in the controller's section 0; "Tags" is its
    // cache name.
    tagsFetchedResultsController_ = NSFetchedResultsController::create(
        std::move(request), DocumentManager::sharedManager().managedObjectContext(), std::nullopt, "Tags");
    // The delegate is held weakly, so the controller does not keep the menu alive; the callbacks
    // below keep the table in step with it.
    tagsFetchedResultsController_->setDelegate(std::weak_ptr<NSFetchedResultsControllerDelegate>(self()));
    NSError error;
    if (!tagsFetchedResultsController_->performFetch(&error)) {
        // The menu stays usable without its tags; the store is left as it is.
        tagsFetchFailed_ = true;
        FVLogError("Unresolved error {}, {}", error.description(), Value(error.userInfo()).description());
    }
    return tagsFetchedResultsController_;
}

long MenuViewController::tagCount() {
    auto results = tagsFetchedResultsController();
    return static_cast<long>(results->fetchedObjects().size());
}

std::shared_ptr<Tag> MenuViewController::tagAtRow(long row) {
    const auto& objects = tagsFetchedResultsController()->fetchedObjects();
    // Rows out of range give null. With no tags, the placeholder's row 0 also lands here, so it is
    // configured as "No tags" and opens nothing.
    if (row < 0 || row >= static_cast<long>(objects.size())) return nullptr;
    return std::dynamic_pointer_cast<Tag>(objects[static_cast<size_t>(row)]);
}

// ---------------------------------------------------------------------------------------------
// Showing screens

std::shared_ptr<RevealViewController> MenuViewController::revealViewController() const {
    // Prefers the app-wide reveal container; failing that, walks up this menu's parents and takes
    // the first one that is a reveal container, or returns null if none is.
    if (auto reveal = std::dynamic_pointer_cast<RevealViewController>(UIViewControllerFV::revealController())) return reveal;
    for (auto parent = parentViewController(); parent; parent = parent->parentViewController()) {
        if (auto reveal = std::dynamic_pointer_cast<RevealViewController>(parent)) return reveal;
    }
    return nullptr;
}

void MenuViewController::applyMenuWidth(RevealViewController& reveal) const {
    // The container's minimum is where a slow drag snaps open rather than back; at the full width
    // every drag short of the whole menu would fall back, so it keeps its own.
    reveal.setLeftViewMaximumWidth(kMenuWidth);
}

void MenuViewController::showViewControllerModal(const std::shared_ptr<UIViewController>& controller, bool modal) {
    if (!controller) return;
    // On a tablet only the document lists go in front; every other screen comes as a sheet.
    const bool isList = std::dynamic_pointer_cast<DocumentListController>(controller) != nullptr;
    // For example, with modal false, Help goes in front on a phone and as a sheet on a tablet; a
    // screen that casts to DocumentListController stays in front on both; a modal item is a sheet
    // everywhere.
    if (modal || (UI_USER_INTERFACE_IDIOM() == UIUserInterfaceIdiom::Pad && !isList)) presentAsSheet(controller);
    else showInFront(controller);
}

void MenuViewController::showInFront(const std::shared_ptr<UIViewController>& controller) {
    auto reveal = revealViewController();
    auto front = reveal ? reveal->frontViewController() : nullptr;
    std::shared_ptr<UINavigationController> target;
    // When the front is a split view, its first child must be a navigation controller; otherwise
    // the front itself must be one. Anything else is logged and nothing is shown.
    if (auto split = std::dynamic_pointer_cast<UISplitViewController>(front)) {
        if (!split->viewControllers().empty())
            target = std::dynamic_pointer_cast<UINavigationController>(split->viewControllers().front());
    } else {
        target = std::dynamic_pointer_cast<UINavigationController>(front);
    }
    if (!target) {
        FVLogWarn("No front navigation to show {} in", controller->className());
        return;
    }
    // Replaces the whole stack without animation, so the screen has nothing to go back to; the
    // only animation is the menu sliding closed.
    target->setViewControllersAnimated({controller}, false);
    reveal->showFrontViewControllerAnimated(true);
}

void MenuViewController::presentAsSheet(const std::shared_ptr<UIViewController>& controller) {
    // Presents from the window's root view controller, and hideModalViewController dismisses from
    // the same one.
    auto window = UIViewControllerFV::applicationWindow();
    auto presenter = window ? window->rootViewController() : nullptr;
    if (!presenter) {
        FVLogWarn("No window to present {} in", controller->className());
        return;
    }
    auto navigation = UINavigationController::initWithRootViewController(controller);
    // Both closures hold weak pointers: the Done item lives in the sheet, and the completion,
    // which slides the menu closed once the sheet is up, may run after the menu or the container
    // is gone.
    std::weak_ptr<MenuViewController> weak = self();
    controller->navigationItem()->setLeftBarButtonItem(
        UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Done, [weak](UIBarButtonItem&) {
            if (auto menu = weak.lock()) menu->hideModalViewController();
        }));
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    std::weak_ptr<RevealViewController> weakReveal = revealViewController();
    presenter->presentViewControllerAnimatedCompletion(navigation, true, [weakReveal] {
        if (auto reveal = weakReveal.lock()) reveal->showFrontViewControllerAnimated(true);
    });
}

void MenuViewController::hideModalViewController() {
    auto window = UIViewControllerFV::applicationWindow();
    if (auto presenter = window ? window->rootViewController() : nullptr) presenter->dismissViewControllerAnimatedCompletion(true);
}

// Unlike the other sheets, settings is presented by the menu itself, and
// settingsViewControllerDidClose dismisses it from the menu again.
void MenuViewController::showSettings() {
    auto settings = SettingsViewController::create();
    settings->setDelegate(std::weak_ptr<SettingsViewControllerDelegate>(self()));
    auto navigation = UINavigationController::initWithRootViewController(settings);
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    presentViewControllerAnimatedCompletion(navigation, true);
}

void MenuViewController::settingsViewControllerDidClose(SettingsViewController&) {
    dismissViewControllerAnimatedCompletion(true);
}

// No document is given; the screen takes the same route as a row with modal false, so on a tablet
// it is a sheet unless it is a document list.
void MenuViewController::showTagEditor() { showViewControllerModal(TagsViewController::initWithDocument(nullptr), false); }

// ---------------------------------------------------------------------------------------------
// View

void MenuViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto root = view();
    root->setBackgroundColor(UIColor::whiteColor());
    tableView_ = std::make_shared<UITableView>(root->bounds(), UITableViewStyle::Plain);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableView_->setDelegate(std::weak_ptr<UITableViewDelegate>(self()));
    tableView_->setDataSource(std::weak_ptr<UITableViewDataSource>(self()));
    tableView_->setSeparatorStyle(UITableViewCellSeparatorStyle::None);
    root->addSubview(tableView_);
    if (auto reveal = revealViewController()) applyMenuWidth(*reveal);
}

void MenuViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // The gear item is built once and kept in settingsItem_. Its closure holds only a weak pointer
    // because the menu owns the item, and a strong capture would keep both alive.
    if (!settingsItem_) {
        std::weak_ptr<MenuViewController> weak = self();
        settingsItem_ = UIBarButtonItem::initWithImageStyleTargetAction(
            UIImage::imageNamed("gear"), UIBarButtonItemStyle::Bordered, [weak](UIBarButtonItem&) {
                if (auto menu = weak.lock()) menu->showSettings();
            });
        settingsItem_->setAccessibilityLabel(NSLocalizedString("Settings"));
    }
    navigationItem()->setLeftBarButtonItem(settingsItem_);
}

void MenuViewController::revealControllerWillChangeLeftViewShown(RevealViewController& reveal, bool) {
    // Before the menu's view goes in, so that the first opening already slides by the menu's width.
    applyMenuWidth(reveal);
    // The reload counts the Uploads badge and the tag documents again, and shows tag moves, which
    // the batch updates leave out.
    if (tableView_) tableView_->reloadData();
}

// ---------------------------------------------------------------------------------------------
// Table

long MenuViewController::tableViewNumberOfRowsInSection(UITableView&, long section) {
    if (section != kTagsSection) {
        const auto* items = sectionArrayForSection(section);
        return items ? static_cast<long>(items->size()) : 0;
    }
    // tagCount must come first: on the first call it makes the fetch, and only after that is
    // tagsFetchFailed_ known.
    const long tags = tagCount();
    // A failed fetch shows no row at all, not even the placeholder, and the change batches then
    // fall back to a reload.
    if (tagsFetchFailed_) return 0;
    // Recorded for the next batch of tag changes: 0 tags returns 1 row, the placeholder, and
    // records 0; 3 tags returns 3 and records 3.
    shownTagCount_ = tags;
    return tags == 0 ? 1 : tags;
}

std::string MenuViewController::tableViewTitleForHeaderInSection(UITableView&, long section) {
    if (section == kTagsSection) return NSLocalizedString("Tags");
    if (section == kAboutSection) return NSLocalizedString("About");
    return {};
}

UIViewPtr MenuViewController::tableViewViewForHeaderInSection(UITableView& table, long section) {
    // The main section has no header view and, below, a header height of 0. Only the tags header
    // gets the Edit title; the About header gets an empty one.
    if (section == kMainSection) return nullptr;
    const std::string button = section == kTagsSection ? NSLocalizedString("Edit") : std::string();
    std::weak_ptr<MenuViewController> weak = self();
    return std::make_shared<FlatSectionHeaderView>(CGRectMake(0, 0, view()->bounds().size.width, kHeaderHeight), kMenuWidth,
                                                   tableViewTitleForHeaderInSection(table, section), button,
                                                   [weak](UIControl&) {
                                                       if (auto menu = weak.lock()) menu->showTagEditor();
                                                   });
}

CGFloat MenuViewController::tableViewHeightForHeaderInSection(UITableView&, long section) {
    return section == kMainSection ? 0 : kHeaderHeight;
}

std::shared_ptr<UITableViewCell> MenuViewController::tableViewCellForRowAtIndexPath(UITableView& table,
                                                                                   const NSIndexPath& indexPath) {
    auto cell = std::dynamic_pointer_cast<MenuCell>(table.dequeueReusableCellWithIdentifier(kMenuCellIdentifier));
    if (!cell) {
        cell = std::make_shared<MenuCell>(UITableViewCellStyle::Default, kMenuCellIdentifier);
        auto caret = menuMakeCaretView();
        cell->addSubview(caret);
        cell->setCaretView(caret);
    }
    configureCellAtIndexPath(*cell, indexPath);
    return cell;
}

void MenuViewController::configureCellAtIndexPath(MenuCell& cell, const NSIndexPath& indexPath) {
    // Clears the badge, the placeholder mark and the caret first, because the cell may have served
    // a tag or placeholder row before.
    setCellBadge(cell, {}, nullptr);
    cell.setTag(0);
    if (auto caret = cell.caretView()) caret->setHidden(true);
    if (indexPath.section() != kTagsSection) {
        const auto* item = menuItemAtIndexPath(indexPath);
        if (!item) return;
        cell.textLabel()->setText(item->title);
        // A fixed row gets an orange badge when its item's closure returns text, such as "2" for
        // two failed uploads; rows without a closure keep the cleared badge.
        if (item->badge) setCellBadge(cell, item->badge(*this), UIColor::orangeColor());
        return;
    }
    if (auto tag = tagAtRow(indexPath.row())) configureTagCell(cell, *tag);
    else configurePlaceholderCell(cell);
}

void MenuViewController::setCellBadge(MenuCell& cell, const std::string& text, UIColorPtr color) {
    auto badge = cell.badgeView();
    badge->setBadgeText(text);
    // A colour only for a badge that shows: no text is no badge at all.
    badge->setBadgeColor(text.empty() ? nullptr : std::move(color));
    badge->setHidden(text.empty());
    badge->setAccessibilityLabel(text);
}

void MenuViewController::configureTagCell(MenuCell& cell, const Tag& tag) {
    cell.textLabel()->setText(tag.name());
    cell.setTag(0);
    if (auto caret = cell.caretView()) caret->setHidden(false);
    // Every tag row shows its document count, even "0", because the text is never empty; no colour
    // is passed.
    setCellBadge(cell, std::to_string(tag.documents().size()), nullptr);
}

void MenuViewController::configurePlaceholderCell(MenuCell& cell) {
    cell.textLabel()->setText(NSLocalizedString("No tags"));
    // Marks the cell as the "No tags" row; configureTagCell sets the tag back to 0 when the cell
    // is reused for a tag.
    cell.setTag(kPlaceholderCellTag);
    if (auto caret = cell.caretView()) caret->setHidden(true);
    setCellBadge(cell, {}, nullptr);
}

// A tag row gets a new TagDocumentListController for that tag; the placeholder row has no tag and
// gets null.
std::shared_ptr<UIViewController> MenuViewController::screenForRowAtIndexPath(const NSIndexPath& indexPath) {
    if (indexPath.section() == kTagsSection) {
        auto tag = tagAtRow(indexPath.row());
        if (!tag) return nullptr;
        auto list = FVTableViewController::create<TagDocumentListController>();
        list->setTag(tag);
        return list;
    }
    const auto* item = menuItemAtIndexPath(indexPath);
    return item && item->makeScreen ? item->makeScreen() : nullptr;
}

void MenuViewController::tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
    auto screen = screenForRowAtIndexPath(indexPath);
    if (!screen) {
        // The "No tags" row opens nothing.
        table.deselectRowAtIndexPathAnimated(indexPath, true);
        return;
    }
    const auto* item = indexPath.section() == kTagsSection ? nullptr : menuItemAtIndexPath(indexPath);
    showViewControllerModal(screen, item && item->modal);
}

// ---------------------------------------------------------------------------------------------
// Fetched results
//
// Whether the "No tags" row is there is the table's own count before the change (none, it showed
// the placeholder), never a cell's mark: a cell off screen, or not made yet, says nothing.

void MenuViewController::controllerWillChangeContent(NSFetchedResultsController&) {
    batch_ = TagBatch{};
    batch_.active = true;
    // Without a table, after a failed fetch, or before the table has counted the tag rows, a
    // change cannot be matched to rows on screen. In those cases beginUpdates is skipped and the
    // table reloads once the batch ends.
    if (!tableView_ || tagsFetchFailed_ || !shownTagCount_) {
        batch_.reloadAtEnd = true;
        return;
    }
    batch_.placeholderShown = *shownTagCount_ == 0;
    // tagCount() is read as the count after the change: if 2 were shown and 0 remain,
    // placeholderNeeded is set; if 0 were shown, placeholderShown is set.
    batch_.placeholderNeeded = *shownTagCount_ > 0 && tagCount() == 0;
    tableView_->beginUpdates();
}

void MenuViewController::controllerDidChangeObjectAtIndexPathForChangeTypeNewIndexPath(
    NSFetchedResultsController&, const std::shared_ptr<NSManagedObject>& object, std::optional<NSIndexPath> indexPath,
    NSFetchedResultsChangeType type, std::optional<NSIndexPath> newIndexPath) {
    if (!batch_.active || batch_.reloadAtEnd) return;
    switch (type) {
    case NSFetchedResultsChangeInsert:
        if (newIndexPath) insertTagRow(*newIndexPath);
        break;
    case NSFetchedResultsChangeDelete:
        if (indexPath) deleteTagRow(*indexPath);
        break;
    case NSFetchedResultsChangeUpdate:
        if (indexPath) reconfigureTagRow(*indexPath, object);
        break;
    case NSFetchedResultsChangeMove:
        // The new order shows at the next reload, when the menu opens or closes.
        break;
    }
}

void MenuViewController::controllerDidChangeContent(NSFetchedResultsController&) {
    if (!batch_.active) return;
    // The flag is read before the reset; endUpdates pairs with the beginUpdates that was made only
    // when reloadAtEnd was false.
    const bool reload = batch_.reloadAtEnd;
    batch_ = TagBatch{};
    if (!tableView_) return;
    if (reload) tableView_->reloadData();
    else tableView_->endUpdates();
}

void MenuViewController::insertTagRow(const NSIndexPath& newIndexPath) {
    // The first insert into an empty list turns the placeholder row into the tag. 0 tags showed 1
    // row and 1 tag still shows 1, so row 0 is reloaded rather than inserted; adding 2 tags
    // therefore reloads row 0 and inserts one row.
    if (batch_.placeholderShown) {
        batch_.placeholderShown = false;
        tableView_->reloadRowsAtIndexPathsWithRowAnimation({menuTagsRow(0)}, UITableViewRowAnimation::None);
        return;
    }
    tableView_->insertRowsAtIndexPathsWithRowAnimation({menuTagsRow(newIndexPath.row())}, UITableViewRowAnimation::Fade);
}

void MenuViewController::deleteTagRow(const NSIndexPath& indexPath) {
    // Mirrors insertTagRow: when the last tags go, one deleted row is reloaded as "No tags"
    // instead. Going from 2 tags to 0 deletes one row and reloads the other, which leaves 1 row.
    if (batch_.placeholderNeeded) {
        batch_.placeholderNeeded = false;
        tableView_->reloadRowsAtIndexPathsWithRowAnimation({menuTagsRow(indexPath.row())}, UITableViewRowAnimation::None);
        return;
    }
    tableView_->deleteRowsAtIndexPathsWithRowAnimation({menuTagsRow(indexPath.row())}, UITableViewRowAnimation::Fade);
}

void MenuViewController::reconfigureTagRow(const NSIndexPath& indexPath, const std::shared_ptr<NSManagedObject>& object) {
    // If the table gives no cell for the row, nothing is done here; the row is configured when its
    // cell is next made.
    auto cell = std::dynamic_pointer_cast<MenuCell>(tableView_->cellForRowAtIndexPath(menuTagsRow(indexPath.row())));
    auto tag = std::dynamic_pointer_cast<Tag>(object);
    if (cell && tag) configureTagCell(*cell, *tag);
}
