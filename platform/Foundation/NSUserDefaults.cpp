#include "Foundation/NSUserDefaults.h"

#include <sys/stat.h>

#include <algorithm>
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

// The first free name "<file><suffix>", then "<suffix>-2" …, so an earlier copy is never replaced.
fs::path asideName(const fs::path& file, std::string_view suffix = ".corrupt") {
    fs::path aside = file;
    aside += suffix;
    std::error_code ec;
    for (int n = 2; fs::exists(fs::symlink_status(aside, ec)); ++n) {
        aside = file;
        aside += std::string(suffix) + "-" + std::to_string(n);
    }
    return aside;
}

// The defaults a file's content holds, when it is a property list of a dictionary; else why not.
std::optional<Value::Dictionary> defaultsIn(const std::string& data, std::string& why) {
    NSError error;
    auto contents = NSPropertyListSerialization::propertyListWithData(data, &error);
    if (contents && contents->isDictionary()) return std::move(contents->asDictionary());
    why = contents ? "it does not hold a dictionary" : error.localizedDescription();
    return std::nullopt;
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

std::filesystem::path NSUserDefaults::standardFilePath() {
    std::string identifier = NSBundle::mainBundle().bundleIdentifier();
    if (identifier.empty()) identifier = "com.folivo.scan";
    return NSHomeDirectory() / "Library/Preferences" / (identifier + ".plist");
}

std::shared_ptr<NSUserDefaults> NSUserDefaults::standardUserDefaults() {
    std::lock_guard lock(sharedMutex);
    if (!shared) shared = std::make_shared<NSUserDefaults>(standardFilePath());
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
    std::string reason;
    if (auto values = defaultsIn(*data, reason)) {
        values_ = std::move(*values);
        return;
    }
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

namespace {

// The temporary files of writes of `file` that other processes began, each a regular file.
std::vector<fs::path> endedWritesOf(const fs::path& file) {
    std::vector<fs::path> ended;
    std::error_code ec;
    // A link in the folder's place would lead elsewhere.
    if (!fs::is_directory(fs::symlink_status(file.parent_path(), ec))) return ended;
    for (fs::directory_iterator it(file.parent_path(), ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!NSFileManager::isEndedWriteOf(name, file.filename().string())) continue;
        std::error_code kind;
        if (it->is_regular_file(kind) && !it->is_symlink(kind)) ended.push_back(it->path());
    }
    std::sort(ended.begin(), ended.end());
    return ended;
}

class EndedWritesSettling {
public:
    explicit EndedWritesSettling(const fs::path& file) : file_(file) {}

    void settle(const fs::path& temporary) {
        struct stat info {};
        if (::lstat(file_.c_str(), &info) == 0) {
            if (!S_ISREG(info.st_mode)) return stay(temporary, "something that is not a file is in its place");
            if (filledHere_)
                return keepAside(temporary, "another write of it was moved into its place first, and which of the two "
                                            "holds the later settings cannot be told");
            if (::unlink(temporary.c_str()) != 0) return stay(temporary, std::strerror(errno));
            std::cerr << "NSUserDefaults: removed " << temporary.string() << ", a write that an ended run never finished: "
                      << file_.string() << " is there" << std::endl;
            settled.removed.push_back(temporary);
            return;
        }
        if (errno != ENOENT) return stay(temporary, std::strerror(errno));
        // Flushed before its rename would have come: whole, unless the run ended while writing it.
        std::string why;
        SafeFile::Refusal refusal;
        const auto data = SafeFile::read(temporary, kPreferencesReadCap, &refusal);
        if (!data) return keepAside(temporary, refusal.reason);
        if (!defaultsIn(*data, why)) return keepAside(temporary, why);
        switch (SafeFile::moveWithoutReplacing(temporary, file_)) {
        case SafeFile::Moved::Done:
            std::cerr << "NSUserDefaults: moved " << temporary.string() << " into place as " << file_.string()
                      << ": an ended run wrote it whole, and its rename was lost" << std::endl;
            settled.movedIntoPlace.push_back(temporary);
            filledHere_ = true;
            return;
        case SafeFile::Moved::DestinationTaken:
            return keepAside(temporary, "the settings were written meanwhile");
        case SafeFile::Moved::Failed:
            return stay(temporary, std::strerror(errno));
        }
    }

    NSUserDefaults::EndedWrites settled;

private:
    // Under a name of its own beside the file, which no start touches.
    void keepAside(const fs::path& temporary, const std::string& why) {
        const fs::path kept = asideName(file_, ".kept");
        if (SafeFile::moveWithoutReplacing(temporary, kept) != SafeFile::Moved::Done)
            return stay(temporary, why + "; it cannot be kept aside: " + std::strerror(errno));
        std::cerr << "NSUserDefaults: kept " << temporary.string() << ", an ended run's write of " << file_.string()
                  << ", as " << kept.string() << ": " << why << std::endl;
        settled.keptAside.emplace_back(temporary, kept);
    }

    void stay(const fs::path& temporary, const std::string& why) {
        std::cerr << "NSUserDefaults: left " << temporary.string() << ", an ended run's write of " << file_.string()
                  << ", where it is: " << why << std::endl;
        settled.stayed.push_back(temporary);
    }

    const fs::path& file_;
    bool filledHere_ = false;
};

}  // namespace

NSUserDefaults::EndedWrites NSUserDefaults::settleEndedWrites(const fs::path& file) {
    EndedWritesSettling settling(file);
    for (const auto& temporary : endedWritesOf(file)) settling.settle(temporary);
    return std::move(settling.settled);
}
