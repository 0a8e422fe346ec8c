/*
 * Loads the plug-in table from the bundle's "ExportInfo.plist" and answers lookups by plug-in name
 * and key, each with its own default. sharedExportInfo prefers a table installed by
 * setSharedExportInfoForTesting; otherwise it parses the resource on its first call and keeps the
 * result in a function-local static slot. Every typed accessor goes through entryForPlugin, which
 * gives a null value for a missing plug-in or key; the bool, string and number readers turn that
 * null into the caller's default. A resource that is missing or unreadable is logged and yields an
 * empty table, so every accessor then answers its default.
 */
#include "export/ExportInfo.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <mutex>

#include "Foundation/NSBundle.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Logging/Logging.h"

namespace {

// Both failures give a null Value. The constructor turns that into an empty table, and
// bundledTable turns it into an empty dictionary.
Value readExportInfoTable() {
    auto path = NSBundle::mainBundle().pathForResourceOfType("ExportInfo", "plist");
    if (!path) {
        FVLogError("The plug-in table ExportInfo.plist is missing");
        return Value();
    }
    NSError error;
    auto table = NSPropertyListSerialization::propertyListWithContentsOfFile(*path, &error);
    if (!table) {
        FVLogError("Error while reading the plug-in table: {}", error.localizedDescription());
        return Value();
    }
    return *table;
}

// installed, when set, wins over bundled. bundled is built at most once, guarded by once.
struct SharedExportInfo {
    std::once_flag once;
    std::unique_ptr<ExportInfo> bundled;
    std::unique_ptr<ExportInfo> installed;
};

SharedExportInfo& sharedExportInfoSlot() {
    static SharedExportInfo slot;
    return slot;
}

}  // namespace

const ExportInfo& ExportInfo::sharedExportInfo() {
    auto& slot = sharedExportInfoSlot();
    // While a table is installed, the bundle resource is not read.
    if (slot.installed) return *slot.installed;
    // Concurrent first callers wait for the single parse instead of each reading the file.
    std::call_once(slot.once, [&slot] { slot.bundled = std::make_unique<ExportInfo>(readExportInfoTable()); });
    return *slot.bundled;
}

void ExportInfo::setSharedExportInfoForTesting(std::optional<Value> table) {
    auto& slot = sharedExportInfoSlot();
    // nullopt drops the installed table, so the next sharedExportInfo call falls back to the
    // bundled one, parsing it then if it was never read.
    slot.installed = table ? std::make_unique<ExportInfo>(*table) : nullptr;
}

// Reads the resource anew on each call; it does not share the cached table.
Value ExportInfo::bundledTable() {
    Value table = readExportInfoTable();
    return table.isDictionary() ? table : Value(Value::Dictionary{});
}

ExportInfo::ExportInfo(const Value& table) {
    // For anything but a dictionary, table_ stays empty.
    if (auto dictionary = table.getIf<Value::Dictionary>()) table_ = *dictionary;
}

std::vector<std::string> ExportInfo::exportPlugins() const {
    std::vector<std::string> names;
    for (const auto& entry : table_) names.push_back(entry.first);
    // Plug-in names are ASCII keys: the plain case-insensitive order, independent of the locale.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        // Bytes are passed as unsigned char because std::tolower requires a value representable as
        // unsigned char.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
            return std::tolower(x) < std::tolower(y);
        });
    });
    return names;
}

bool ExportInfo::boolForKeyPluginDefaultValue(std::string_view key, const std::string& plugin, bool defaultValue) const {
    const Value value = entryForPlugin(plugin, key);
    // Arrays, dictionaries and null fall to the default.
    if (value.isBool() || value.isNumber() || value.isString()) return value.boolValue();
    return defaultValue;
}

Value ExportInfo::stringForKeyPluginDefaultValue(std::string_view key, const std::string& plugin, const Value& defaultValue) const {
    Value value = entryForPlugin(plugin, key);
    // Any non-null kind is returned as stored, so callers convert with stringValue themselves.
    return value.isNull() ? defaultValue : value;
}

Value ExportInfo::numberForKeyPluginDefaultValue(std::string_view key, const std::string& plugin, const Value& defaultValue) const {
    Value value = entryForPlugin(plugin, key);
    return value.isNull() ? defaultValue : value;
}

std::optional<std::string> ExportInfo::titleForPlugin(const std::string& plugin) const {
    return stringForKeyPluginDefaultValue("title", plugin, Value()).stringValue();
}

std::optional<std::string> ExportInfo::iconForPlugin(const std::string& plugin) const {
    return stringForKeyPluginDefaultValue("icon", plugin, Value()).stringValue();
}

// A plug-in absent from the table supports JPEG, PDF, several pages and several exportables, and
// needs an export view. It needs no credentials, folder or auto-upload, and keeps a folder
// hierarchy.
bool ExportInfo::supportsJpegForPlugin(const std::string& plugin) const { return boolForKeyPluginDefaultValue("supportsJPEG", plugin, true); }
bool ExportInfo::supportsPdfForPlugin(const std::string& plugin) const { return boolForKeyPluginDefaultValue("supportsPDF", plugin, true); }
bool ExportInfo::supportsMultiplePagesForPlugin(const std::string& plugin) const {
    return boolForKeyPluginDefaultValue("supportsMultiplePages", plugin, true);
}
bool ExportInfo::supportsMultipleExportablesForPlugin(const std::string& plugin) const {
    return boolForKeyPluginDefaultValue("supportsMultipleExportables", plugin, true);
}
bool ExportInfo::needsCredentialsForPlugin(const std::string& plugin) const {
    return boolForKeyPluginDefaultValue("needsCredentials", plugin, false);
}
bool ExportInfo::needsExportViewForPlugin(const std::string& plugin) const {
    return boolForKeyPluginDefaultValue("needsExportView", plugin, true);
}
bool ExportInfo::requiresFolder(const std::string& plugin) const { return boolForKeyPluginDefaultValue("requiresFolder", plugin, false); }
bool ExportInfo::supportsAutoUpload(const std::string& plugin) const {
    return boolForKeyPluginDefaultValue("supportsAutoUpload", plugin, false);
}

std::optional<int64_t> ExportInfo::hierarchyLevel(const std::string& plugin) const {
    const Value value = numberForKeyPluginDefaultValue("hierarchyLevel", plugin, Value());
    // Examples: 2 gives 2; -1 gives none; 2.0 gives 2; 2.5, NaN and 1e10 give none. The 1e9 cap
    // keeps the cast to int64_t in range.
    if (value.isInteger() && value.asInteger() >= 0) return value.asInteger();
    if (value.isDouble()) {
        const double level = value.asDouble();
        if (std::isfinite(level) && level >= 0 && level < 1e9 && std::floor(level) == level) return static_cast<int64_t>(level);
    }
    return std::nullopt;
}

std::string ExportInfo::linkToLearnMoreForPlugin(const std::string& plugin) const {
    return stringForKeyPluginDefaultValue("linkToLearnMore", plugin, Value("")).stringValue().value_or("");
}

bool ExportInfo::hasNoFolderHierarchy(const std::string& plugin) const {
    return boolForKeyPluginDefaultValue("hasNoFolderHierarchy", plugin, false);
}

std::string ExportInfo::localizedTitleForPlugin(const std::string& plugin) const {
    auto title = titleForPlugin(plugin);
    // A plug-in without a title shows its raw name.
    if (!title) return plugin;
    return NSLocalizedStringFromTable(*title, "OtherLocalizable");
}

Value ExportInfo::entryForPlugin(const std::string& plugin, std::string_view key) const {
    auto found = table_.find(plugin);
    if (found == table_.end()) return Value();
    return found->second[key];
}
