/*
 * Shows one folder level of a connector's tree in a plain table and drives the listing for it. The
 * nested PickerTableSource serves rows from the picker's content_ and forwards taps to
 * didSelectRow. That method either reports a folder to the delegate or pushes a deeper picker,
 * which inherits the delegate and gets a depth one higher. loadContent asks the connector for the
 * listing, shows an overlay and arms a timer. pendingRequest_ is the token shared by the answer,
 * the failure and the timeout: whichever comes first ends the wait and turns the others into
 * no-ops.
 */
#include "export/ExportDirectoryPickerViewController.h"

#include "Dispatch/Dispatch.h"
#include "Foundation/NSBundle.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIScreen.h"
#include "export/ExportInfo.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+HUD.h"

class ExportDirectoryPickerViewController::PickerTableSource : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit PickerTableSource(ExportDirectoryPickerViewController& owner) : owner_(owner) {}

    // The count is read from the picker on every call, so reloadData after a listing is enough to
    // refresh the rows.
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return static_cast<long>(owner_.content_.size()); }

    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override {
        auto cell = table.dequeueReusableCellWithIdentifier("Cell");
        // A reused cell keeps its old settings, which is why every property below is set on each
        // call, not only on new cells.
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "Cell");
        auto item = owner_.directoryItemAtIndexPath(indexPath);
        // A row with no item gets a blank cell rather than a failure.
        if (!item) return cell;
        cell->textLabel()->setText(item->displayTitle());
        // Files are listed for orientation only: greyed and not selectable.
        cell->textLabel()->setEnabled(item->isDirectory());
        cell->setUserInteractionEnabled(item->isDirectory());
        cell->setSelectionStyle(item->isDirectory() ? UITableViewCellSelectionStyle::Default : UITableViewCellSelectionStyle::None);
        // The disclosure arrow marks only folders that open a deeper level; at the pick level a
        // tap takes the folder, so no arrow is shown.
        cell->setAccessoryType(item->isDirectory() && !owner_.tapPicks() ? UITableViewCellAccessoryType::DisclosureIndicator
                                                                          : UITableViewCellAccessoryType::None);
        return cell;
    }

    std::optional<NSIndexPath> tableViewWillSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
        auto item = owner_.directoryItemAtIndexPath(indexPath);
        // Returning no index path refuses the selection, so file rows and rows past the end never
        // reach didSelectRow.
        if (!item || !item->isDirectory()) return std::nullopt;
        return indexPath;
    }

    void tableViewDidSelectRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override { owner_.didSelectRow(indexPath); }

private:
    // The picker owns this object and outlives it.
    ExportDirectoryPickerViewController& owner_;
};

ExportDirectoryPickerViewController::ExportDirectoryPickerViewController(const Engine& engine,
                                                                         std::shared_ptr<ExportDirectoryItem> directory)
    : engine_(Engine::engineForPlugin(engine.pluginName())), source_(std::make_shared<PickerTableSource>(*this)) {
    // The start folder is the one passed in, else the connector's root, else null when there is no
    // connector.
    currentDirectory_ = directory ? std::move(directory) : (engine_ ? engine_->rootDirectory() : nullptr);
    // An empty level means the Select-button mode; a value means a tap picks at that depth.
    hierarchyLevel_ = ExportInfo::sharedExportInfo().hierarchyLevel(engine.pluginName());
}

ExportDirectoryPickerViewController::~ExportDirectoryPickerViewController() {
    if (tableView_) {
        // The source holds a plain reference to this picker; detaching it keeps a table that
        // outlives the picker from calling back into it.
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
}

std::shared_ptr<ExportDirectoryPickerViewController> ExportDirectoryPickerViewController::initWithEngineClass(const Engine& engine) {
    return initWithEngineClassDirectory(engine, nullptr);
}

std::shared_ptr<ExportDirectoryPickerViewController> ExportDirectoryPickerViewController::initWithEngineClassDirectory(
    const Engine& engine, std::shared_ptr<ExportDirectoryItem> directory) {
    // The picker has to be owned by a shared_ptr before the weak pointer handed to the connector
    // below can be made from it.
    auto picker = std::make_shared<ExportDirectoryPickerViewController>(engine, std::move(directory));
    // The connector reports to the picker, which it must not keep alive.
    if (picker->engine_) picker->engine_->setDirectoryDelegate(std::weak_ptr<ExportEngineDirectoryContentDelegate>(picker));
    return picker;
}

double ExportDirectoryPickerViewController::listingTimeLimit() {
    // Presence is checked first because doubleForKey alone gives the same zero for a missing key
    // and a stored zero; e.g. nothing stored gives 30, a stored 5 gives 5, a stored 0 or -1 gives
    // 30.
    const auto stored = NSUserDefaults::standardUserDefaults()->objectForKey(kTimeLimitKey);
    if (!stored) return kDefaultTimeLimit;
    const double seconds = NSUserDefaults::standardUserDefaults()->doubleForKey(kTimeLimitKey);
    // A limit that is no positive number would hide the overlay at once or never.
    return seconds > 0 ? seconds : kDefaultTimeLimit;
}

std::shared_ptr<UITableView> ExportDirectoryPickerViewController::tableView() {
    // Calling view() runs loadView on first access, so the table exists before it is returned.
    view();
    return tableView_;
}

void ExportDirectoryPickerViewController::loadView() {
    // The table starts at the screen's size and then follows its parent's size through the
    // autoresizing mask.
    tableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(), UITableViewStyle::Plain);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(source_);
    tableView_->setDelegate(source_);
    setView(tableView_);
}

void ExportDirectoryPickerViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    // A null current folder shows an empty title.
    setTitle(currentDirectory_ ? currentDirectory_->displayTitle() : "");
    // With a pick level, folders are taken by tapping a row, so no Select button is added.
    if (hierarchyLevel_) return;
    // The button's action captures only a weak pointer, so the button does not keep the picker
    // alive.
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto select = UIBarButtonItem::initWithTitleStyleTargetAction(NSLocalizedString("Select"), UIBarButtonItemStyle::Done,
                                                                  [weakSelf](UIBarButtonItem&) {
                                                                      if (auto self = std::static_pointer_cast<ExportDirectoryPickerViewController>(weakSelf.lock()))
                                                                          self->chooseDirectory();
                                                                  });
    navigationItem()->setRightBarButtonItem(select);
}

void ExportDirectoryPickerViewController::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    // Once, when the picker first comes on screen: coming back from a deeper folder keeps the list.
    if (loadRequests_ == 0) loadContent();
}

void ExportDirectoryPickerViewController::loadContent() {
    // Counted before the connector check, so a picker without a connector also records its one
    // attempt and viewDidAppear does not try again.
    ++loadRequests_;
    if (!engine_) return;
    // Request numbers start at 1, which leaves 0 free to mean that no listing is awaited.
    const uint64_t request = ++lastRequest_;
    pendingRequest_ = request;
    UIViewControllerHUD::showHudWithText(*this, NSLocalizedString("Loading"));
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    // The timer carries its request number; listingTimedOut ignores it once an answer has cleared
    // pendingRequest_ or a newer request has replaced it.
    dispatch_after(listingTimeLimit(), dispatch_get_main_queue(), [weakSelf, request] {
        if (auto self = std::static_pointer_cast<ExportDirectoryPickerViewController>(weakSelf.lock())) self->listingTimedOut(request);
    });
    // Asked last, so the token, overlay and timer are already in place even if the connector
    // answers before this call returns.
    engine_->loadContent(currentDirectory_);
}

void ExportDirectoryPickerViewController::listingTimedOut(uint64_t request) {
    // A timer for a listing that was already answered, failed or replaced does nothing.
    if (pendingRequest_ != request) return;
    // Clearing the token here makes an answer that arrives later be logged and dropped.
    pendingRequest_ = 0;
    FVLogError("Folder list of {} did not arrive within {} seconds", engine_ ? engine_->pluginName() : "", listingTimeLimit());
    UIViewControllerHUD::hideHud(*this);
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error"), NSLocalizedString("The folder list did not arrive in time."));
}

std::shared_ptr<ExportDirectoryItem> ExportDirectoryPickerViewController::directoryItemAtIndexPath(const NSIndexPath& indexPath) const {
    // Negative or past-the-end rows give nullptr, which every caller treats as no item.
    if (indexPath.row() < 0 || indexPath.row() >= static_cast<long>(content_.size())) return nullptr;
    return content_[static_cast<std::size_t>(indexPath.row())];
}

void ExportDirectoryPickerViewController::chooseDirectory() {
    // The strong reference keeps the picker alive while the delegate runs, even if the delegate
    // dismisses it.
    auto keep = shared_from_this();
    if (auto d = delegate()) d->exportDirectoryPickerDidPickDirectory(*this, currentDirectory_);
}

bool ExportDirectoryPickerViewController::tapPicks() const {
    // Picks only when a level is set and this picker's depth equals it; e.g. with level 1 the root
    // picker (depth 0) opens folders and the picker it pushes (depth 1) picks them.
    return hierarchyLevel_ && static_cast<uint64_t>(*hierarchyLevel_) == currentHierarchyLevel_;
}

void ExportDirectoryPickerViewController::didSelectRow(const NSIndexPath& indexPath) {
    auto keep = shared_from_this();
    auto folder = directoryItemAtIndexPath(indexPath);
    // Only folders act on a tap; this repeats the willSelect test for any caller that reaches this
    // method without it.
    if (!folder || !folder->isDirectory()) return;
    if (tapPicks()) {
        if (auto d = delegate()) d->exportDirectoryPickerDidPickDirectory(*this, folder);
        return;
    }
    if (!engine_) return;
    // The child picker starts at the tapped folder and builds its own connector and listing from
    // this one's plug-in.
    auto next = initWithEngineClassDirectory(*engine_, folder);
    // The weak pointer itself is handed on, so the child reports to the same delegate without
    // owning it.
    next->setDelegate(delegate_);
    next->setCurrentHierarchyLevel(currentHierarchyLevel_ + 1);
    // Without a navigation controller the new picker is dropped and nothing is shown.
    if (auto navigation = navigationController()) navigation->pushViewControllerAnimated(next, true);
}

void ExportDirectoryPickerViewController::engineDidLoadContentForDirectory(Engine&, const std::vector<std::shared_ptr<ExportDirectoryItem>>& content,
                                                                           const std::shared_ptr<ExportDirectoryItem>& directory) {
    // A zero token means the timeout already fired or nothing was asked for, so a late answer
    // cannot replace the list or hide an overlay that is already gone.
    if (pendingRequest_ == 0) {
        FVLogInfo("A folder list that came too late is ignored");
        return;
    }
    pendingRequest_ = 0;
    content_ = content;
    // A null folder in the answer keeps the current one.
    if (directory) currentDirectory_ = directory;
    if (tableView_) tableView_->reloadData();
    UIViewControllerHUD::hideHud(*this);
}

void ExportDirectoryPickerViewController::engineFailedToLoadContentForDirectoryWithError(Engine&, const NSError& error) {
    // The same token test as for an answer: after a timeout the user has already seen an alert, so
    // a late failure is only logged.
    if (pendingRequest_ == 0) {
        FVLogInfo("A folder list failure that came too late is ignored: {}", error.localizedDescription());
        return;
    }
    pendingRequest_ = 0;
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error"), error.localizedDescription());
    UIViewControllerHUD::hideHud(*this);
}
