/*
 * Runs the smart document naming screen and keeps the stored name components equal to its rows.
 * create wraps the controller in a shared_ptr before initialize runs, because initialize and every
 * row callback capture weak pointers taken from shared_from_this. Each component row opens a
 * catalogue of groups read from the bundled JSON resource; choosing an entry sets the row's
 * component and returns to this screen. refresh and refreshExample both go through updateExample,
 * which stores the rows' components and asks the generator for the next name. While the screen is
 * shown, a one-second timer repeats this.
 */
#include "settings/FVDocumentNameViewController.h"

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSJSONSerialization.h"
#include "Logging/Logging.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UINavigationController.h"
#include "store/DocumentManager.h"
#include "store/FVDocumentNameGenerator.h"
#include "store/FVEnvironment.h"
#include "store/FVGeocoder.h"

namespace {

// Seconds between example refreshes while the screen is visible.
constexpr double kNameExampleRefreshInterval = 1.0;
// Seconds to wait after a row deletion before the rows are read again.
constexpr double kNameRowRemovalSettleDelay = 0.5;

// The catalogue's groups; no value (logged) when the resource cannot be read or is not a list.
std::optional<Value::Array> readNameComponentCatalogue() {
    auto path = NSBundle::mainBundle().pathForResourceOfType("DocumentNameComponents", "json");
    if (!path) {
        FVLogError("Error while reading document name components: {}", "the catalogue is missing");
        return std::nullopt;
    }
    auto bytes = NSFileManager::defaultManager().contentsAtPath(*path);
    if (!bytes) {
        FVLogError("Error while reading document name components: {}", "the catalogue cannot be read");
        return std::nullopt;
    }
    NSError error;
    auto catalogue = NSJSONSerialization::JSONObjectWithData(NSStringFromData(*bytes), &error);
    if (!catalogue) {
        FVLogError("Error while reading document name components: {}", error.description());
        return std::nullopt;
    }
    if (!catalogue->isArray()) {
        FVLogError("Error while reading document name components: {}", "the catalogue is not a list of groups");
        return std::nullopt;
    }
    return catalogue->asArray();
}

// Catalogue titles come from the "OtherLocalizable" table, not the default one.
std::string otherLocalized(const std::string& key) { return NSLocalizedStringFromTable(key, "OtherLocalizable"); }

}  // namespace

std::shared_ptr<FVDocumentNameViewController> FVDocumentNameViewController::create() {
    // initialize runs only once the shared_ptr exists, since weakSelf calls shared_from_this,
    // which cannot be used inside a constructor.
    auto controller = std::shared_ptr<FVDocumentNameViewController>(new FVDocumentNameViewController());
    controller->initialize();
    return controller;
}

FVDocumentNameViewController::~FVDocumentNameViewController() {
    // The timer's callback holds only a weak pointer; invalidating it stops further ticks.
    if (timer_) timer_->invalidate();
}

std::weak_ptr<FVDocumentNameViewController> FVDocumentNameViewController::weakSelf() {
    return std::static_pointer_cast<FVDocumentNameViewController>(shared_from_this());
}

void FVDocumentNameViewController::initialize() {
    auto root = std::make_shared<FormRootElement>(NSLocalizedString("Smart Document Names"));
    root->setGrouped(true);

    auto switchSection = std::make_shared<FormSection>();
    customNameEnabled_ = std::make_shared<FormBooleanElement>(NSLocalizedString("Smart Document Names"),
                                                              FVDocumentNameGenerator().isSmartDocumentNameEnabled());
    auto weak = weakSelf();
    customNameEnabled_->setOnValueChanged([weak](FormElement&) {
        if (auto self = weak.lock()) self->switchChanged();
    });
    switchSection->addElement(customNameEnabled_);
    root->addSection(switchSection);

    exampleSection_ = std::make_shared<FormSection>(NSLocalizedString("Your documents will be named as follow:"));
    exampleLabel_ = std::make_shared<FormLabelElement>("", "");
    exampleSection_->addElement(exampleLabel_);
    root->addSection(exampleSection_);

    componentsSection_ = std::make_shared<QComponentsSection>("");
    componentsSection_->setDelegate(weak);
    componentsSection_->setCanDeleteRows(true);
    root->addSection(componentsSection_);
    // Stored components become rows in their stored order; null entries are dropped by
    // addElementWithComponent.
    if (auto stored = FVDocumentNameGenerator().loadComponents()) {
        for (const auto& component : *stored) addElementWithComponent(component);
    }

    addItemSection_ = std::make_shared<FormSection>();
    addItemLabel_ = std::make_shared<FormLabelElement>(NSLocalizedString("Add item..."), "");
    addItemLabel_->setOnSelected([weak](FormElement&) {
        if (auto self = weak.lock()) self->addItem();
    });
    addItemSection_->addElement(addItemLabel_);
    root->addSection(addItemSection_);
    setRoot(root);
}

std::shared_ptr<FVDocumentNameItemElement> FVDocumentNameViewController::templateElement() {
    auto item = std::make_shared<FVDocumentNameItemElement>();
    item->setGrouped(true);
    // Each row gets its own catalogue section, so the JSON resource is read once for every row
    // created.
    item->addSection(catalogueSection(item));
    return item;
}

std::shared_ptr<FormSection> FVDocumentNameViewController::catalogueSection(
    const std::shared_ptr<FVDocumentNameItemElement>& item) {
    auto section = std::make_shared<FormSection>();
    auto catalogue = readNameComponentCatalogue();
    // An unreadable catalogue gives the row an empty section, not an error.
    if (!catalogue) return section;
    std::weak_ptr<FVDocumentNameItemElement> weakItem = item;
    for (const auto& group : *catalogue) {
        const auto title = group["title"].stringValue();
        const Value& entries = group["components"];
        // A group without a text title or a list of components is skipped.
        if (!title || !entries.isArray()) continue;
        auto groupRow = std::make_shared<FormRootElement>(otherLocalized(*title));
        groupRow->setGrouped(true);
        auto groupSection = std::make_shared<FormSection>();
        for (const auto& entry : entries.asArray()) {
            // An entry of a kind this version does not know makes no row.
            auto component = FVDocumentNameComponent::componentFromJSON(entry);
            if (!component) continue;
            // The localized title is set on the component itself, so the row picks up the
            // localized text when the entry is chosen.
            component->setTitle(otherLocalized(component->title()));
            groupSection->addElement(catalogueElement(component, weakItem));
        }
        groupRow->addSection(groupSection);
        section->addElement(groupRow);
    }
    return section;
}

std::shared_ptr<FormElement> FVDocumentNameViewController::catalogueElement(
    const std::shared_ptr<FVDocumentNameComponent>& component, const std::weak_ptr<FVDocumentNameItemElement>& item) {
    auto weak = weakSelf();
    // Custom-string components become text entries edited in place; all other components become
    // labels chosen with a tap.
    if (auto custom = std::dynamic_pointer_cast<FVDocumentNameCustomStringComponent>(component)) {
        auto entry = std::make_shared<FormEntryElement>(custom->title(), custom->string(), "");
        entry->setDelegate(weak);
        // Each change writes the typed text into this row's own catalogue component, makes it the
        // row's component and refreshes. The screen stays on the entry until editing ends, when
        // formEntryDidEndEditing returns to this screen.
        entry->setOnValueChanged([weak, item, custom](FormElement& element) {
            // The cast holds because this callback is installed only on the FormEntryElement made
            // just above.
            custom->setString(static_cast<FormEntryElement&>(element).textValue());
            auto row = item.lock();
            auto self = weak.lock();
            if (!row || !self) return;
            row->setTitle(custom->title());
            row->setComponent(custom);
            self->refresh();
        });
        return entry;
    }
    auto label = std::make_shared<FormLabelElement>(component->title(), component->stringValue());
    // A tap sets the row's component, refreshes, and pops back from the catalogue screens.
    label->setOnSelected([weak, item, component](FormElement&) {
        auto row = item.lock();
        auto self = weak.lock();
        if (!row || !self) return;
        row->setTitle(component->title());
        row->setComponent(component);
        self->refresh();
        self->returnToEditor();
    });
    return label;
}

void FVDocumentNameViewController::addElementWithComponent(const std::shared_ptr<FVDocumentNameComponent>& component) {
    if (!component) return;
    auto item = templateElement();
    item->setTitle(component->title());
    item->setComponent(component);
    componentsSection_->addElement(item);
}

std::vector<std::shared_ptr<FVDocumentNameComponent>> FVDocumentNameViewController::components() const {
    std::vector<std::shared_ptr<FVDocumentNameComponent>> list;
    for (const auto& element : componentsSection_->elements()) {
        auto item = std::dynamic_pointer_cast<FVDocumentNameItemElement>(element);
        // Rows without a component, and elements of any other kind, are left out of the result.
        if (item && item->component()) list.push_back(item->component());
    }
    return list;
}

void FVDocumentNameViewController::refresh() {
    const bool on = customNameEnabled_->boolValue();
    // With the switch off, the list and the add row are hidden and the Edit button is disabled.
    addItemSection_->setHidden(!on);
    componentsSection_->setHidden(!on);
    editButtonItem()->setEnabled(on);
    std::string footer;
    // With no rows, the footer is the date sentence followed directly by the duplicates sentence;
    // with rows, it is the duplicates sentence alone.
    if (componentsSection_->elements().empty())
        footer = NSLocalizedString(
            "By default, your documents are named based on the current date. Add name items to customize your titles.");
    footer += NSLocalizedString("To avoid duplicates, Folivo Scan will append numbers if necessary.");
    exampleSection_->setFooter(footer);
    updateExample();
    // Before the view exists, refresh only updates the elements.
    if (isViewLoaded()) tableView()->reloadData();
}

void FVDocumentNameViewController::refreshExample() {
    updateExample();
    // Only the example cell is reloaded, so a timer tick does not disturb scrolling or row
    // editing.
    if (isViewLoaded()) reloadCellForElement(exampleLabel_);
}

void FVDocumentNameViewController::updateExample() {
    // The rows on screen are the stored components at every moment.
    FVDocumentNameGenerator().storeComponents(components());
    exampleLabel_->setTitle(
        FVDocumentNameGenerator().generateNewNameInManagedObjectContext(DocumentManager::sharedManager().managedObjectContext()));
}

void FVDocumentNameViewController::viewDidLoad() {
    FormViewController::viewDidLoad();
    // The Edit button switches row editing on and off; refresh enables it only while the switch is
    // on.
    navigationItem()->setRightBarButtonItem(editButtonItem());
    refresh();
}

void FVDocumentNameViewController::viewDidAppear(bool animated) {
    FormViewController::viewDidAppear(animated);
    // Location permission is requested on every appearance, but only when the environment has a
    // geocoder.
    if (auto geocoder = FVEnvironment::sharedFVEnvironment().geocoder()) geocoder->requestLocationAuthorization();
    // An earlier timer is invalidated first, so appearing twice never leaves two timers running.
    if (timer_) timer_->invalidate();
    auto weak = weakSelf();
    timer_ = NSTimer::scheduledTimerWithTimeInterval(kNameExampleRefreshInterval, true, [weak](NSTimer&) {
        if (auto self = weak.lock()) self->refreshExample();
    });
}

void FVDocumentNameViewController::viewWillDisappear(bool animated) {
    FormViewController::viewWillDisappear(animated);
    if (timer_) timer_->invalidate();
    // Dropping the pointer leaves the destructor nothing to invalidate.
    timer_.reset();
}

void FVDocumentNameViewController::formEntryDidEndEditing(FormEntryElement&) { returnToEditor(); }

void FVDocumentNameViewController::componentsSectionDidMoveRows(QComponentsSection&) {
    refreshExample();
    // The rows' order has changed, so the example is renamed and the table is redrawn while
    // staying in editing mode.
    reenterEditing();
}

void FVDocumentNameViewController::componentsSectionDidRemoveRow(QComponentsSection&) {
    // The table finishes animating the deletion before the rows are read again.
    auto weak = weakSelf();
    // If the screen is gone when the delay ends, nothing happens.
    dispatch_after(kNameRowRemovalSettleDelay, dispatch_get_main_queue(), [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->refreshExample();
        self->reenterEditing();
    });
}

void FVDocumentNameViewController::switchChanged() {
    const bool on = customNameEnabled_->boolValue();
    FVDocumentNameGenerator().setSmartDocumentNameEnabled(on);
    if (!on) {
        while (!componentsSection_->elements().empty()) componentsSection_->userDidRemoveElementAtRow(0);
    }
    refresh();
}

void FVDocumentNameViewController::addItem() {
    // A new row starts as a literal "-" titled Dash; its catalogue lets the user pick something
    // else.
    auto dash = std::make_shared<FVDocumentNameStringComponent>();
    dash->setString("-");
    dash->setTitle(NSLocalizedString("Dash"));
    addElementWithComponent(dash);
    if (isViewLoaded()) tableView()->reloadData();
    refresh();
}

void FVDocumentNameViewController::reenterEditing() {
    // Editing is turned off, the table is reloaded and editing is turned on again, all without
    // animation, so the cells are rebuilt with their edit controls.
    setEditingAnimated(false, false);
    if (isViewLoaded()) tableView()->reloadData();
    setEditingAnimated(true, false);
}

void FVDocumentNameViewController::returnToEditor() {
    auto navigation = navigationController();
    // Without a navigation controller nothing happens.
    if (!navigation) return;
    // Pops however many catalogue screens are open, back to this controller.
    navigation->popToViewControllerAnimated(std::static_pointer_cast<UIViewController>(shared_from_this()), true);
}
