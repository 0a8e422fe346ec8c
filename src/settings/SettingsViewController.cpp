/*
 * Builds the settings form from the shared Settings object. Each picker's selection handler writes
 * the chosen value straight back through a Settings setter. The disclosure rows push the name
 * editor or a plug-in's settings form onto the navigation stack. Done reports closing to the
 * delegate. Every handler holds only weak references, so the form's elements never keep the
 * controller or themselves alive.
 */
#include "settings/SettingsViewController.h"

#include "Foundation/NSBundle.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UINavigationController.h"
#include "export/ExportInfo.h"
#include "export/ExportSettingsViewController.h"
#include "settings/FVDocumentNameViewController.h"
#include "store/Settings.h"

namespace {

// Stores the picker's value through the setter whenever a choice is made.
void storeSettingsChoices(FVChoiceElement& picker, void (Settings::*setter)(const std::string&)) {
    // A strong capture would make the picker own itself through its own handler. shared_from_this
    // needs the picker to be already owned by a shared_ptr, which the initWith factories provide.
    std::weak_ptr<FormElement> weakPicker = picker.shared_from_this();
    picker.setOnSelected([weakPicker, setter](FormElement&) {
        auto element = std::dynamic_pointer_cast<FVChoiceElement>(weakPicker.lock());
        // A negative index means nothing is chosen, so nothing is stored and the stored setting
        // stays as it was.
        if (!element || element->selected() < 0) return;
        (Settings::sharedSettings().*setter)(element->selectedString());
    });
}

// A title with an empty value and a disclosure arrow, used for rows that only lead to another
// screen.
std::shared_ptr<FormLabelElement> settingsDisclosureRow(const std::string& title) {
    auto row = std::make_shared<FormLabelElement>(title, "");
    row->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
    return row;
}

}  // namespace

// buildForm uses shared_from_this, so it can only run after make_shared has given the controller
// an owner. Calling it from the constructor would throw or fail.
std::shared_ptr<SettingsViewController> SettingsViewController::create() {
    auto controller = std::make_shared<SettingsViewController>();
    controller->buildForm();
    return controller;
}

// Sections are added in display order: image processing, PDF options, names, then export plug-ins.
void SettingsViewController::buildForm() {
    auto& settings = Settings::sharedSettings();
    auto root = std::make_shared<FormRootElement>(NSLocalizedString("Settings"));
    root->setGrouped(true);
    root->setControllerName(kClassName);

    auto imaging = std::make_shared<FormSection>(NSLocalizedString("Image Processing"));
    // Each picker opens on the value Settings holds now. Its setter keeps that value current from
    // then on.
    auto enhancement = DefaultEnhancementController::initWithDefaultEnhancement(settings.defaultEnhancement());
    storeSettingsChoices(*enhancement, &Settings::setDefaultEnhancement);
    imaging->addElement(enhancement);
    root->addSection(imaging);

    auto pdf = std::make_shared<FormSection>(NSLocalizedString("PDF Options"));
    auto dimension = PageDimensionController::initWithPageDimension(settings.pdfPageSize());
    storeSettingsChoices(*dimension, &Settings::setPdfPageSize);
    pdf->addElement(dimension);
    auto orientation = PageOrientationController::initWithPageOrientation(settings.pdfPageOrientation());
    storeSettingsChoices(*orientation, &Settings::setPdfPageOrientation);
    pdf->addElement(orientation);
    root->addSection(pdf);

    // Untitled, so the names row stands alone in its own group.
    auto naming = std::make_shared<FormSection>();
    auto names = settingsDisclosureRow(NSLocalizedString("Smart Document Names"));
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    names->setOnSelected([weakSelf](FormElement&) {
        auto self = weakSelf.lock();
        // If the controller is gone or not inside a navigation controller, the tap does nothing.
        if (auto navigation = self ? self->navigationController() : nullptr)
            navigation->pushViewControllerAnimated(FVDocumentNameViewController::create(), true);
    });
    naming->addElement(names);
    root->addSection(naming);

    root->addSection(exportPluginsSection());
    setRoot(root);
}

// Adds a row only for plug-ins that have a settings controller. If none have one, the section is
// still added, with no rows.
std::shared_ptr<FormSection> SettingsViewController::exportPluginsSection() {
    auto section = std::make_shared<FormSection>(NSLocalizedString("Export Plugins"));
    const auto& info = ExportInfo::sharedExportInfo();
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    for (const auto& plugin : info.exportPlugins()) {
        if (!ExportSettingsViewController::pluginHasSettingsController(plugin)) continue;
        auto row = settingsDisclosureRow(info.localizedTitleForPlugin(plugin));
        row->setOnSelected([weakSelf, plugin](FormElement&) {
            auto self = weakSelf.lock();
            auto navigation = self ? self->navigationController() : nullptr;
            // The form is made afresh on each tap. It is pushed only when both it and a navigation
            // controller exist.
            auto form = ExportSettingsViewController::exportSettingsViewControllerForPlugin(plugin);
            if (navigation && form) navigation->pushViewControllerAnimated(form, true);
        });
        section->addElement(row);
    }
    return section;
}

// Runs on every appearance. It reinstalls Done on the left and clears the right button, so the
// form's own right-hand button never shows here.
void SettingsViewController::viewWillAppear(bool animated) {
    std::weak_ptr<UIViewController> weakSelf = std::static_pointer_cast<UIViewController>(shared_from_this());
    navigationItem()->setLeftBarButtonItem(UIBarButtonItem::initWithBarButtonSystemItemTargetAction(
        UIBarButtonSystemItem::Done, [weakSelf](UIBarButtonItem&) {
            if (auto self = std::static_pointer_cast<SettingsViewController>(weakSelf.lock())) self->done();
        }));
    navigationItem()->setRightBarButtonItem(nullptr);
    FVFormViewController::viewWillAppear(animated);
}

// Does nothing once the delegate has been released.
void SettingsViewController::done() {
    if (auto delegate = this->delegate()) delegate->settingsViewControllerDidClose(*this);
}
