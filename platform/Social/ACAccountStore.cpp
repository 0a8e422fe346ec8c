#include "Social/ACAccountStore.h"

#include <map>

#include "Dispatch/Dispatch.h"

namespace {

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
    bool granted = false;
    {
        std::lock_guard lock(device.mutex);
        device.requests.push_back(type.identifier);
        granted = device.granted;
    }
    if (granted) {
        std::lock_guard lock(mutex_);
        grantedTypes_.push_back(type.identifier);
    }
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [completion, granted] {
        if (completion) completion(granted, nullptr);
    });
}

std::vector<std::shared_ptr<ACAccount>> ACAccountStore::accountsWithAccountType(const ACAccountType& type) const {
    {
        std::lock_guard lock(mutex_);
        if (std::find(grantedTypes_.begin(), grantedTypes_.end(), type.identifier) == grantedTypes_.end()) return {};
    }
    auto& device = accountStoreDevice();
    std::lock_guard lock(device.mutex);
    std::vector<std::shared_ptr<ACAccount>> accounts;
    for (const auto& name : device.accounts[type.identifier]) accounts.push_back(std::make_shared<ACAccount>(name, type));
    return accounts;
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

void ACAccountStore::reset() {
    auto& device = accountStoreDevice();
    std::lock_guard lock(device.mutex);
    device.accounts.clear();
    device.granted = true;
    device.requests.clear();
}
