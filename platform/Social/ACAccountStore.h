#pragma once
// The device's social-network accounts. A Linux machine has none of its own: they are the lines of
// the file "Library/Accounts/SocialAccounts.txt" in the data root, one "SERVICE NAME" a line
// (SERVICE "facebook" or "twitter"), which the console's "accounts SERVICE NAME" adds to. A test
// names them instead (setDeviceAccounts) and says whether the user grants access. Every request for
// access is recorded. Nothing here reaches the network.

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSError.h"

inline constexpr std::string_view ACAccountTypeIdentifierTwitter = "social.account.twitter";
inline constexpr std::string_view ACAccountTypeIdentifierFacebook = "social.account.facebook";

struct ACAccountType {
    std::string identifier;
};

class ACAccount {
public:
    ACAccount(std::string username, ACAccountType type) : username_(std::move(username)), type_(std::move(type)) {}
    const std::string& username() const { return username_; }
    const std::string& identifier() const { return username_; }
    const ACAccountType& accountType() const { return type_; }

private:
    std::string username_;
    ACAccountType type_;
};

class ACAccountStore {
public:
    // Hears whether access was granted; on a global queue, as the platform answers on a queue of its own.
    using AccessCompletion = std::function<void(bool granted, const NSError* error)>;

    ACAccountStore() = default;

    ACAccountType accountTypeWithAccountTypeIdentifier(std::string_view identifier) const {
        return ACAccountType{std::string(identifier)};
    }
    void requestAccessToAccountsWithTypeOptionsCompletion(const ACAccountType& type, AccessCompletion completion);
    // The accounts of the type, once access was granted; none before or after a refusal.
    std::vector<std::shared_ptr<ACAccount>> accountsWithAccountType(const ACAccountType& type) const;

    // The names of the device's accounts of the type, without asking for access: those a test set,
    // else those of the accounts file.
    static std::vector<std::string> deviceAccountNames(std::string_view type);
    static std::filesystem::path accountsFile();
    // Adds an account of a service ("facebook", "twitter") to the accounts file; false and why when
    // the service is unknown, the name is not one word of printable characters, or the file cannot
    // be written.
    static bool addDeviceAccount(const std::string& service, const std::string& username, std::string* error);
    // The console's "accounts [SERVICE NAME]".
    static void registerCommands();

    // The accounts the device holds, by type, in place of the file's, and whether the user grants
    // access (yes unless set).
    static void setDeviceAccounts(std::string_view type, std::vector<std::string> usernames);
    static void setAccessGrantedForTesting(bool granted);
    // The account types access was asked for, in order.
    static std::vector<std::string> recordedAccessRequests();
    static void reset();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> grantedTypes_;
};
