/*
 * Reads and writes one plug-in's export choices in the standard user defaults. Each key is the
 * plug-in name, then "Engine", then a folder type, then a suffix. A folder is stored as a title
 * and identifier pair and is read back only when both are present. The auto-upload switch is a
 * boolean under the AutoUploadDirectory type. Each write ends with synchronize.
 */
#include "export/ExportUserDefaults.h"

#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/NSUserDefaults.h"
#include "Logging/Logging.h"
#include "export/Engine.h"
#include "export/ExportInfo.h"

// Builds a fresh defaults object for every plug-in in the shared plug-in table and keeps those
// whose switch reads true; an empty result means no plug-in has it on.
std::vector<std::shared_ptr<ExportUserDefaults>> ExportUserDefaults::exportPluginsWithAutoUploadEnabled() {
    std::vector<std::shared_ptr<ExportUserDefaults>> enabled;
    for (const auto& plugin : ExportInfo::sharedExportInfo().exportPlugins()) {
        auto defaults = defaultsForPlugin(plugin);
        if (defaults->isAutoUploadEnabled()) enabled.push_back(std::move(defaults));
    }
    return enabled;
}

std::string ExportUserDefaults::directoryTitleKeyForType(std::string_view type) const {
    // For a plug-in named "Demo" and DefaultDirectory this gives
    // "DemoEngineDefaultDirectoryTitle"; the Id key differs only in its suffix, so the two keys of
    // a pair always share their prefix.
    return defaultDirectoryKeyBase() + std::string(type) + "Title";
}

std::string ExportUserDefaults::directoryIdKeyForType(std::string_view type) const {
    return defaultDirectoryKeyBase() + std::string(type) + "Id";
}

std::string ExportUserDefaults::autoUploadEnabledKey() const {
    // Shares its prefix with the AutoUploadDirectory folder's Title and Id keys, but
    // clearDirectoryForType for that type leaves this key in place.
    return defaultDirectoryKeyBase() + std::string(AutoUploadDirectory) + "Enabled";
}

std::shared_ptr<ExportDirectoryItem> ExportUserDefaults::directoryForType(std::string_view type) const {
    auto store = NSUserDefaults::standardUserDefaults();
    auto title = store->stringForKey(directoryTitleKeyForType(type));
    auto identifier = store->objectForKey(directoryIdKeyForType(type));
    // The identifier is read with objectForKey, so any stored value type is accepted; only the
    // title has to be a string.
    if (title && identifier) return ExportDirectoryItem::directoryWithDisplayTitleEngineObject(*title, *identifier);
    auto engine = Engine::engineForPlugin(pluginName_);
    return engine ? engine->rootDirectory() : nullptr;
}

bool ExportUserDefaults::setDirectoryForType(const ExportDirectoryItem& directory, std::string_view type) const {
    const std::string titleKey = directoryTitleKeyForType(type), idKey = directoryIdKeyForType(type);
    // The store refuses one value at a time; checked together first, a refused title can never
    // leave the old title beside a new identifier.
    Value::Dictionary both{{titleKey, Value(directory.displayTitle())}};
    // A null identifier is left out of the test dictionary, so only values that would actually be
    // kept are checked.
    if (!directory.engineObject().isNull()) both.emplace(idKey, directory.engineObject());
    NSError error;
    // The serialized data is thrown away: this is a dry run whose only result is whether the pair
    // can be stored.
    if (!NSPropertyListSerialization::dataWithPropertyList(Value(both), &error)) {
        FVLogError("Not remembering the folder {} of {}: {}", directory.displayTitle(), pluginName_, error.localizedDescription());
        return false;
    }
    auto store = NSUserDefaults::standardUserDefaults();
    store->setObjectForKey(Value(directory.displayTitle()), titleKey);
    store->setObjectForKey(directory.engineObject(), idKey);
    store->synchronize();
    return true;
}

void ExportUserDefaults::clearDirectoryForType(std::string_view type) const {
    auto store = NSUserDefaults::standardUserDefaults();
    // Both keys go together, so directoryForType afterwards falls back to the connector's root
    // folder.
    store->removeObjectForKey(directoryTitleKeyForType(type));
    store->removeObjectForKey(directoryIdKeyForType(type));
    store->synchronize();
}

void ExportUserDefaults::setAutoUploadEnabled(bool enabled) const {
    auto store = NSUserDefaults::standardUserDefaults();
    store->setBoolForKey(enabled, autoUploadEnabledKey());
    store->synchronize();
}

bool ExportUserDefaults::isAutoUploadEnabled() const {
    return NSUserDefaults::standardUserDefaults()->boolForKey(autoUploadEnabledKey());
}
