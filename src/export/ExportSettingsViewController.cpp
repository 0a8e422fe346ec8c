#include "export/ExportSettingsViewController.h"

#include <map>
#include <mutex>
#include <string_view>

#include "Foundation/NSBundle.h"
#include "export/ExportInfo.h"

namespace {

using ExportSettingsFactory = std::shared_ptr<ExportSettingsViewController> (*)(const std::string& pluginName);

// Until a connector brings its own form, its entry makes the plain form: the plug-in's title over
// an empty page, so the settings screen already lists every plug-in that will have settings.
std::shared_ptr<ExportSettingsViewController> makePlainExportSettings(const std::string& pluginName) {
    return std::make_shared<ExportSettingsViewController>(pluginName);
}

struct ExportSettingsForm {
    std::string_view className;
    ExportSettingsFactory make;
};

constexpr ExportSettingsForm kExportSettingsForms[] = {
    {"BoxExportSettingsViewController", &makePlainExportSettings},
    {"DropboxExportSettingsViewController", &makePlainExportSettings},
    {"EmailExportSettingsViewController", &makePlainExportSettings},
    {"EvernoteExportSettingsViewController", &makePlainExportSettings},
    {"ExpensifyExportSettingsViewController", &makePlainExportSettings},
    {"FTPExportSettingsViewController", &makePlainExportSettings},
    {"GoogleDocsExportSettingsViewController", &makePlainExportSettings},
    {"OneNoteExportSettingsViewController", &makePlainExportSettings},
    {"SkyDriveExportSettingsViewController", &makePlainExportSettings},
    {"TwitterExportSettingsViewController", &makePlainExportSettings},
    {"WebDavExportSettingsViewController", &makePlainExportSettings},
};

std::mutex& registeredFormsMutex() {
    static std::mutex mutex;
    return mutex;
}

std::map<std::string, ExportSettingsViewController::Factory>& registeredForms() {
    static std::map<std::string, ExportSettingsViewController::Factory> forms;
    return forms;
}

ExportSettingsViewController::Factory registeredFormFor(const std::string& pluginName) {
    std::lock_guard lock(registeredFormsMutex());
    auto it = registeredForms().find(pluginName);
    return it == registeredForms().end() ? ExportSettingsViewController::Factory{} : it->second;
}

const ExportSettingsForm* exportSettingsFormFor(const std::string& pluginName) {
    const std::string className = pluginName + ExportSettingsViewController::kClassNameSuffix;
    for (const auto& form : kExportSettingsForms) {
        if (form.className == className) return &form;
    }
    return nullptr;
}

}  // namespace

ExportSettingsViewController::ExportSettingsViewController(std::string pluginName) : pluginName_(std::move(pluginName)) {
    auto root = std::make_shared<FormRootElement>(ExportInfo::sharedExportInfo().localizedTitleForPlugin(pluginName_));
    root->setGrouped(true);
    root->setControllerName(kClassName);
    root->addSection(std::make_shared<FormSection>());
    setRoot(root);
}

void ExportSettingsViewController::registerExportSettingsFormForPlugin(const std::string& pluginName, Factory factory) {
    std::lock_guard lock(registeredFormsMutex());
    registeredForms().insert_or_assign(pluginName, std::move(factory));
}

void ExportSettingsViewController::unregisterExportSettingsFormForPlugin(const std::string& pluginName) {
    std::lock_guard lock(registeredFormsMutex());
    registeredForms().erase(pluginName);
}

bool ExportSettingsViewController::pluginHasSettingsController(const std::string& pluginName) {
    return registeredFormFor(pluginName) || exportSettingsFormFor(pluginName) != nullptr;
}

std::shared_ptr<ExportSettingsViewController> ExportSettingsViewController::exportSettingsViewControllerForPlugin(
    const std::string& pluginName) {
    if (auto factory = registeredFormFor(pluginName)) return factory(pluginName);
    const auto* form = exportSettingsFormFor(pluginName);
    return form ? form->make(pluginName) : nullptr;
}
