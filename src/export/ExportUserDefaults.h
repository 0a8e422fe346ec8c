#pragma once
// A plug-in's remembered choices in the user defaults: the folder last chosen in its export form,
// the folder auto-upload sends to, and whether auto-upload is on. Nothing is cached: every reading
// goes to the store and every change is written through.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "export/ExportDirectoryItem.h"

class ExportUserDefaults {
public:
    // Folder types.
    static constexpr std::string_view DefaultDirectory = "DefaultDirectory";
    static constexpr std::string_view AutoUploadDirectory = "AutoUploadDirectory";

    explicit ExportUserDefaults(std::string pluginName) : pluginName_(std::move(pluginName)) {}
    static std::shared_ptr<ExportUserDefaults> initWithPluginName(std::string pluginName) {
        return std::make_shared<ExportUserDefaults>(std::move(pluginName));
    }
    static std::shared_ptr<ExportUserDefaults> defaultsForPlugin(std::string pluginName) {
        return initWithPluginName(std::move(pluginName));
    }
    // A new object for that plug-in, as defaultsForPlugin.
    std::shared_ptr<ExportUserDefaults> operator[](std::string pluginName) const { return defaultsForPlugin(std::move(pluginName)); }

    // One for each plug-in of the plug-in table, in its order, whose auto-upload switch is on.
    static std::vector<std::shared_ptr<ExportUserDefaults>> exportPluginsWithAutoUploadEnabled();

    const std::string& pluginName() const { return pluginName_; }
    void setPluginName(std::string pluginName) { pluginName_ = std::move(pluginName); }

    // The remembered folder when both its title and its identifier are stored; else the root folder
    // of a new connector of the plug-in (nullptr without a connector or a root). Safe off the main
    // thread, as long as the connector's construction and rootDirectory are.
    std::shared_ptr<ExportDirectoryItem> directoryForType(std::string_view type) const;
    // Writes the title and the identifier (a null identifier removes its key), both or neither: an
    // item the preferences file cannot hold (a title with a control character, say) changes nothing
    // and gives false, with a log line.
    bool setDirectoryForType(const ExportDirectoryItem& directory, std::string_view type) const;
    void clearDirectoryForType(std::string_view type) const;
    void setAutoUploadEnabled(bool enabled) const;
    bool isAutoUploadEnabled() const;

    // Keys: "<plug-in>Engine" + type + "Title" / "Id"; "<plug-in>EngineAutoUploadDirectoryEnabled".
    std::string defaultDirectoryKeyBase() const { return pluginName_ + "Engine"; }
    std::string directoryTitleKeyForType(std::string_view type) const;
    std::string directoryIdKeyForType(std::string_view type) const;
    std::string autoUploadEnabledKey() const;
    std::string directorySettingTitleKey(std::string_view type) const { return directoryTitleKeyForType(type); }

private:
    std::string pluginName_;
};
