#pragma once
// The keychain: generic-password items found by service and account. The app's store is one file
// in Library/Keychains/ of the data root, private to the user (0600 in a 0700 folder), replaced
// as a whole on every change so that a crash mid-write leaves the former store in place. A store
// that cannot be read is moved aside with a log line and never written over. Every call is safe
// from any thread; two processes on one root take turns through a lock file.

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/NSError.h"

using OSStatus = int;

enum : OSStatus {
    errSecSuccess = 0,
    errSecParam = -50,
    errSecIO = -36,
    errSecAllocate = -108,
    errSecDuplicateItem = -25299,
    errSecItemNotFound = -25300,
    errSecInteractionNotAllowed = -25308,
    errSecDecode = -26275,
};

// The error domain of keychain failures; the code is the status.
inline constexpr std::string_view NSOSStatusErrorDomain = "NSOSStatusErrorDomain";

// A short English text of a status, for log lines and error descriptions.
std::string SecCopyErrorMessageString(OSStatus status);
// The status as an error of NSOSStatusErrorDomain with that text as its description.
NSError KeychainError(OSStatus status);

class KeychainStore {
public:
    virtual ~KeychainStore() = default;

    // The password of the item, or errSecItemNotFound.
    virtual OSStatus copyPassword(const std::string& service, const std::string& account, std::string* password) = 0;
    // Adds the item or replaces the password of the existing one.
    virtual OSStatus setPassword(const std::string& password, const std::string& service,
                                 const std::string& account) = 0;
    // Removes the item, or errSecItemNotFound.
    virtual OSStatus deletePassword(const std::string& service, const std::string& account) = 0;

    // The same as the three above with an error (NSOSStatusErrorDomain) in place of the status.
    std::optional<std::string> passwordForService(const std::string& service, const std::string& account,
                                                  NSError* error = nullptr);
    bool setPasswordForService(const std::string& password, const std::string& service, const std::string& account,
                               NSError* error = nullptr);
    bool deletePasswordForService(const std::string& service, const std::string& account, NSError* error = nullptr);

    // The store of the data root (Library/Keychains/), or the one a test put in its place.
    static std::shared_ptr<KeychainStore> defaultStore();
    // Puts `store` in the place of the app's store; none goes back to the data root's file.
    static void setDefaultStoreForTesting(std::shared_ptr<KeychainStore> store);
};

// The store kept in one file.
class FileKeychainStore : public KeychainStore {
public:
    static constexpr const char* kFileName = "login.keychain.json";
    // The largest store file read; anything larger is taken for damage and set aside.
    static constexpr std::size_t kMaximumFileSize = 4 * 1024 * 1024;
    static constexpr std::size_t kMaximumItems = 10000;
    // The largest service, account or password accepted.
    static constexpr std::size_t kMaximumFieldSize = 64 * 1024;

    // The store in `folder` (made 0700 when missing).
    explicit FileKeychainStore(std::filesystem::path folder);

    OSStatus copyPassword(const std::string& service, const std::string& account, std::string* password) override;
    OSStatus setPassword(const std::string& password, const std::string& service, const std::string& account) override;
    OSStatus deletePassword(const std::string& service, const std::string& account) override;

    std::filesystem::path filePath() const { return folder_ / kFileName; }

private:
    using Items = std::map<std::pair<std::string, std::string>, std::string>;
    // Reads the file under the lock; a file that cannot be read is moved aside first.
    OSStatus load(Items* items);
    OSStatus save(const Items& items);
    OSStatus prepareFolder();
    template <typename Body>
    OSStatus locked(Body body);

    std::filesystem::path folder_;
    std::mutex mutex_;
};

// A store held in memory, for tests: every call can be made to fail.
class MemoryKeychainStore : public KeychainStore {
public:
    OSStatus copyPassword(const std::string& service, const std::string& account, std::string* password) override;
    OSStatus setPassword(const std::string& password, const std::string& service, const std::string& account) override;
    OSStatus deletePassword(const std::string& service, const std::string& account) override;

    // The next calls of each kind answer `status` (errSecSuccess: work again).
    void failReads(OSStatus status);
    void failWrites(OSStatus status);
    void failDeletes(OSStatus status);
    std::size_t count() const;

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    OSStatus readFailure_ = errSecSuccess;
    OSStatus writeFailure_ = errSecSuccess;
    OSStatus deleteFailure_ = errSecSuccess;
};
