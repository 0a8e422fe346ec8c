/*
 * Builds the note service's export screens on top of the generic export forms. The settings form
 * adds a default-tags entry and a location switch after the base's rows, and writes both back to
 * the connector whenever it disappears. The export form adds a tags row and a description box and
 * connects when it is first shown. It opens the tag chooser on the navigation stack and hears the
 * result as the chooser's delegate. Before sending, it copies the description, the tags and, while
 * sharing is on, the device place into the job's plugin options. The chooser wraps its table's
 * data source so that its title shows as the header.
 */
#include "plugins/evernote/EvernoteForms.h"

#include <algorithm>

#include "Forms/FormBooleanElement.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormLabelElement.h"
#include "Forms/FormMultilineElement.h"
#include "Forms/FormRootElement.h"
#include "Forms/FormSection.h"
#include "Forms/FormViewController.h"
#include "Foundation/NSString+Comparison.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "Foundation/NSBundle.h"
#include "UIKit/UINavigationController.h"
#include "export/ExportContainer.h"
#include "export/ExportUserDefaults.h"
#include "export/MultiSelectTableViewController.h"
#include "plugins/evernote/EvernoteEngine.h"
#include "store/FVGeocoder.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+HUD.h"

// MARK: - Settings

EvernoteExportSettingsViewController::EvernoteExportSettingsViewController() : EvernoteExportSettingsViewController("Evernote") {}

// Only passes the plugin name to the footer base; the no-argument constructor passes the service's
// own name.
EvernoteExportSettingsViewController::EvernoteExportSettingsViewController(std::string pluginName)
    : SettingFailureFooter(std::move(pluginName)) {}

std::shared_ptr<EvernoteEngine> EvernoteExportSettingsViewController::evernoteEngine() const {
    // When the base's engine is the note-service connector, it is returned as is; otherwise a
    // connector is made here once, kept in ownEngine_ and reused, so later calls read and write
    // the same object.
    if (auto connector = std::dynamic_pointer_cast<EvernoteEngine>(engine())) return connector;
    // A form made before the connector class was registered (a test) still reads the same stored values.
    if (!ownEngine_) const_cast<EvernoteExportSettingsViewController*>(this)->ownEngine_ = std::make_shared<EvernoteEngine>();
    return ownEngine_;
}

void EvernoteExportSettingsViewController::viewDidLoad() {
    // The base builds its sections first, so the Misc section added below always comes after them.
    ExportSettingsViewController::viewDidLoad();
    auto engine = evernoteEngine();
    auto section = std::make_shared<FormSection>(NSLocalizedString("Misc"));
    // Both rows start from the values stored in the connector, and viewWillDisappear writes them
    // back there.
    defaultTagsElement_ = std::make_shared<FormEntryElement>(NSLocalizedString("Default tags"), engine->defaultTags(),
                                                             NSLocalizedString("Comma-separated tags"));
    locationElement_ = std::make_shared<FormBooleanElement>(NSLocalizedString("Add location"), engine->isSharingLocation());
    // The callback holds the element weakly because the element keeps the callback, and a strong
    // capture would keep the element alive through itself.
    locationElement_->setOnValueChanged([weak = std::weak_ptr(locationElement_)](auto&&...) {
        auto element = weak.lock();
        // Turning it on asks for the place at once; what the user answers does not change the switch.
        if (element && element->boolValue()) FVGeocoder::sharedGeocoder()->requestLocationAuthorization();
    });
    section->addElement(defaultTagsElement_);
    section->addElement(locationElement_);
    root()->addSection(section);
    // The base showed its rows already; the table learns of the new ones.
    setRoot(root());
}

void EvernoteExportSettingsViewController::viewWillDisappear(bool animated) {
    ExportSettingsViewController::viewWillDisappear(animated);
    // defaultTagsElement_ and locationElement_ are only set together in viewDidLoad, so a form
    // whose view never loaded saves nothing, and locationElement_ is never read empty here.
    if (!defaultTagsElement_) return;
    auto engine = evernoteEngine();
    // Saving happens on every disappearance, so leaving the screen in any way stores the edited
    // values.
    engine->setDefaultTags(defaultTagsElement_->textValue());
    engine->setIsSharingLocation(locationElement_->boolValue());
}

// MARK: - Tag chooser

// Answers the section header with the chooser's title and hands everything else to the list's own
// source, so the rows and check marks stay the list's.
class EvernoteMultiSelectTableViewController::HeaderSource : public UITableViewDataSource {
public:
    HeaderSource(EvernoteMultiSelectTableViewController& owner, std::shared_ptr<UITableViewDataSource> inner)
        : owner_(owner), inner_(std::move(inner)) {}

    // With no inner source, the wrapper reports no rows and no cells instead of forwarding.
    long tableViewNumberOfRowsInSection(UITableView& table, long section) override {
        return inner_ ? inner_->tableViewNumberOfRowsInSection(table, section) : 0;
    }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView& table, const NSIndexPath& indexPath) override {
        return inner_ ? inner_->tableViewCellForRowAtIndexPath(table, indexPath) : nullptr;
    }
    // Every section gets the same header, read from the owner on each call, so a title set after
    // loading still shows.
    std::string tableViewTitleForHeaderInSection(UITableView&, long) override { return owner_.title(); }

private:
    // The chooser owns this object and outlives it.
    EvernoteMultiSelectTableViewController& owner_;
    std::shared_ptr<UITableViewDataSource> inner_;
};

EvernoteMultiSelectTableViewController::~EvernoteMultiSelectTableViewController() {
    // The table's source is cleared only when loadView installed the wrapper, so the table stops
    // asking an object that refers back to this chooser.
    if (headerSource_) MultiSelectTableViewController::tableView()->setDataSource({});
}

void EvernoteMultiSelectTableViewController::loadView() {
    MultiSelectTableViewController::loadView();
    // The wrapper is installed only when the base's view is a table; it keeps whatever source the
    // base set as its inner one, so rows and check marks still come from it.
    auto table = std::dynamic_pointer_cast<UITableView>(view());
    if (table) {
        headerSource_ = std::make_shared<HeaderSource>(*this, table->dataSource());
        table->setDataSource(headerSource_);
    }
    // The bar buttons hold the chooser weakly. The navigation item owns the buttons and their
    // actions, so a strong capture would keep the chooser alive through its own item.
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    auto item = navigationItem();
    // Done and Cancel go to the base's done() and cancel(); once the chooser is released, a tap
    // does nothing.
    item->setRightBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Done, [weakSelf](UIBarButtonItem&) {
        if (auto self = std::dynamic_pointer_cast<MultiSelectTableViewController>(weakSelf.lock())) self->done();
    }));
    item->setLeftBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(UIBarButtonSystemItem::Cancel, [weakSelf](UIBarButtonItem&) {
        if (auto self = std::dynamic_pointer_cast<MultiSelectTableViewController>(weakSelf.lock())) self->cancel();
    }));
}

// MARK: - Export form

EvernoteExportViewController::EvernoteExportViewController() = default;

// Registers this form class and a settings-form factory under the same plugin name; the factory
// hands the plugin name on to the settings constructor.
void EvernoteExportViewController::registerForms() {
    ExportViewController::registerExportViewControllerForPlugin<EvernoteExportViewController>("Evernote");
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Evernote", [](const std::string& plugin) { return std::make_shared<EvernoteExportSettingsViewController>(plugin); });
}

std::shared_ptr<EvernoteEngine> EvernoteExportViewController::evernoteEngine() const {
    if (auto connector = std::dynamic_pointer_cast<EvernoteEngine>(engine())) return connector;
    // This is the same lookup as in the settings form; ownEngine_ is mutable so this const
    // accessor can make and keep the fallback connector.
    if (!ownEngine_) ownEngine_ = std::make_shared<EvernoteEngine>();
    return ownEngine_;
}

std::string EvernoteExportViewController::titleForDirectoryLabel() { return NSLocalizedString("Notebook"); }

void EvernoteExportViewController::viewDidLoad() {
    ExportViewController::viewDidLoad();
    // The row callback holds the form weakly because the form owns the row.
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    // The tags row starts from tags(), which gives the job's keywords plus the default tags;
    // tapping it opens the chooser.
    tagLabel_ = std::make_shared<FormLabelElement>(NSLocalizedString("Tags"), tags());
    tagLabel_->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    tagLabel_->setOnSelected([weakSelf](FormElement&) {
        if (auto self = std::dynamic_pointer_cast<EvernoteExportViewController>(weakSelf.lock())) self->chooseTags();
    });
    descriptionMultiline_ = std::make_shared<FormMultilineElement>();
    descriptionMultiline_->setTitle(NSLocalizedString("Description"));
    // The new rows join the base's first section, after the rows the base put there.
    auto section = root()->sectionWithIndex(0);
    section->addElement(tagLabel_);
    section->addElement(descriptionMultiline_);
    // The base showed its rows already; the table learns of the new ones.
    setRoot(root());
}

void EvernoteExportViewController::viewDidAppear(bool animated) {
    ExportViewController::viewDidAppear(animated);
    // The right bar button, if there is one, is enabled again on every appearance.
    if (auto item = navigationItem()->rightBarButtonItem()) item->setEnabled(true);
    // Only when first shown, not on coming back from the chooser or the settings.
    if (!connectedOnce_) {
        connectedOnce_ = true;
        connect();
    }
}

std::string EvernoteExportViewController::tags() const {
    std::set<std::string> choices;
    if (auto container = exportContainer()) choices = container->keywords();
    // Example: keywords {"beach", "trip"} and default tags "work, home" give the set {"beach",
    // "trip", "work, home"}. The default string is not split here, and a default equal to a
    // keyword collapses in the set.
    if (const std::string defaults = evernoteEngine()->defaultTags(); !defaults.empty()) choices.insert(defaults);
    // The resulting text is what the row shows; prepareExportDataForSending and chooseTags split
    // it back with choicesFromString.
    return MultiSelectTableViewController::stringFromChoices(choices);
}

bool EvernoteExportViewController::validate() {
    auto container = exportContainer();
    // There is nothing to check without a job, and a job with several items may go without a
    // title; only a single item needs a non-empty title entry.
    if (!container || container->hasMultipleExportables()) return true;
    if (titleEntry() && !titleEntry()->textValue().empty()) return true;
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error"), NSLocalizedString("You must specify a title for this note"));
    return false;
}

void EvernoteExportViewController::prepareExportDataForSending() {
    // The base fills its options first; this method then adds to the same dictionary.
    ExportViewController::prepareExportDataForSending();
    auto container = exportContainer();
    if (!container) return;
    // It works on the job's dictionary in place when there is one, otherwise on a new one that is
    // attached below.
    auto options = container->pluginOptions() ? container->pluginOptions() : std::make_shared<Value::Dictionary>();
    // An empty description removes any earlier key, so a cleared box does not send an old
    // description.
    if (descriptionMultiline_ && !descriptionMultiline_->textValue().empty())
        options->insert_or_assign(std::string(EvernotePluginOptionDescription), Value(descriptionMultiline_->textValue()));
    else
        options->erase(std::string(EvernotePluginOptionDescription));
    Value::Array names;
    // Tags come from the row's text, not from tags(), so the chooser's edits count. An empty row
    // gives an empty array, which is still written.
    for (const auto& tag : MultiSelectTableViewController::choicesFromString(tagLabel_ ? tagLabel_->value() : std::string()))
        names.emplace_back(tag);
    options->insert_or_assign(std::string(EvernotePluginOptionTagNames), Value(std::move(names)));
    // This compares pointers: only a newly made dictionary needs attaching, because the job's own
    // dictionary was already changed in place.
    if (options != container->pluginOptions()) container->setPluginOptions(options);
    // The place comes from the shared geocoder, which follows the device while the app may use it.
    if (evernoteEngine()->isSharingLocation()) {
        const auto place = FVGeocoder::sharedGeocoder()->coordinates();
        // A place with both coordinates zero is skipped. Any other pair goes through the same path
        // as a location update.
        if (place.latitude != 0 || place.longitude != 0) locationManagerDidUpdateLocations({CLLocation(place.latitude, place.longitude)});
    }
}

void EvernoteExportViewController::locationManagerDidUpdateLocations(const std::vector<CLLocation>& locations) {
    auto container = exportContainer();
    // Nothing happens without a job, with an empty list, or while sharing is off, so an update
    // that arrives after the switch is turned off is dropped.
    if (!container || locations.empty() || !evernoteEngine()->isSharingLocation()) return;
    auto options = container->pluginOptions();
    if (!options) {
        options = std::make_shared<Value::Dictionary>();
        container->setPluginOptions(options);
    }
    // Only the list's last entry is used.
    const auto place = locations.back().coordinate();
    options->insert_or_assign(std::string(EvernotePluginOptionLatitude), Value(place.latitude));
    options->insert_or_assign(std::string(EvernotePluginOptionLongitude), Value(place.longitude));
}

void EvernoteExportViewController::connect() {
    // The HUD stays up until one of the two handlers below hides it.
    UIViewControllerHUD::showHudWithText(*this, NSLocalizedString("Connecting"));
    // Both handlers, and the alert handlers inside them, hold the form weakly, so a form closed
    // during connecting is left alone.
    std::weak_ptr<UIViewController> weak = std::static_pointer_cast<UIViewController>(shared_from_this());
    evernoteEngine()->startSessionWithSuccessFailure(
        [weak] {
            auto self = std::dynamic_pointer_cast<EvernoteExportViewController>(weak.lock());
            if (!self) return;
            UIViewControllerHUD::hideHud(*self);
            // On success, updateForm refreshes the folder and tags from the stored defaults and
            // the connector.
            self->updateForm();
        },
        [weak](const NSError& error) {
            auto self = std::dynamic_pointer_cast<EvernoteExportViewController>(weak.lock());
            if (!self) return;
            UIViewControllerHUD::hideHud(*self);
            // Error code 1 offers to edit the credentials; any other error shows its description
            // and ends the export through the delegate.
            if (error.code() == 1) {
                UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
                    NSLocalizedString("Error"),
                    NSLocalizedString("Login or password incorrect. Do you want to edit your connection credentials?"),
                    NSLocalizedString("NO"), {NSLocalizedString("YES")},
                    [weak](long) {
                        if (auto self = std::dynamic_pointer_cast<EvernoteExportViewController>(weak.lock())) self->showSettings();
                    },
                    [weak] {
                        auto self = std::dynamic_pointer_cast<EvernoteExportViewController>(weak.lock());
                        if (!self) return;
                        if (auto delegate = self->delegate()) delegate->exportViewControllerDidCancel(*self);
                    });
                return;
            }
            UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error"), error.localizedDescription());
            if (auto delegate = self->delegate()) delegate->exportViewControllerDidCancel(*self);
        });
}

void EvernoteExportViewController::updateForm() {
    // The folder is reset to the stored default on every successful connect, including the one
    // after settingsDone.
    setDirectory(defaults()->directoryForType(ExportUserDefaults::DefaultDirectory));
    if (tagLabel_) tagLabel_->setValue(tags());
    // reloadData refreshes every row, because both the folder row and the tags row may have
    // changed.
    if (isViewLoaded()) tableView()->reloadData();
}

void EvernoteExportViewController::chooseTags() {
    auto navigation = navigationController();
    // Without a navigation controller, the tap does nothing.
    if (!navigation) return;
    auto choices = evernoteEngine()->availableTags();
    // Tags are shown in localized, case-insensitive order, for example "apple", "Banana",
    // "cherry".
    std::sort(choices.begin(), choices.end(), [](const std::string& a, const std::string& b) {
        return NSStringComparison::localizedCaseInsensitiveCompare(a, b) == NSOrderedAscending;
    });
    // The row's current text becomes the preselected set, which is shared with the chooser.
    auto selected = std::make_shared<MultiSelectTableViewController::ChoiceSet>(
        MultiSelectTableViewController::choicesFromString(tagLabel_ ? tagLabel_->value() : std::string()));
    auto chooser = std::make_shared<EvernoteMultiSelectTableViewController>(std::move(choices), std::nullopt, selected);
    chooser->setTitle(NSLocalizedString("Evernote Tags"));
    // Several tags may be checked at once.
    chooser->setExclusiveSelection(false);
    // The delegate is held weakly, so the chooser does not keep this form alive.
    chooser->setDelegate(std::weak_ptr<MultiSelectTableViewControllerDelegate>(
        std::dynamic_pointer_cast<EvernoteExportViewController>(shared_from_this())));
    navigation->pushViewControllerAnimated(chooser, true);
}

void EvernoteExportViewController::multiSelectTableViewControllerDidFinishSelectChoices(MultiSelectTableViewController& controller,
                                                                                       const std::set<std::string>&) {
    // The chosen set is read from the chooser itself; the set argument is not used.
    if (tagLabel_) tagLabel_->setValue(MultiSelectTableViewController::stringFromChoices(*controller.selectedChoices()));
    // Only the tags cell is reloaded, and only while the view exists.
    if (isViewLoaded()) reloadCellForElement(tagLabel_);
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void EvernoteExportViewController::multiSelectTableViewControllerDidCancel(MultiSelectTableViewController&) {
    // Cancel pops the chooser and leaves the tags row as it was.
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

// Returning from the settings reconnects, which on success also refreshes the folder and tags.
void EvernoteExportViewController::settingsDone() { connect(); }
