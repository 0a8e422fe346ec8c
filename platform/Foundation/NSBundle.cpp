/*
 * Finds the app's resource folder, reads its Info.plist once at construction, and serves resource
 * paths and localized strings from it. The main bundle is built on first use from
 * mainResourcePath. String tables are read lazily from en.lproj and cached in tables_ under
 * tablesMutex_, so later lookups only search a map.
 */
#include "Foundation/NSBundle.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

#include "Foundation/NSPropertyListSerialization.h"

namespace fs = std::filesystem;

namespace {

// English is the one localization the app ships.
constexpr const char* kLocalization = "en.lproj";

// The path of the running program comes from the /proc/self/exe link. The result is an empty path
// when that link cannot be read.
fs::path executableFolder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : exe.parent_path();
}

fs::path mainResourcePath() {
    if (const char* env = std::getenv("FOLIVO_RESOURCES"); env && *env) return fs::absolute(env);
    std::error_code ec;
    // The folder beside the executable counts only when it holds an Info.plist.
    if (fs::path beside = executableFolder() / "resources"; !beside.empty() && fs::exists(beside / "Info.plist", ec))
        return beside;
#ifdef FOLIVO_RESOURCES_DIR
    return FOLIVO_RESOURCES_DIR;
#else
    // Without a compiled-in folder, the path beside the executable is returned even without an
    // Info.plist, and the constructor then reports the missing file.
    return executableFolder() / "resources";
#endif
}

}  // namespace

NSBundle& NSBundle::mainBundle() {
    // Built on the first call. The resource path is fixed from then on, so a later change to
    // FOLIVO_RESOURCES has no effect.
    static NSBundle bundle(mainResourcePath());
    return bundle;
}

NSBundle::NSBundle(fs::path resourcePath) : resourcePath_(std::move(resourcePath)) {
    fs::path infoPath = resourcePath_ / "Info.plist";
    NSError error;
    auto info = NSPropertyListSerialization::propertyListWithContentsOfFile(infoPath, &error);
    if (!info) {
        std::cerr << "NSBundle: cannot read " << infoPath.string() << ": " << error.localizedDescription() << std::endl;
    } else if (!info->isDictionary()) {
        std::cerr << "NSBundle: " << infoPath.string() << " does not hold a dictionary" << std::endl;
    } else {
        info_ = std::move(info->asDictionary());
    }
}

Value NSBundle::objectForInfoDictionaryKey(std::string_view key) const {
    auto it = info_.find(key);
    return it == info_.end() ? Value() : it->second;
}

std::string NSBundle::bundleIdentifier() const {
    return objectForInfoDictionaryKey("CFBundleIdentifier").stringValue().value_or("");
}

std::optional<fs::path> NSBundle::pathForResourceOfType(std::string_view name, std::string_view type) const {
    return pathForResourceOfTypeInDirectory(name, type, "");
}

std::optional<fs::path> NSBundle::pathForResourceOfTypeInDirectory(std::string_view name, std::string_view type,
                                                                   std::string_view directory) const {
    std::string file(name);
    if (!type.empty()) {
        // A type that has its own leading dot gets no second one: ("icon", ".png") and ("icon",
        // "png") both give icon.png.
        if (type.front() != '.') file += '.';
        file += type;
    }
    // An empty name with an empty type names no file.
    if (file.empty()) return std::nullopt;
    std::error_code ec;
    // The unlocalized folder is tried before en.lproj, so a file present in both resolves to the
    // top-level one.
    for (const fs::path& folder : {resourcePath_ / directory, resourcePath_ / kLocalization / directory}) {
        fs::path candidate = folder / file;
        // A failed check counts as not found.
        if (fs::is_regular_file(candidate, ec)) return candidate;
    }
    return std::nullopt;
}

const StringsTable::Entries& NSBundle::table(std::string_view name) const {
    // Called with tablesMutex_ held; entries are never removed, so references stay valid.
    auto it = tables_.find(name);
    if (it != tables_.end()) return it->second;
    fs::path path = resourcePath_ / kLocalization / (std::string(name) + ".strings");
    StringsTable::Entries entries;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "NSBundle: no string table " << path.string() << std::endl;
    } else {
        std::ostringstream text;
        text << in.rdbuf();
        std::vector<std::string> errors;
        entries = StringsTable::parse(text.str(), &errors);
        for (const std::string& e : errors) std::cerr << path.string() << ": " << e << std::endl;
    }
    // A missing table is cached empty too, so it is reported once and not reopened on every
    // lookup.
    return tables_.emplace(std::string(name), std::move(entries)).first->second;
}

std::string NSBundle::localizedStringForKeyValueTable(std::string_view key, std::string_view value,
                                                      std::string_view tableName) const {
    std::lock_guard lock(tablesMutex_);
    const auto& entries = table(tableName.empty() ? std::string_view("Localizable") : tableName);
    auto it = entries.find(key);
    if (it != entries.end()) return it->second;
    // With an empty `value`, a miss returns the key unchanged, so "Save" comes back as "Save".
    return std::string(value.empty() ? key : value);
}

std::string NSLocalizedString(std::string_view key) {
    return NSBundle::mainBundle().localizedStringForKeyValueTable(key, "", "");
}

std::string NSLocalizedStringFromTable(std::string_view key, std::string_view table) {
    return NSBundle::mainBundle().localizedStringForKeyValueTable(key, "", table);
}
