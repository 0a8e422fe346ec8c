#include "plugins/evernote/EvernoteForms.h"

#include "Forms/FormBooleanElement.h"
#include "Forms/FormEntryElement.h"
#include "Forms/FormLabelElement.h"
#include "Forms/FormMultilineElement.h"
#include "Forms/FormRootElement.h"
#include "Forms/FormSection.h"
#include "Forms/FormViewController.h"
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

EvernoteExportSettingsViewController::EvernoteExportSettingsViewController(std::string pluginName)
    : ExportSettingsViewController(std::move(pluginName)), engine_(std::make_shared<EvernoteEngine>()) {}

void EvernoteExportSettingsViewController::viewDidLoad() {
    ExportSettingsViewController::viewDidLoad();
    auto section = std::make_shared<FormSection>(NSLocalizedString("Misc"));
    defaultTagsElement_ = std::make_shared<FormEntryElement>(NSLocalizedString("Default tags"), engine_->defaultTags(),
                                                             NSLocalizedString("Comma-separated tags"));
    locationElement_ = std::make_shared<FormBooleanElement>(NSLocalizedString("Add location"), engine_->isSharingLocation());
    locationElement_->setOnValueChanged([weak = std::weak_ptr(locationElement_)](auto&&...) {
        auto element = weak.lock();
        // Turning it on asks for the place at once; what the user answers does not change the switch.
        if (element && element->boolValue()) FVGeocoder::sharedGeocoder()->requestLocationAuthorization();
    });
    section->addElement(defaultTagsElement_);
    section->addElement(locationElement_);
    if (root()) root()->addSection(section);
}

void EvernoteExportSettingsViewController::viewWillDisappear(bool animated) {
    ExportSettingsViewController::viewWillDisappear(animated);
    if (!defaultTagsElement_) return;
    engine_->setDefaultTags(defaultTagsElement_->textValue());
    engine_->setIsSharingLocation(locationElement_->boolValue());
}

// MARK: - Export form

EvernoteExportViewController::EvernoteExportViewController() = default;

void EvernoteExportViewController::registerForms() {
    ExportViewController::registerExportViewControllerForPlugin<EvernoteExportViewController>("Evernote");
    ExportSettingsViewController::registerExportSettingsFormForPlugin(
        "Evernote", [](const std::string& plugin) { return std::make_shared<EvernoteExportSettingsViewController>(plugin); });
}

std::shared_ptr<EvernoteEngine> EvernoteExportViewController::evernoteEngine() {
    if (!engine_) engine_ = std::make_shared<EvernoteEngine>();
    return engine_;
}

std::string EvernoteExportViewController::titleForDirectoryLabel() const { return NSLocalizedString("Notebook"); }

std::shared_ptr<FormSection> EvernoteExportViewController::firstSection() const {
    auto* form = dynamic_cast<const FormViewController*>(static_cast<const UIViewController*>(this));
    if (!form || !form->root()) return nullptr;
    return form->root()->sectionWithIndex(0);
}

std::shared_ptr<FormEntryElement> EvernoteExportViewController::titleEntry() const {
    auto section = firstSection();
    if (!section) return nullptr;
    for (const auto& element : section->elements())
        if (auto entry = std::dynamic_pointer_cast<FormEntryElement>(element);
            entry && !std::dynamic_pointer_cast<FormMultilineElement>(element))
            return entry;
    return nullptr;
}

void EvernoteExportViewController::viewDidLoad() {
    ExportViewController::viewDidLoad();
    tagLabel_ = std::make_shared<FormLabelElement>(NSLocalizedString("Tags"), tags());
    descriptionMultiline_ = std::make_shared<FormMultilineElement>();
    descriptionMultiline_->setTitle(NSLocalizedString("Description"));
    if (auto section = firstSection()) {
        section->addElement(tagLabel_);
        section->addElement(descriptionMultiline_);
    }
}

void EvernoteExportViewController::viewDidAppear(bool animated) {
    ExportViewController::viewDidAppear(animated);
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
    auto engine = engine_ ? engine_ : std::make_shared<EvernoteEngine>();
    if (const std::string defaults = engine->defaultTags(); !defaults.empty()) choices.insert(defaults);
    return MultiSelectTableViewController::stringFromChoices(choices);
}

bool EvernoteExportViewController::validate() {
    auto container = exportContainer();
    if (!container || container->hasMultipleExportables()) return true;
    auto entry = titleEntry();
    const std::string title = entry ? entry->textValue() : container->title();
    if (!title.empty()) return true;
    UIAlertViewHelpers::alertWithBody(NSLocalizedString("Error"), NSLocalizedString("You must specify a title for this note"));
    return false;
}

void EvernoteExportViewController::prepareExportDataForSending() {
    auto container = exportContainer();
    if (!container) return;
    auto options = container->pluginOptions() ? container->pluginOptions() : std::make_shared<Value::Dictionary>();
    if (descriptionMultiline_ && !descriptionMultiline_->textValue().empty())
        options->insert_or_assign(std::string(EvernotePluginOptionDescription), Value(descriptionMultiline_->textValue()));
    Value::Array names;
    for (const auto& tag : MultiSelectTableViewController::choicesFromString(tagLabel_ ? tagLabel_->value() : std::string()))
        names.emplace_back(tag);
    options->insert_or_assign(std::string(EvernotePluginOptionTagNames), Value(std::move(names)));
    // The place comes from the shared geocoder, which follows the device while the app may use it.
    if (evernoteEngine()->isSharingLocation()) {
        const auto place = FVGeocoder::sharedGeocoder()->coordinates();
        if (place.latitude != 0 || place.longitude != 0) locationManagerDidUpdateLocations({CLLocation(place.latitude, place.longitude)});
    }
    if (options != container->pluginOptions()) container->setPluginOptions(options);
}

void EvernoteExportViewController::locationManagerDidUpdateLocations(const std::vector<CLLocation>& locations) {
    auto container = exportContainer();
    if (!container || locations.empty() || !evernoteEngine()->isSharingLocation()) return;
    auto options = container->pluginOptions();
    if (!options) {
        options = std::make_shared<Value::Dictionary>();
        container->setPluginOptions(options);
    }
    const auto place = locations.back().coordinate();
    options->insert_or_assign(std::string(EvernotePluginOptionLatitude), Value(place.latitude));
    options->insert_or_assign(std::string(EvernotePluginOptionLongitude), Value(place.longitude));
}

void EvernoteExportViewController::connect() {
    UIViewControllerHUD::showHudWithText(*this, NSLocalizedString("Connecting"));
    std::weak_ptr<UIViewController> weak = std::static_pointer_cast<UIViewController>(shared_from_this());
    evernoteEngine()->startSessionWithSuccessFailure(
        [weak] {
            auto self = std::static_pointer_cast<EvernoteExportViewController>(weak.lock());
            if (!self) return;
            UIViewControllerHUD::hideHud(*self);
            self->updateForm();
        },
        [weak](const NSError& error) {
            auto self = std::static_pointer_cast<EvernoteExportViewController>(weak.lock());
            if (!self) return;
            UIViewControllerHUD::hideHud(*self);
            if (error.code() == 1) {
                UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
                    NSLocalizedString("Error"),
                    NSLocalizedString("Login or password incorrect. Do you want to edit your connection credentials?"),
                    NSLocalizedString("NO"), {NSLocalizedString("YES")},
                    [weak](long) {
                        if (auto self = std::static_pointer_cast<EvernoteExportViewController>(weak.lock())) self->showSettings();
                    },
                    [weak] {
                        auto self = std::static_pointer_cast<EvernoteExportViewController>(weak.lock());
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
    if (auto section = firstSection()) {
        for (const auto& element : section->elements()) {
            auto label = std::dynamic_pointer_cast<FormLabelElement>(element);
            if (!label || label->key() != "directoryLabel") continue;
            auto remembered = evernoteEngine()->defaults()->directoryForType(ExportUserDefaults::DefaultDirectory);
            label->setValue(remembered ? remembered->displayTitle() : std::string());
            label->setObject(remembered);
        }
    }
    if (tagLabel_) tagLabel_->setValue(tags());
    if (auto* form = dynamic_cast<FormViewController*>(static_cast<UIViewController*>(this))) form->tableView()->reloadData();
}

void EvernoteExportViewController::multiSelectTableViewControllerDidFinishSelectChoices(const std::set<std::string>& choices) {
    if (tagLabel_) tagLabel_->setValue(MultiSelectTableViewController::stringFromChoices(choices));
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void EvernoteExportViewController::multiSelectTableViewControllerDidCancel() {
    if (auto navigation = navigationController()) navigation->popViewControllerAnimated(true);
}

void EvernoteExportViewController::settingsDone() { connect(); }

void EvernoteExportViewController::showSettings() {
    auto settings = ExportSettingsViewController::exportSettingsViewControllerForPlugin("Evernote");
    if (!settings) return;
    auto navigation = UINavigationController::initWithRootViewController(settings);
    presentViewControllerAnimatedCompletion(navigation, true);
}
