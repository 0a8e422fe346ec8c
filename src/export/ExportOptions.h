#pragma once
// The options of an export job, shared by every part of a split job: the plug-in that sends it,
// the title it is sent under, the destination (folder, notebook or section) and tags.

#include <optional>
#include <string>

#include "Foundation/Value.h"

class ExportOptions {
public:
    const std::optional<std::string>& destinationID() const { return destinationID_; }
    void setDestinationID(std::optional<std::string> value) { destinationID_ = std::move(value); }
    const std::optional<std::string>& plugin() const { return plugin_; }
    void setPlugin(std::optional<std::string> value) { plugin_ = std::move(value); }
    const std::optional<std::string>& tags() const { return tags_; }
    void setTags(std::optional<std::string> value) { tags_ = std::move(value); }
    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> value) { title_ = std::move(value); }

    // The set options only, by name ("destinationID", "plugin", "tags", "title"); an unset option
    // has no member, never a null.
    Value::Dictionary JSON() const;

private:
    std::optional<std::string> destinationID_;
    std::optional<std::string> plugin_;
    std::optional<std::string> tags_;
    std::optional<std::string> title_;
};
