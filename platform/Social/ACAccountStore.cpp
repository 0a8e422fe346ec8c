/*
 * Simulates a device's social accounts for an account-store interface. Device accounts come from
 * per-type lists that tests set in process-wide state. Without such a list they come from a text
 * file of "service name" lines under the data root. Access requests are recorded and answered
 * asynchronously from a process-wide granted flag. Each store object keeps the types granted to
 * it, and accountsWithAccountType answers only for those. A console command adds a line to the
 * file and lists the accounts of both types.
 */
#include "Social/ACAccountStore.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <ostream>
#include <sstream>

#include "Console/Console.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSPathUtilities.h"
#include "Foundation/SafeFile.h"

namespace {

// Bounds the file read, the name length in bytes, and the number of accounts read or added.
constexpr std::size_t kAccountsFileLimit = 64 * 1024;
constexpr std::size_t kAccountNameLimit = 64;
constexpr std::size_t kAccountsLimit = 100;

// Matching ignores case, so "Facebook" and "TWITTER" match; any other service gives an empty
// string, meaning unknown.
std::string accountTypeForService(std::string service) {
    std::transform(service.begin(), service.end(), service.begin(), [](unsigned char c) { return std::tolower(c); });
    if (service == "facebook") return std::string(ACAccountTypeIdentifierFacebook);
    if (service == "twitter") return std::string(ACAccountTypeIdentifierTwitter);
    return {};
}

// The inverse mapping, giving the lowercase spelling written to the file.
std::string serviceForAccountType(std::string_view type) {
    if (type == ACAccountTypeIdentifierFacebook) return "facebook";
    if (type == ACAccountTypeIdentifierTwitter) return "twitter";
    return {};
}

// A name of 1 to 64 bytes with no spaces, control characters or DEL; bytes above 0x7F pass, so
// UTF-8 names are accepted.
bool isAccountName(const std::string& name) {
    return !name.empty() && name.size() <= kAccountNameLimit &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return c > 0x20 && c != 0x7F; });
}

// The accounts file's lines as (account type, name); lines of an unknown service or a bad name are
// skipped, and reading stops at a bound.
std::vector<std::pair<std::string, std::string>> readAccountsFile() {
    std::vector<std::pair<std::string, std::string>> accounts;
    // A missing, oversized or refused file gives no accounts.
    auto text = SafeFile::read(ACAccountStore::accountsFile(), kAccountsFileLimit);
    if (!text) return accounts;
    std::istringstream in(*text);
    // Stops after 100 accepted accounts; skipped lines do not count toward the bound.
    for (std::string line; std::getline(in, line) && accounts.size() < kAccountsLimit;) {
        std::istringstream words(line);
        std::string service, name, extra;
        // A line must be exactly two words: "twitter a b" and "twitter" alone are both skipped.
        if (!(words >> service >> name) || (words >> extra)) continue;
        auto type = accountTypeForService(service);
        if (!type.empty() && isAccountName(name)) accounts.emplace_back(std::move(type), std::move(name));
    }
    return accounts;
}

// Shared by every store object in the process; the mutex guards all the other fields.
struct AccountStoreDevice {
    std::mutex mutex;
    std::map<std::string, std::vector<std::string>> accounts;
    bool granted = true;
    std::vector<std::string> requests;
};

AccountStoreDevice& accountStoreDevice() {
    static AccountStoreDevice device;
    return device;
}

}  // namespace

void ACAccountStore::requestAccessToAccountsWithTypeOptionsCompletion(const ACAccountType& type, AccessCompletion completion) {
    auto& device = accountStoreDevice();
    // The request is recorded whether or not it is granted, and granted is read under the same
    // lock.
    bool granted = false;
    {
        std::lock_guard lock(device.mutex);
        device.requests.push_back(type.identifier);
        granted = device.granted;
    }
    if (granted) {
        std::lock_guard lock(mutex_);
        // The grant belongs to this store object only; repeated requests append the type again.
        grantedTypes_.push_back(type.identifier);
    }
    // The completion runs on a global queue rather than the main one, and its error is always
    // null.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [completion, granted] {
        if (completion) completion(granted, nullptr);
    });
}

std::vector<std::shared_ptr<ACAccount>> ACAccountStore::accountsWithAccountType(const ACAccountType& type) const {
    {
        std::lock_guard lock(mutex_);
        // Without an earlier granted request for this type on this store, the answer is empty.
        if (std::find(grantedTypes_.begin(), grantedTypes_.end(), type.identifier) == grantedTypes_.end()) return {};
    }
    std::vector<std::shared_ptr<ACAccount>> accounts;
    for (const auto& name : deviceAccountNames(type.identifier)) accounts.push_back(std::make_shared<ACAccount>(name, type));
    return accounts;
}

std::vector<std::string> ACAccountStore::deviceAccountNames(std::string_view type) {
    {
        auto& device = accountStoreDevice();
        std::lock_guard lock(device.mutex);
        // A list set for the type replaces the file entirely, even when that list is empty.
        if (auto set = device.accounts.find(std::string(type)); set != device.accounts.end()) return set->second;
    }
    std::vector<std::string> names;
    for (const auto& [accountType, name] : readAccountsFile()) {
        // Removes repeated names while keeping the file's order.
        if (accountType == type && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    return names;
}

std::filesystem::path ACAccountStore::accountsFile() { return DataRoot::path() / "Library" / "Accounts" / "SocialAccounts.txt"; }

bool ACAccountStore::addDeviceAccount(const std::string& service, const std::string& username, std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return false;
    };
    const auto type = accountTypeForService(service);
    if (type.empty()) return fail("no such service: " + service + " (facebook or twitter)");
    if (!isAccountName(username)) return fail("an account name is one word of at most 64 printable characters");
    const auto existing = readAccountsFile();
    // An existing pair counts as success without writing. It is checked before the limit, so
    // re-adding at 100 accounts still succeeds.
    if (std::find(existing.begin(), existing.end(), std::make_pair(type, username)) != existing.end()) return true;
    if (existing.size() >= kAccountsLimit) return fail("the device holds " + std::to_string(kAccountsLimit) + " accounts already");
    SafeFile::Refusal refusal;
    // The file is appended relative to the data root, the same path accountsFile gives.
    if (!SafeFile::append(DataRoot::path(), std::filesystem::path("Library") / "Accounts" / "SocialAccounts.txt",
                          serviceForAccountType(type) + " " + username + "\n", &refusal))
        return fail("cannot write " + accountsFile().string() + ": " + refusal.reason);
    return true;
}

void ACAccountStore::registerCommands() {
    // With no argument the command only lists; with a service and a name it adds the account
    // first, then lists.
    Console::registerCommand("accounts", "accounts [facebook|twitter NAME]", [](const std::string& argument, std::ostream& out) {
        if (!argument.empty()) {
            std::istringstream words(argument);
            std::string service, name, extra;
            std::string error;
            if (!(words >> service >> name) || (words >> extra)) {
                out << "accounts: say facebook or twitter, then the account's name\n";
                return;
            }
            if (!addDeviceAccount(service, name, &error)) {
                out << "accounts: " << error << "\n";
                return;
            }
        }
        std::string listed;
        for (const auto type : {ACAccountTypeIdentifierFacebook, ACAccountTypeIdentifierTwitter}) {
            // Builds e.g. "facebook alice, twitter bob", Facebook accounts first.
            for (const auto& name : deviceAccountNames(type)) listed += (listed.empty() ? "" : ", ") + serviceForAccountType(type) + " " + name;
        }
        out << "accounts: " << (listed.empty() ? "none" : listed) << "\n";
    });
}

void ACAccountStore::setDeviceAccounts(std::string_view type, std::vector<std::string> usernames) {
    auto& device = accountStoreDevice();
    std::lock_guard lock(device.mutex);
    device.accounts[std::string(type)] = std::move(usernames);
}

void ACAccountStore::setAccessGrantedForTesting(bool granted) {
    auto& device = accountStoreDevice();
    std::lock_guard lock(device.mutex);
    device.granted = granted;
}

std::vector<std::string> ACAccountStore::recordedAccessRequests() {
    auto& device = accountStoreDevice();
    std::lock_guard lock(device.mutex);
    return device.requests;
}

// Restores the device defaults; the types granted to existing store objects are not touched.
void ACAccountStore::reset() {
    auto& device = accountStoreDevice();
    std::lock_guard lock(device.mutex);
    device.accounts.clear();
    device.granted = true;
    device.requests.clear();
}
