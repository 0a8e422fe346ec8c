/*
 * Provides the keychain interface of password items found by service and account, in two forms:
 * one JSON file and an in-memory test store. It also gives the status-to-error mapping and the
 * process-wide choice of default store. Each file-store call checks field sizes and then takes the
 * thread mutex. Next it prepares the private folder and holds an exclusive lock file. It loads the
 * whole file into a map, changes it, and saves the whole map through a temporary file, fsync and
 * rename. A file that cannot be parsed is renamed aside. The memory store guards a map with a
 * mutex and can be told to fail each kind of call.
 */
#include "Security/Keychain.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "Foundation/BoundedJSON.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/SafeFile.h"
#include "Logging/Logging.h"

namespace fs = std::filesystem;
using nlohmann::json;

// Eight statuses have a fixed text; any other reads as its number, e.g. "OSStatus -4".
std::string SecCopyErrorMessageString(OSStatus status) {
    switch (status) {
    case errSecSuccess: return "No error.";
    case errSecParam: return "One or more parameters passed to a function were not valid.";
    case errSecIO: return "I/O error.";
    case errSecAllocate: return "Failed to allocate memory.";
    case errSecDuplicateItem: return "The specified item already exists in the keychain.";
    case errSecItemNotFound: return "The specified item could not be found in the keychain.";
    case errSecInteractionNotAllowed: return "User interaction is not allowed.";
    case errSecDecode: return "Unable to decode the provided data.";
    default: return "OSStatus " + std::to_string(status);
    }
}

NSError KeychainError(OSStatus status) {
    // The error's code is the status itself.
    return NSError::errorWithDescription(std::string(NSOSStatusErrorDomain), status, SecCopyErrorMessageString(status));
}

std::optional<std::string> KeychainStore::passwordForService(const std::string& service, const std::string& account,
                                                             NSError* error) {
    std::string password;
    const OSStatus status = copyPassword(service, account, &password);
    // The error is written only on failure; on success the caller's error object is left as it
    // was.
    if (status == errSecSuccess) return password;
    if (error) *error = KeychainError(status);
    return std::nullopt;
}

bool KeychainStore::setPasswordForService(const std::string& password, const std::string& service,
                                          const std::string& account, NSError* error) {
    const OSStatus status = setPassword(password, service, account);
    // As with passwordForService, *error is touched only when the status is not errSecSuccess.
    if (status != errSecSuccess && error) *error = KeychainError(status);
    return status == errSecSuccess;
}

bool KeychainStore::deletePasswordForService(const std::string& service, const std::string& account, NSError* error) {
    const OSStatus status = deletePassword(service, account);
    if (status != errSecSuccess && error) *error = KeychainError(status);
    return status == errSecSuccess;
}

namespace {

// defaultMutex guards the three values below it.
std::mutex defaultMutex;
std::shared_ptr<KeychainStore> defaultOverride;
std::shared_ptr<KeychainStore> defaultFileStore;
fs::path defaultFileRoot;

// Checks only service and account; setPassword checks the password's size itself.
bool fieldsFit(const std::string& service, const std::string& account) {
    return service.size() <= FileKeychainStore::kMaximumFieldSize && account.size() <= FileKeychainStore::kMaximumFieldSize;
}

}  // namespace

std::shared_ptr<KeychainStore> KeychainStore::defaultStore() {
    std::lock_guard lock(defaultMutex);
    // An override wins whatever the data root is.
    if (defaultOverride) return defaultOverride;
    // One store per data root: tests move the root between cases.
    const fs::path root = DataRoot::path();
    // A store handed out before a change of root keeps its old folder; only later calls get the
    // new one.
    if (!defaultFileStore || defaultFileRoot != root) {
        defaultFileStore = std::make_shared<FileKeychainStore>(root / "Library" / "Keychains");
        defaultFileRoot = root;
    }
    return defaultFileStore;
}

void KeychainStore::setDefaultStoreForTesting(std::shared_ptr<KeychainStore> store) {
    std::lock_guard lock(defaultMutex);
    // Passing null clears the override.
    defaultOverride = std::move(store);
}

// MARK: - The file store

FileKeychainStore::FileKeychainStore(fs::path folder) : folder_(std::move(folder)) {}

OSStatus FileKeychainStore::prepareFolder() {
    std::error_code ec;
    // A failure here is ignored on purpose, because mkdir below reports it.
    fs::create_directories(folder_.parent_path(), ec);
    // An existing entry is accepted here; the lstat below checks what it is.
    if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
        FVLogError("Keychain: cannot make {}: {}", folder_.string(), std::strerror(errno));
        return errSecIO;
    }
    struct stat st {};
    // lstat does not follow links, so a symlink at the folder's path fails S_ISDIR and is refused.
    if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        FVLogError("Keychain: {} is not a folder; the keychain is not used", folder_.string());
        return errSecIO;
    }
    // Secrets live here: nobody but the user may list or enter the folder.
    if ((st.st_mode & 0077) != 0 && ::chmod(folder_.c_str(), 0700) != 0) {
        FVLogError("Keychain: cannot make {} private: {}", folder_.string(), std::strerror(errno));
        return errSecIO;
    }
    return errSecSuccess;
}

template <typename Body>
OSStatus FileKeychainStore::locked(Body body) {
    // The mutex orders the threads using this store object, and the flock below orders processes.
    // The folder is prepared first because the lock file lives in it.
    std::lock_guard threadLock(mutex_);
    if (OSStatus status = prepareFolder(); status != errSecSuccess) return status;
    // Another process on the same data root (the console and the app, two test runs) takes turns
    // through this lock, so that no change is lost between one's read and the other's write.
    const fs::path lockPath = folder_ / "login.keychain.lock";
    SafeFile::Refusal refusal;
    const int lockFd = SafeFile::openRegular(lockPath, O_RDWR | O_CREAT | O_CLOEXEC, &refusal);
    if (lockFd < 0) {
        FVLogError("Keychain: cannot open {}: {}", lockPath.string(), refusal.reason);
        return errSecIO;
    }
    // Retries when a signal interrupts the wait.
    while (::flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
    OSStatus status = body();
    ::close(lockFd);
    return status;
}

OSStatus FileKeychainStore::load(Items* items) {
    // Cleared first, so every failure path leaves the map empty.
    items->clear();
    const fs::path file = filePath();
    SafeFile::Refusal refusal;
    std::optional<std::string> text = SafeFile::read(file, kMaximumFileSize, &refusal);
    // A missing file is an empty keychain, not an error.
    if (!text && refusal.code == ENOENT) return errSecSuccess;

    std::string problem;
    if (!text) {
        problem = refusal.reason;
    } else {
        try {
            // Bounded: a store of ours nests three levels, and a file of millions of nested arrays
            // must be refused unread rather than built in memory on every read.
            const std::optional<json> document = parseBoundedJSON(*text);
            if (!document) throw std::runtime_error("it is not JSON or nests deeper than " + std::to_string(kBoundedJSONMaximumDepth) + " levels");
            // at() throws when "items" or a field is missing, and get<std::string> throws on a
            // non-string. Both are caught below. For a repeated service and account pair the later
            // entry wins.
            const json& list = document->at("items");
            if (!list.is_array() || list.size() > kMaximumItems) throw std::runtime_error("the item list is malformed");
            for (const json& item : list) {
                (*items)[{item.at("service").get<std::string>(), item.at("account").get<std::string>()}] =
                    item.at("password").get<std::string>();
            }
            return errSecSuccess;
        } catch (const std::exception& e) {
            problem = e.what();
            // Drops items taken from a file that failed partway.
            items->clear();
        }
    }
    // Only a refusal for EACCES or EIO returns errSecIO with the file left in place; other
    // problems move it aside.
    if (refusal.code == EACCES || refusal.code == EIO) {
        // A passing trouble of the system, not damage: leave the file alone.
        FVLogError("Keychain: cannot read {}: {}", file.string(), problem);
        return errSecIO;
    }
    // The damaged store is kept beside, under a name of its own, for the user to recover from; the
    // keychain starts empty rather than write over it.
    fs::path aside;
    // Takes the first free suffix: login.keychain.json.unreadable-1, then -2, and so on.
    // symlink_status makes even a dangling symlink count as taken.
    for (int n = 1;; ++n) {
        aside = file;
        aside += ".unreadable-" + std::to_string(n);
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(aside, ec))) break;
    }
    if (::rename(file.c_str(), aside.c_str()) != 0) {
        FVLogError("Keychain: {} cannot be read ({}) nor moved aside: {}", file.string(), problem, std::strerror(errno));
        return errSecIO;
    }
    FVLogError("Keychain: {} cannot be read ({}); it is moved to {} and the keychain starts empty", file.string(),
               problem, aside.string());
    // Success, so the caller goes on with an empty map, and its next save writes a fresh file.
    return errSecSuccess;
}

OSStatus FileKeychainStore::save(const Items& items) {
    // The map's order makes the file list items sorted by service, then account.
    json list = json::array();
    for (const auto& [key, password] : items)
        list.push_back({{"service", key.first}, {"account", key.second}, {"password", password}});
    std::string text;
    try {
        // nlohmann's dump throws on strings that are not valid UTF-8.
        text = json{{"version", 1}, {"items", std::move(list)}}.dump();
    } catch (const json::exception&) {
        // Not UTF-8: JSON cannot carry it.
        return errSecParam;
    }
    const fs::path file = filePath();
    std::string temporary = (folder_ / (std::string(kFileName) + ".XXXXXX")).string();
    // The temporary sits in the same folder as the store, so the rename stays within one
    // filesystem.
    const int fd = ::mkstemp(temporary.data());  // made 0600
    if (fd < 0) {
        FVLogError("Keychain: cannot write {}: {}", file.string(), std::strerror(errno));
        return errSecIO;
    }
    bool ok = true;
    // Loops over partial writes and retries EINTR; a return of zero or an error stops the loop.
    for (std::size_t written = 0; ok && written < text.size();) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) written += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // errno is saved before close can overwrite it.
    const int err = errno;
    // close runs even after a failed write, so the descriptor is never left open.
    ok = (::close(fd) == 0) && ok;
    // The new store takes the old one's place only once it is whole on the disk.
    if (!ok || ::rename(temporary.c_str(), file.c_str()) != 0) {
        FVLogError("Keychain: cannot write {}: {}", file.string(), std::strerror(ok ? errno : err));
        ::unlink(temporary.c_str());
        return errSecIO;
    }
    // Syncing the folder makes the rename itself durable; a failure here is ignored because the
    // new file is already in place.
    const int dirFd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return errSecSuccess;
}

OSStatus FileKeychainStore::copyPassword(const std::string& service, const std::string& account,
                                         std::string* password) {
    // Oversized keys are refused before any lock or disk work.
    if (!fieldsFit(service, account)) return errSecParam;
    return locked([&] {
        Items items;
        if (OSStatus status = load(&items); status != errSecSuccess) return status;
        auto found = items.find({service, account});
        if (found == items.end()) return static_cast<OSStatus>(errSecItemNotFound);
        if (password) *password = found->second;
        return static_cast<OSStatus>(errSecSuccess);
    });
}

OSStatus FileKeychainStore::setPassword(const std::string& password, const std::string& service,
                                        const std::string& account) {
    if (!fieldsFit(service, account) || password.size() > kMaximumFieldSize) return errSecParam;
    return locked([&] {
        Items items;
        if (OSStatus status = load(&items); status != errSecSuccess) return status;
        // The 10000-item limit only stops new keys; an existing item can still be replaced when
        // the store is full.
        if (items.size() >= kMaximumItems && !items.count({service, account})) return static_cast<OSStatus>(errSecAllocate);
        items[{service, account}] = password;
        // The save happens under the same lock as the load, so another process cannot change the
        // file in between.
        return save(items);
    });
}

OSStatus FileKeychainStore::deletePassword(const std::string& service, const std::string& account) {
    if (!fieldsFit(service, account)) return errSecParam;
    return locked([&] {
        Items items;
        if (OSStatus status = load(&items); status != errSecSuccess) return status;
        // A missing item returns without rewriting the file.
        if (items.erase({service, account}) == 0) return static_cast<OSStatus>(errSecItemNotFound);
        return save(items);
    });
}

// MARK: - The memory store

OSStatus MemoryKeychainStore::copyPassword(const std::string& service, const std::string& account,
                                           std::string* password) {
    std::lock_guard lock(mutex_);
    // An injected failure answers before the lookup, whatever the key.
    if (readFailure_ != errSecSuccess) return readFailure_;
    auto found = items_.find({service, account});
    if (found == items_.end()) return errSecItemNotFound;
    if (password) *password = found->second;
    return errSecSuccess;
}

OSStatus MemoryKeychainStore::setPassword(const std::string& password, const std::string& service,
                                          const std::string& account) {
    std::lock_guard lock(mutex_);
    if (writeFailure_ != errSecSuccess) return writeFailure_;
    items_[{service, account}] = password;
    return errSecSuccess;
}

OSStatus MemoryKeychainStore::deletePassword(const std::string& service, const std::string& account) {
    std::lock_guard lock(mutex_);
    if (deleteFailure_ != errSecSuccess) return deleteFailure_;
    return items_.erase({service, account}) ? errSecSuccess : errSecItemNotFound;
}

// The failure stays until it is set back to errSecSuccess.
void MemoryKeychainStore::failReads(OSStatus status) {
    std::lock_guard lock(mutex_);
    readFailure_ = status;
}
void MemoryKeychainStore::failWrites(OSStatus status) {
    std::lock_guard lock(mutex_);
    writeFailure_ = status;
}
void MemoryKeychainStore::failDeletes(OSStatus status) {
    std::lock_guard lock(mutex_);
    deleteFailure_ = status;
}
std::size_t MemoryKeychainStore::count() const {
    std::lock_guard lock(mutex_);
    return items_.size();
}
