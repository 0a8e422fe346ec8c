#pragma once
// One entry of a connector's folder tree: the name shown, whether it is a folder, and the
// connector's own identifier of it (a path, a folder or notebook id), which becomes a job's
// destination and is kept in the user defaults.

#include <memory>
#include <string>

#include "Foundation/Value.h"

class ExportDirectoryItem {
public:
    ExportDirectoryItem(std::string displayTitle, bool isDirectory, Value engineObject)
        : displayTitle_(std::move(displayTitle)), isDirectory_(isDirectory), engineObject_(std::move(engineObject)) {}

    static std::shared_ptr<ExportDirectoryItem> directoryWithDisplayTitleEngineObject(std::string displayTitle, Value engineObject) {
        return std::make_shared<ExportDirectoryItem>(std::move(displayTitle), true, std::move(engineObject));
    }
    static std::shared_ptr<ExportDirectoryItem> fileWithDisplayTitleEngineObject(std::string displayTitle, Value engineObject) {
        return std::make_shared<ExportDirectoryItem>(std::move(displayTitle), false, std::move(engineObject));
    }

    const std::string& displayTitle() const { return displayTitle_; }
    void setDisplayTitle(std::string title) { displayTitle_ = std::move(title); }
    bool isDirectory() const { return isDirectory_; }
    void setIsDirectory(bool isDirectory) { isDirectory_ = isDirectory; }
    // Null when the entry has none (a root that is listed without an identifier).
    const Value& engineObject() const { return engineObject_; }
    void setEngineObject(Value engineObject) { engineObject_ = std::move(engineObject); }

    // The item's text form.
    const std::string& description() const { return displayTitle_; }

private:
    std::string displayTitle_;
    bool isDirectory_ = false;
    Value engineObject_;
};
