#pragma once
// The network monitor: how the device reaches the internet. The console's "network" command sets
// the state (Wi-Fi until it says otherwise), or with "system" hands it to the machine's own default
// route: a wired or wireless link counts as Wi-Fi, a mobile-broadband one (a wwan device, a raw-IP
// or point-to-point link) as cellular, no default route as not reachable.
//
// A monitor whose notifier is started hears of every change: the change notification is posted on
// the main queue, with the monitor as its sender, after the state has changed.

#include <memory>
#include <string>
#include <string_view>

#include "Dispatch/Dispatch.h"

enum class NetworkStatus { NotReachable, ReachableViaWiFi, ReachableViaWWAN };

inline constexpr std::string_view kReachabilityChangedNotification = "kNetworkReachabilityChangedNotification";

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    // A monitor of the local Wi-Fi network only: reachable via Wi-Fi or not at all.
    static std::shared_ptr<Reachability> reachabilityForLocalWiFi();
    // The default internet route.
    static std::shared_ptr<Reachability> reachabilityForInternetConnection();
    ~Reachability();

    NetworkStatus currentReachabilityStatus() const;
    bool isReachable() const { return currentReachabilityStatus() != NetworkStatus::NotReachable; }
    bool isReachableViaWiFi() const { return currentReachabilityStatus() == NetworkStatus::ReachableViaWiFi; }

    // Change reports for this monitor until stopNotifier or its end. Main thread.
    bool startNotifier();
    void stopNotifier();

    // The device's network, as the console sets it. Setting it reports a change to every started
    // monitor (on the main queue) when the state differs.
    static void setDeviceStatus(NetworkStatus status);
    static NetworkStatus deviceStatus();
    // Follow the machine's default route from now on (the console's "network system").
    static void followSystemRoute();
    static bool followsSystemRoute();
    // The state the machine's routing table gives: `routeTable` is the text of /proc/net/route,
    // `sysClassNet` the folder that describes the links (/sys/class/net).
    static NetworkStatus systemStatus(std::string_view routeTable, const std::string& sysClassNet);

    // Registers "network wifi|cellular|none|system".
    static void registerCommands();

private:
    explicit Reachability(bool localWiFiOnly) : localWiFiOnly_(localWiFiOnly) {}
    bool localWiFiOnly_;
    bool notifying_ = false;
};
