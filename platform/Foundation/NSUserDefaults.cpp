#include "Foundation/NSUserDefaults.h"

#include <iostream>

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"

namespace fs = std::filesystem;

namespace {

std::mutex sharedMutex;
std::shared_ptr<NSUserDefaults> shared;

// Keeps a copy of an unreadable file beside it, never replacing an earlier copy.
void keepCorruptCopy(const fs::path& file) {
    fs::path copy = file;
    copy += ".corrupt";
    for (int n = 2; fs::exists(copy); ++n) {
        copy = file;
        copy += ".corrupt-" + std::to_string(n);
    }
    std::error_code ec;
    fs::copy_file(file, copy, ec);
    if (ec)
        std::cerr << "NSUserDefaults: cannot keep a copy of " << file.string() << ": " << ec.message() << std::endl;
    else
        std::cerr << "NSUserDefaults: its content is kept in " << copy.string() << std::endl;
}

}  // namespace

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    std::lock_guard lock(sharedMutex);
    if (!shared) {
        std::string identifier = NSBundle::mainBundle().bundleIdentifier();
        if (identifier.empty()) identifier = "com.folivo.scan";
        shared = std::make_shared<NSUserDefaults>(NSHomeDirectory() / "Library/Preferences" / (identifier + ".plist"));
    }
    return shared;
}

void NSUserDefaults::resetStandardUserDefaults() {
    std::lock_guard lock(sharedMutex);
    shared.reset();
}

NSUserDefaults::NSUserDefaults(fs::path file) : file_(std::move(file)) { load(); }

void NSUserDefaults::load() {
    std::error_code ec;
    if (!fs::exists(file_, ec)) return;
    NSError error;
    auto contents = NSPropertyListSerialization::propertyListWithContentsOfFile(file_, &error);
    if (contents && contents->isDictionary()) {
        values_ = std::move(contents->asDictionary());
        return;
    }
    std::string reason = contents ? "it does not hold a dictionary" : error.localizedDescription();
    std::cerr << "NSUserDefaults: ignoring " << file_.string() << ": " << reason << std::endl;
    if (!contents && error.code() != NSPropertyListReadCorruptError) return;  // unreadable, not corrupt
    keepCorruptCopy(file_);
}

std::optional<Value> NSUserDefaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void NSUserDefaults::setObjectForKey(const Value& value, std::string_view key) {
    if (value.isNull()) {
        removeObjectForKey(key);
        return;
    }
    // Check the entry alone first: one value the file cannot hold must not block every later write.
    NSError error;
    if (!NSPropertyListSerialization::dataWithPropertyList(Value(Value::Dictionary{{std::string(key), value}}), &error)) {
        std::cerr << "NSUserDefaults: not storing \"" << key << "\": " << error.localizedDescription() << std::endl;
        return;
    }
    std::lock_guard lock(mutex_);
    values_.insert_or_assign(std::string(key), value);
    dirty_ = true;
    writeLocked();
}

void NSUserDefaults::removeObjectForKey(std::string_view key) {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (it == values_.end()) return;
    values_.erase(it);
    dirty_ = true;
    writeLocked();
}

std::optional<std::string> NSUserDefaults::stringForKey(std::string_view key) const {
    auto value = objectForKey(key);
    return value ? value->stringValue() : std::nullopt;
}

bool NSUserDefaults::boolForKey(std::string_view key) const {
    auto value = objectForKey(key);
    return value && value->boolValue();
}

int64_t NSUserDefaults::integerForKey(std::string_view key) const {
    auto value = objectForKey(key);
    return value ? value->integerValue() : 0;
}

double NSUserDefaults::doubleForKey(std::string_view key) const {
    auto value = objectForKey(key);
    return value ? value->doubleValue() : 0.0;
}

std::optional<NSData> NSUserDefaults::dataForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value || !value->isData()) return std::nullopt;
    return value->asData();
}

std::optional<Value::Array> NSUserDefaults::arrayForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value || !value->isArray()) return std::nullopt;
    return value->asArray();
}

std::optional<Value::Dictionary> NSUserDefaults::dictionaryForKey(std::string_view key) const {
    auto value = objectForKey(key);
    if (!value || !value->isDictionary()) return std::nullopt;
    return value->asDictionary();
}

Value::Dictionary NSUserDefaults::dictionaryRepresentation() const {
    std::lock_guard lock(mutex_);
    return values_;
}

bool NSUserDefaults::synchronize() {
    std::lock_guard lock(mutex_);
    return !dirty_ || writeLocked();
}

bool NSUserDefaults::writeLocked() {
    NSError error;
    auto data = NSPropertyListSerialization::dataWithPropertyList(Value(values_), &error);
    std::error_code ec;
    if (data) fs::create_directories(file_.parent_path(), ec);
    if (!data || !NSFileManager::defaultManager().writeDataToFileAtomically(*data, file_, &error)) {
        std::cerr << "NSUserDefaults: cannot write " << file_.string() << ": " << error.localizedDescription() << std::endl;
        return false;
    }
    dirty_ = false;
    return true;
}
