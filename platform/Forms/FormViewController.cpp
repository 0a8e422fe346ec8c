/*
 * Runs a form's screen. A TableSource object is the table's data source and delegate: it maps
 * table indexes onto the root's visible sections and elements and asks each element for its cell,
 * height and reaction to selection. The table is made in loadView, and setRoot and viewWillAppear
 * reload it. Selection passes from the table to TableSource, to the controller, to the element,
 * which may open a sub-form through controllerForRoot (a lookup by registered class name) or go
 * back through popToPreviousRootElement.
 */
#include "Forms/FormViewController.h"

#include "Forms/FormAppearance.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"

// Registers this class under the name every root uses by default, so controllerForRoot finds it
// for plain roots.
FOLIVO_REGISTER_CLASS(FormViewController, FormViewController)

class FormViewController::TableSource : public UITableViewDataSource, public UITableViewDelegate {
public:
    explicit TableSource(FormViewController& owner) : owner_(owner) {}

    // Table section indexes count only visible sections, so hiding a section shifts the indexes
    // after it. Visible sections are recomputed on every call, and an out-of-range index gives
    // null.
    std::shared_ptr<FormSection> section(long index) const {
        if (!owner_.root_) return nullptr;
        auto sections = owner_.root_->visibleSections();
        return index >= 0 && index < static_cast<long>(sections.size()) ? sections[static_cast<std::size_t>(index)] : nullptr;
    }

    long numberOfSectionsInTableView(UITableView&) override {
        return owner_.root_ ? static_cast<long>(owner_.root_->visibleSections().size()) : 0;
    }
    long tableViewNumberOfRowsInSection(UITableView&, long index) override {
        auto s = section(index);
        return s ? static_cast<long>(s->visibleElements().size()) : 0;
    }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override {
        auto element = owner_.elementAtIndexPath(indexPath);
        // A path with no element still gets an empty cell, since the table asks for a cell for
        // each row it counted.
        return element ? element->cellForTableViewController(owner_, table)
                       : std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
    }
    std::string tableViewTitleForHeaderInSection(UITableView&, long index) override {
        auto s = section(index);
        return s ? s->title() : "";
    }
    std::string tableViewTitleForFooterInSection(UITableView&, long index) override {
        auto s = section(index);
        return s ? s->footer() : "";
    }
    bool tableViewCanEditRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
        auto s = section(indexPath.section());
        // A row is editable when its section allows either deleting or moving.
        return s && (s->canDeleteRows() || s->canMoveRows());
    }
    bool tableViewCanMoveRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
        auto s = section(indexPath.section());
        return s && s->canMoveRows();
    }
    void tableViewCommitEditingStyleForRowAtIndexPath(UITableView& table, UITableViewCellEditingStyle style,
                                                      const NSIndexPath& indexPath) override {
        auto s = section(indexPath.section());
        // Only deletes the section allows reach the model. The element is dropped before the row
        // is animated away, so the section's row count already matches the table.
        if (!s || style != UITableViewCellEditingStyle::Delete || !s->canDeleteRows()) return;
        s->userDidRemoveElementAtRow(indexPath.row());
        table.deleteRowsAtIndexPathsWithRowAnimation({indexPath}, UITableViewRowAnimation::Fade);
    }
    void tableViewMoveRowAtIndexPathToIndexPath(UITableView&, const NSIndexPath& from, const NSIndexPath& to) override {
        // Only the source section is checked; the target method below keeps the destination in the
        // same section.
        if (auto s = section(from.section())) s->userDidMoveElementFromRowToRow(from.row(), to.row());
    }
    NSIndexPath tableViewTargetIndexPathForMoveFromRowAtIndexPathToProposedIndexPath(UITableView& table, const NSIndexPath& from,
                                                                                     const NSIndexPath& proposed) override {
        // Rows stay in their own section.
        if (proposed.section() == from.section()) return proposed;
        // A row dragged above its section lands at the first row, and one dragged below lands at
        // the last. For example, from section 1 with 5 rows, a proposal in section 2 gives row 4
        // of section 1.
        const long last = table.numberOfRowsInSection(from.section()) - 1;
        return NSIndexPath::indexPathForRowInSection(proposed.section() < from.section() ? 0 : last, from.section());
    }
    UITableViewCellEditingStyle tableViewEditingStyleForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
        auto s = section(indexPath.section());
        // Rows in a section that only allows moving get no delete control.
        return s && s->canDeleteRows() ? UITableViewCellEditingStyle::Delete : UITableViewCellEditingStyle::None;
    }
    bool tableViewShouldIndentWhileEditingRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
        auto s = section(indexPath.section());
        return s && s->canDeleteRows();
    }
    CGFloat tableViewHeightForRowAtIndexPath(UITableView&, const NSIndexPath& indexPath) override {
        auto element = owner_.elementAtIndexPath(indexPath);
        // Paths with no element get automatic height.
        return element ? element->height() : UITableViewAutomaticDimension;
    }
    UIViewPtr tableViewViewForHeaderInSection(UITableView&, long index) override {
        auto s = section(index);
        return s ? s->headerView() : nullptr;
    }
    void tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override {
        // Forwarded to the controller's virtual handler so subclasses can override it.
        owner_.tableViewDidSelectRowAtIndexPath(table, indexPath);
    }
    void tableViewWillDisplayCellForRowAtIndexPath(UITableView& table, UITableViewCell& cell,
                                                   const NSIndexPath& indexPath) override {
        owner_.tableViewWillDisplayCell(table, cell, indexPath);
    }

private:
    // The controller owns this object and outlives it.
    FormViewController& owner_;
};

FormViewController::FormViewController() : source_(std::make_shared<TableSource>(*this)) {}

FormViewController::FormViewController(std::shared_ptr<FormRootElement> root) : FormViewController() {
    setRoot(std::move(root));
}

// The table may still hold the source, whose owner reference would dangle after this destructor.
// Clearing both stops any further calls into it.
FormViewController::~FormViewController() {
    if (tableView_) {
        tableView_->setDataSource({});
        tableView_->setDelegate({});
    }
}

std::shared_ptr<FormViewController> FormViewController::controllerForRoot(const std::shared_ptr<FormRootElement>& root) {
    std::shared_ptr<FormViewController> controller;
    // The registry is asked for the root's controller name. A null root or an unknown name falls
    // back to a plain FormViewController, which still gets the root set on it.
    if (root) controller = ClassRegistry<FormViewController>::shared().create(root->controllerName());
    if (!controller) controller = std::make_shared<FormViewController>();
    controller->setRoot(root);
    return controller;
}

void FormViewController::setRoot(std::shared_ptr<FormRootElement> root) {
    root_ = std::move(root);
    // A null root keeps the previous title.
    if (root_) setTitle(root_->title());
    // There is no reload before the view is loaded; loadView reads the root then.
    if (tableView_) tableView_->reloadData();
}

std::shared_ptr<UITableView> FormViewController::tableView() {
    // view() is called for its effect of loading the view, which creates tableView_ through
    // loadView.
    view();
    return tableView_;
}

void FormViewController::loadView() {
    // The style is fixed when the table is made. Calling setGrouped or setRoot later with another
    // style doesn't change it.
    const bool grouped = root_ && root_->isGrouped();
    tableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().bounds(),
                                               grouped ? UITableViewStyle::Grouped : UITableViewStyle::Plain);
    tableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    tableView_->setDataSource(source_);
    tableView_->setDelegate(source_);
    setView(tableView_);
}

void FormViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    if (!tableView_) return;
    // Uses the root's appearance, including one inherited from an enclosing form, and otherwise
    // the default appearance.
    const auto look = root_ && root_->ownAppearance() ? root_->ownAppearance() : FormAppearance::defaultAppearance();
    // The background colour is set only for grouped tables.
    if (root_ && root_->isGrouped()) tableView_->setBackgroundColor(look->tableBackgroundColor);
    tableView_->setSeparatorColor(look->tableSeparatorColor);
    tableView_->reloadData();
}

void FormViewController::setEditingAnimated(bool editing, bool animated) {
    UIViewController::setEditingAnimated(editing, animated);
    // The table follows the screen's editing mode, so sections that allow deleting or moving show
    // their controls.
    if (tableView_) tableView_->setEditingAnimated(editing, animated);
}

void FormViewController::displayViewController(const std::shared_ptr<UIViewController>& controller) {
    if (!controller) return;
    if (auto navigation = navigationController()) {
        navigation->pushViewControllerAnimated(controller, true);
        return;
    }
    presentViewControllerAnimatedCompletion(UINavigationController::initWithRootViewController(controller), true);
}

void FormViewController::displayViewControllerForRoot(const std::shared_ptr<FormRootElement>& root) {
    displayViewController(controllerForRoot(root));
}

void FormViewController::popToPreviousRootElement() {
    auto navigation = navigationController();
    // Pops only when this screen is on top of a stack with another screen below it. Otherwise, for
    // example when it is the only screen in a presented navigation controller, it is dismissed.
    if (navigation && navigation->viewControllers().size() > 1 && navigation->topViewController().get() == this) {
        navigation->popViewControllerAnimated(true);
        return;
    }
    dismissViewControllerAnimatedCompletion(true);
}

std::shared_ptr<FormElement> FormViewController::elementAtIndexPath(const NSIndexPath& indexPath) const {
    // Uses the same visible-only indexing as the table, so a path maps to the element the table
    // drew there.
    auto section = source_->section(indexPath.section());
    if (!section) return nullptr;
    const auto elements = section->visibleElements();
    if (indexPath.row() < 0 || indexPath.row() >= static_cast<long>(elements.size())) return nullptr;
    return elements[static_cast<std::size_t>(indexPath.row())];
}

// A linear walk over visible rows, so a hidden element, or one not in this root, gives no path.
std::optional<NSIndexPath> FormViewController::indexPathForElement(const std::shared_ptr<FormElement>& element) const {
    if (!root_ || !element) return std::nullopt;
    const auto sections = root_->visibleSections();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const auto elements = sections[s]->visibleElements();
        for (std::size_t r = 0; r < elements.size(); ++r) {
            if (elements[r] == element)
                return NSIndexPath::indexPathForRowInSection(static_cast<long>(r), static_cast<long>(s));
        }
    }
    return std::nullopt;
}

std::shared_ptr<UITableViewCell> FormViewController::cellForElement(const std::shared_ptr<FormElement>& element) {
    auto indexPath = indexPathForElement(element);
    // Null when the element has no visible row or the view was never loaded.
    return indexPath && tableView_ ? tableView_->cellForRowAtIndexPath(*indexPath) : nullptr;
}

void FormViewController::reloadCellForElement(const std::shared_ptr<FormElement>& element) {
    auto indexPath = indexPathForElement(element);
    // Does nothing for hidden elements or before the view is loaded.
    if (indexPath && tableView_) tableView_->reloadRowsAtIndexPathsWithRowAnimation({*indexPath}, UITableViewRowAnimation::None);
}

void FormViewController::tableViewDidSelectRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) {
    // Holds the screen alive while the element runs, since the element may pop or dismiss it. This
    // requires the controller to be held by a shared_ptr.
    auto keep = shared_from_this();
    if (auto element = elementAtIndexPath(indexPath)) element->selectedInController(*this, table, indexPath);
}

// An empty hook for subclasses.
void FormViewController::tableViewWillDisplayCell(UITableView&, UITableViewCell&, const NSIndexPath&) {}
