#include "Foundation/NSUserDefaults.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <unistd.h>

#include "Foundation/NSBundle.h"
#include "Foundation/NSFileManager.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/NSPropertyListSerialization.h"
#include "Foundation/SafeFile.h"

namespace fs = std::filesystem;

namespace {

std::mutex sharedMutex;
std::shared_ptr<NSUserDefaults> shared;

// Preferences are small; anything near this size is not the app's file.
constexpr std::size_t kPreferencesReadCap = 8u * 1024 * 1024;

// The first free name "<file>.corrupt", then ".corrupt-2" …, so an earlier copy is never replaced.
fs::path asideName(const fs::path& file) {
    fs::path aside = file;
    aside += ".corrupt";
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = file;
        aside += ".corrupt-" + std::to_string(n);
    }
    return aside;
}

// Keeps the content of an unreadable file beside it; the file itself stays until the next change.
void keepCorruptCopy(const fs::path& file, std::string_view content) {
    const fs::path copy = asideName(file);
    // A new file only: a name taken meanwhile, or planted as a link, is not written through.
    int fd = ::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool written = fd >= 0 && ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    const int err = errno;
    if (fd >= 0) ::close(fd);
    if (written)
        std::cerr << "NSUserDefaults: its content is kept in " << copy.string() << std::endl;
    else
        std::cerr << "NSUserDefaults: cannot keep a copy of " << file.string() << ": " << std::strerror(err) << std::endl;
}

// A link, FIFO, device or oversized file where the preferences belong is moved out of the way
// (never opened, never followed), so that the next change writes a file of the app's own.
void setAside(const fs::path& file) {
    const fs::path aside = asideName(file);
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (ec)
        std::cerr << "NSUserDefaults: cannot move " << file.string() << " aside: " << ec.message() << std::endl;
    else
        std::cerr << "NSUserDefaults: it is moved to " << aside.string() << std::endl;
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
    SafeFile::Refusal refusal;
    auto data = SafeFile::read(file_, kPreferencesReadCap, &refusal);
    if (!data) {
        if (refusal.code == ENOENT) return;
        std::cerr << "NSUserDefaults: ignoring " << file_.string() << ": " << refusal.reason << std::endl;
        // Unreadable (no permission, an I/O error) is left as it is; anything but a regular file of
        // sensible size is not the app's.
        if (refusal.code == ELOOP || refusal.code == EINVAL || refusal.code == EFBIG) setAside(file_);
        return;
    }
    NSError error;
    auto contents = NSPropertyListSerialization::propertyListWithData(*data, &error);
    if (contents && contents->isDictionary()) {
        values_ = std::move(contents->asDictionary());
        return;
    }
    std::string reason = contents ? "it does not hold a dictionary" : error.localizedDescription();
    std::cerr << "NSUserDefaults: ignoring " << file_.string() << ": " << reason << std::endl;
    keepCorruptCopy(file_, *data);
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
    // The same value again changes nothing on disk (screens store what they show, some every second).
    if (auto it = values_.find(key); it != values_.end() && it->second == value && !dirty_) return;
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
    bool folderFlushed = false;
    if (!data || !NSFileManager::defaultManager().writeDataToFileAtomically(*data, file_, &error, &folderFlushed)) {
        std::cerr << "NSUserDefaults: cannot write " << file_.string() << ": " << error.localizedDescription() << std::endl;
        return false;
    }
    // The settings are in the file; a power cut before its folder reaches the disk may bring back
    // the ones written before, which is all a failed flush can cost.
    if (!folderFlushed)
        std::cerr << "NSUserDefaults: wrote " << file_.string() << "; " << error.localizedDescription() << std::endl;
    dirty_ = false;
    return true;
}
