#include "export/ExportInfo.h"

#include <algorithm>
#include <cctype>

#include "Foundation/NSBundle.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Logging/Logging.h"

namespace {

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

}  // namespace

ExportInfo& ExportInfo::sharedExportInfo() {
    static ExportInfo info(readExportInfoTable());
    return info;
}

ExportInfo::ExportInfo(const Value& table) {
    if (auto dictionary = table.getIf<Value::Dictionary>()) table_ = *dictionary;
}

std::vector<std::string> ExportInfo::exportPlugins() const {
    std::vector<std::string> names;
    for (const auto& entry : table_) names.push_back(entry.first);
    // Plug-in names are ASCII keys: the plain case-insensitive order, independent of the locale.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
            return std::tolower(x) < std::tolower(y);
        });
    });
    return names;
}

std::string ExportInfo::localizedTitleForPlugin(const std::string& plugin) const {
    auto title = entryForPlugin(plugin, "title").stringValue();
    if (!title) return plugin;
    return NSLocalizedStringFromTable(*title, "OtherLocalizable");
}

Value ExportInfo::entryForPlugin(const std::string& plugin, std::string_view key) const {
    auto found = table_.find(plugin);
    if (found == table_.end()) return Value();
    return found->second[key];
}
