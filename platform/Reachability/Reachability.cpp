#include "Reachability/Reachability.h"

#include <atomic>
#include <ostream>

#include "Console/Console.h"

namespace {
std::atomic<NetworkStatus> gDeviceStatus{NetworkStatus::ReachableViaWiFi};

const char* statusName(NetworkStatus status) {
    switch (status) {
    case NetworkStatus::ReachableViaWiFi: return "wifi";
    case NetworkStatus::ReachableViaWWAN: return "cellular";
    case NetworkStatus::NotReachable: break;
    }
    return "none";
}
}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    return std::shared_ptr<Reachability>(new Reachability(true));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return std::shared_ptr<Reachability>(new Reachability(false));
}

NetworkStatus Reachability::currentReachabilityStatus() const {
    const NetworkStatus status = gDeviceStatus.load();
    if (localWiFiOnly_ && status != NetworkStatus::ReachableViaWiFi) return NetworkStatus::NotReachable;
    return status;
}

void Reachability::setDeviceStatus(NetworkStatus status) { gDeviceStatus.store(status); }

NetworkStatus Reachability::deviceStatus() { return gDeviceStatus.load(); }

void Reachability::registerCommands() {
    Console::registerCommand("network", "network [wifi|cellular|none]", [](const std::string& argument, std::ostream& out) {
        if (argument == "wifi") {
            setDeviceStatus(NetworkStatus::ReachableViaWiFi);
        } else if (argument == "cellular") {
            setDeviceStatus(NetworkStatus::ReachableViaWWAN);
        } else if (argument == "none") {
            setDeviceStatus(NetworkStatus::NotReachable);
        } else if (!argument.empty()) {
            out << "network: say wifi, cellular or none\n";
            return;
        }
        out << "network: " << statusName(deviceStatus()) << "\n";
    });
}
