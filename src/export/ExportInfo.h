#pragma once
// The plug-in table: which export plug-ins there are and how the pipeline treats each, read once
// from the bundle resource "ExportInfo.plist" (a dictionary from plug-in name to a dictionary of
// entries). A missing entry, and every entry of a plug-in missing from the table, reads as its
// default. Read-only after it is made, so any thread may read it.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Value.h"

class ExportInfo {
public:
    static const ExportInfo& sharedExportInfo();
    // Tests install a table of their own (a test plug-in's row beside the shipped ones); no value
    // goes back to the bundle's table. Not to be called while another thread reads the table.
    static void setSharedExportInfoForTesting(std::optional<Value> table);
    // The bundle's table as read from the resource (an empty dictionary when it cannot be read).
    static Value bundledTable();

    // A table from a property-list value; anything but a dictionary gives an empty table.
    explicit ExportInfo(const Value& table);

    // Every plug-in name, sorted without regard to case.
    std::vector<std::string> exportPlugins() const;

    // The truth value of a stored boolean, number or text; the default otherwise.
    bool boolForKeyPluginDefaultValue(std::string_view key, const std::string& plugin, bool defaultValue) const;
    // The stored value as it is, without a test of its kind; the default when missing.
    Value stringForKeyPluginDefaultValue(std::string_view key, const std::string& plugin, const Value& defaultValue) const;
    Value numberForKeyPluginDefaultValue(std::string_view key, const std::string& plugin, const Value& defaultValue) const;

    // The plug-in's name for the user, and the key of its localized form in "OtherLocalizable".
    std::optional<std::string> titleForPlugin(const std::string& plugin) const;
    // The name of its image resource.
    std::optional<std::string> iconForPlugin(const std::string& plugin) const;
    bool supportsJpegForPlugin(const std::string& plugin) const;
    bool supportsPdfForPlugin(const std::string& plugin) const;
    bool supportsMultiplePagesForPlugin(const std::string& plugin) const;
    bool supportsMultipleExportablesForPlugin(const std::string& plugin) const;
    bool needsCredentialsForPlugin(const std::string& plugin) const;
    bool needsExportViewForPlugin(const std::string& plugin) const;
    bool requiresFolder(const std::string& plugin) const;
    bool supportsAutoUpload(const std::string& plugin) const;
    // The folder depth at which the folder picker picks; none for free browsing, and for a stored
    // value that is not a whole number from 0 up.
    std::optional<int64_t> hierarchyLevel(const std::string& plugin) const;
    std::string linkToLearnMoreForPlugin(const std::string& plugin) const;
    bool hasNoFolderHierarchy(const std::string& plugin) const;

    // The title through the "OtherLocalizable" table, as written when it has no entry there. A
    // plug-in without a title shows its name: a settings row or a sheet's button is never blank.
    std::string localizedTitleForPlugin(const std::string& plugin) const;
    // The plug-in's entry, or null.
    Value entryForPlugin(const std::string& plugin, std::string_view key) const;

private:
    Value::Dictionary table_;
};
