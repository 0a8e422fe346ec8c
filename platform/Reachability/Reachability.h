#pragma once
// The network monitor: how the device reaches the network. A desktop has no radio to ask, so the
// state is the one the console's "network" command last set (Wi-Fi until then).

#include <memory>
#include <string>

enum class NetworkStatus { NotReachable, ReachableViaWiFi, ReachableViaWWAN };

class Reachability {
public:
    // A monitor of the local Wi-Fi network only: reachable via Wi-Fi or not at all.
    static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();

    NetworkStatus currentReachabilityStatus() const;

    // The device's network, as the console sets it.
    static void setDeviceStatus(NetworkStatus status);
    static NetworkStatus deviceStatus();

    // Registers "network wifi|cellular|none".
    static void registerCommands();

private:
    explicit Reachability(bool localWiFiOnly) : localWiFiOnly_(localWiFiOnly) {}
    bool localWiFiOnly_;
};
