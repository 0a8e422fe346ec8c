#pragma once
// The app's resources: a folder holding Info.plist, resource files, and string tables in
// en.lproj/<table>.strings (see StringsTable for their form).
//
// The main bundle's folder is $FOLIVO_RESOURCES when set, else a "resources" folder beside the
// executable when there is one, else the source tree's resources/ folder, compiled in.

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/StringsTable.h"
#include "Foundation/Value.h"

class NSBundle {
public:
    static NSBundle& mainBundle();

    // Problems with Info.plist are reported on standard error; the info dictionary is then empty.
    explicit NSBundle(std::filesystem::path resourcePath);

    const std::filesystem::path& resourcePath() const { return resourcePath_; }
    const std::filesystem::path& bundlePath() const { return resourcePath_; }

    const Value::Dictionary& infoDictionary() const { return info_; }
    // The entry of Info.plist, or null.
    Value objectForInfoDictionaryKey(std::string_view key) const;
    // "CFBundleIdentifier", or empty.
    std::string bundleIdentifier() const;

    // <folder>/<name>.<type>, else the same in en.lproj; no value when neither exists. An empty
    // type takes the name as the whole file name.
    std::optional<std::filesystem::path> pathForResourceOfType(std::string_view name, std::string_view type) const;
    std::optional<std::filesystem::path> pathForResourceOfTypeInDirectory(std::string_view name, std::string_view type,
                                                                          std::string_view directory) const;

    // The text for `key` in the table ("Localizable" when the table is empty). When the table has
    // no such key: `value` when it is not empty, else the key itself. A table is read once, on
    // first use; its faults are reported on standard error and its good entries still serve.
    std::string localizedStringForKeyValueTable(std::string_view key, std::string_view value,
                                                std::string_view table) const;

private:
    const StringsTable::Entries& table(std::string_view name) const;

    std::filesystem::path resourcePath_;
    Value::Dictionary info_;
    mutable std::mutex tablesMutex_;
    mutable std::map<std::string, StringsTable::Entries, std::less<>> tables_;
};

// The main bundle's text for the key, from the main table or the named one.
std::string NSLocalizedString(std::string_view key);
std::string NSLocalizedStringFromTable(std::string_view key, std::string_view table);
