#pragma once
// The plug-in table: which export plug-ins there are and their entries, read once from the bundle
// resource "ExportInfo.plist" (a dictionary from plug-in name to a dictionary of entries).

#include <memory>
#include <string>
#include <vector>

#include "Foundation/Value.h"

class ExportInfo {
public:
    static ExportInfo& sharedExportInfo();
    // A table from a property-list value; anything but a dictionary gives an empty table.
    explicit ExportInfo(const Value& table);

    // Every plug-in name, sorted without regard to case.
    std::vector<std::string> exportPlugins() const;
    // The plug-in's "title" through the "OtherLocalizable" table (as written when untranslated).
    std::string localizedTitleForPlugin(const std::string& plugin) const;
    // The plug-in's entry, or null.
    Value entryForPlugin(const std::string& plugin, std::string_view key) const;

private:
    Value::Dictionary table_;
};
