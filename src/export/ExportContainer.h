#pragma once
// One export job: the exportables to send, the job's options and the plug-in's own options. A
// screen makes it, the start sheet sets format, resolution and plug-in, the plug-in's form sets
// title, destination and plug-in options; the upload gets a job rebuilt from its stored JSON.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Foundation/Value.h"
#include "export/ExportOptions.h"
#include "export/Exportable.h"

class ExportContainer {
public:
    // Plug-in option keys are text constants named as their value; values are strings, numbers,
    // booleans and lists of strings. They reach the log, so no credential belongs in them.
    using PluginOptions = Value::Dictionary;

    explicit ExportContainer(std::vector<std::shared_ptr<Exportable>> exportables);
    static std::shared_ptr<ExportContainer> initWithExportables(std::vector<std::shared_ptr<Exportable>> exportables);

    const std::vector<std::shared_ptr<Exportable>>& exportables() const { return exportables_; }

    // Every caller sets the plug-in before reading it; unset reads as "".
    std::string plugin() const;
    void setPlugin(const std::string& plugin);
    // The title option; else the one exportable's title; else "<count> documents". Each reading
    // traces the lookup on standard output.
    std::string title() const;
    // In a job of one exportable (where a form's title row sets it) a title that is not empty is
    // also the name the exportable's file is sent under; the rebuilt job does the same.
    void setTitle(const std::string& title);
    std::optional<std::string> destinationID() const;
    void setDestinationID(std::optional<std::string> destinationID);
    std::optional<std::string> tags() const;
    void setTags(std::optional<std::string> tags);

    // The map itself, shared with the parts of a split: callers add entries in place.
    const std::shared_ptr<PluginOptions>& pluginOptions() const { return pluginOptions_; }
    // Replaces this container's map only.
    void setPluginOptions(std::shared_ptr<PluginOptions> options);

    bool isValid() const { return true; }
    // One container per exportable, in order, all sharing this job's options and plug-in options.
    std::vector<std::shared_ptr<ExportContainer>> split() const;
    bool hasMultipleExportables() const { return exportables_.size() > 1; }
    // The first exportable; nullptr for an empty job.
    std::shared_ptr<Exportable> exportable() const;
    // The keywords common to every exportable (compared exactly).
    std::set<std::string> keywords() const;
    std::string keywordStr() const;
    void setResolution(const std::string& resolution);
    void setFormat(ExportFormat format);
    // The sum of the files' sizes, each lookup traced on standard output.
    int64_t exportableFileSizes() const;
    // The stored job: {"exportables": [...], "options": {...}, "pluginOptions": {...}}.
    Value toJSON() const;
    bool hasDocuments() const;

    // A job from a stored job's parsed text (no value when the text could not be parsed). A job
    // that breaks the reading rules gives nullptr, with the reason logged: it is rejected whole.
    static std::shared_ptr<ExportContainer> containerFromJSON(const std::optional<Value>& json);

private:
    // Gives the one exportable the title option as the name its file is sent under.
    void nameFileAfterTitle();

    std::vector<std::shared_ptr<Exportable>> exportables_;
    std::shared_ptr<ExportOptions> options_;
    std::shared_ptr<PluginOptions> pluginOptions_;
};
