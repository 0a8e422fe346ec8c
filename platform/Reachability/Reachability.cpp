/*
 * Keeps one process-wide network state that every Reachability monitor reads, set either by the
 * console command or by polling the machine's routing table. storeStatus is the single writer: it
 * swaps the atomic and, only when the value changed, queues a main-queue task that posts the
 * change notification for each started monitor still alive. Monitors join a weak list in
 * startNotifier and leave it in stopNotifier, so a dropped monitor simply expires. Following the
 * system route starts a repeating timer that reads the route at each tick and invalidates itself
 * once a fixed state is set.
 */
#include "Reachability/Reachability.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <vector>

#include "Console/Console.h"
#include "Foundation/NSNotificationCenter.h"

namespace {
// Starts as Wi-Fi until the console or the route says otherwise.
std::atomic<NetworkStatus> gDeviceStatus{NetworkStatus::ReachableViaWiFi};
// Cleared by setDeviceStatus. The poll timer checks it at each tick.
std::atomic<bool> gFollowSystem{false};

// Seconds between two readings of the routing table while the system's route is followed.
constexpr double kSystemPollInterval = 2.0;

// Started monitors, for the change reports.
std::mutex gMonitorsMutex;
// Holds weak pointers, so the list never keeps a monitor alive. It is guarded by gMonitorsMutex.
std::vector<std::weak_ptr<Reachability>>& monitors() {
    static std::vector<std::weak_ptr<Reachability>> list;
    return list;
}
// Holds the poll timer so that a second start finds it still valid and does nothing.
std::shared_ptr<NSTimer>& systemTimer() {
    static std::shared_ptr<NSTimer> timer;
    return timer;
}

const char* statusName(NetworkStatus status) {
    switch (status) {
    case NetworkStatus::ReachableViaWiFi: return "wifi";
    case NetworkStatus::ReachableViaWWAN: return "cellular";
    case NetworkStatus::NotReachable: break;
    }
    return "none";
}

void reportChange() {
    // The monitors are copied under the lock and the notifications are posted outside it, so a
    // handler that starts or stops a notifier does not block on gMonitorsMutex.
    dispatch_async(dispatch_get_main_queue(), [] {
        std::vector<std::shared_ptr<Reachability>> started;
        {
            std::lock_guard lock(gMonitorsMutex);
            for (const auto& weak : monitors())
                if (auto monitor = weak.lock()) started.push_back(monitor);
        }
        for (const auto& monitor : started)
            NSNotificationCenter::defaultCenter().postNotification(
                NSNotification(std::string(kReachabilityChangedNotification), monitor.get(), monitor));
    });
}

void storeStatus(NetworkStatus status) {
    // exchange swaps the value in one step, so a change is reported only when the stored value
    // actually differed.
    if (gDeviceStatus.exchange(status) != status) reportChange();
}

// The kernel's small text files (their size reads as 0, so they are read to their end, capped).
std::string readSmall(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing or unreadable file yields an empty string, since gcount stays 0.
    std::string text(64 * 1024, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return text;
}

NetworkStatus readSystemStatus() {
    return Reachability::systemStatus(readSmall("/proc/net/route"), "/sys/class/net");
}

void startSystemPolling() {
    auto& timer = systemTimer();
    if (timer && timer->isValid()) return;
    timer = NSTimer::scheduledTimerWithTimeInterval(kSystemPollInterval, true, [](NSTimer& self) {
        // Because the flag is checked at each tick, setDeviceStatus stops the polling without
        // touching the timer.
        if (!gFollowSystem) {
            self.invalidate();
            return;
        }
        storeStatus(readSystemStatus());
    });
}
}  // namespace

std::shared_ptr<Reachability> Reachability::reachabilityForLocalWiFi() {
    return std::shared_ptr<Reachability>(new Reachability(true));
}

std::shared_ptr<Reachability> Reachability::reachabilityForInternetConnection() {
    return std::shared_ptr<Reachability>(new Reachability(false));
}

Reachability::~Reachability() = default;

NetworkStatus Reachability::currentReachabilityStatus() const {
    const NetworkStatus status = gDeviceStatus.load();
    // A Wi-Fi-only monitor sees cellular as not reachable.
    if (localWiFiOnly_ && status != NetworkStatus::ReachableViaWiFi) return NetworkStatus::NotReachable;
    return status;
}

bool Reachability::startNotifier() {
    // A second start does nothing, so a monitor is never listed twice.
    if (notifying_) return true;
    notifying_ = true;
    {
        std::lock_guard lock(gMonitorsMutex);
        auto& list = monitors();
        // Expired entries are pruned on each start so the list does not grow with dropped
        // monitors. weak_from_this works because both factories hand out monitors owned by a
        // shared_ptr.
        list.erase(std::remove_if(list.begin(), list.end(), [](const auto& weak) { return weak.expired(); }), list.end());
        list.push_back(weak_from_this());
    }
    if (gFollowSystem) startSystemPolling();
    return true;
}

void Reachability::stopNotifier() {
    if (!notifying_) return;
    notifying_ = false;
    std::lock_guard lock(gMonitorsMutex);
    auto& list = monitors();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [this](const auto& weak) {
                                  auto monitor = weak.lock();
                                  return !monitor || monitor.get() == this;
                              }),
               list.end());
}

void Reachability::setDeviceStatus(NetworkStatus status) {
    gFollowSystem = false;
    storeStatus(status);
}

NetworkStatus Reachability::deviceStatus() { return gDeviceStatus.load(); }

void Reachability::followSystemRoute() {
    gFollowSystem = true;
    storeStatus(readSystemStatus());
    // The first reading is stored at once on any thread. The timer is always created on the main
    // thread.
    if (isMainThread()) startSystemPolling();
    else dispatch_async(dispatch_get_main_queue(), [] { startSystemPolling(); });
}

bool Reachability::followsSystemRoute() { return gFollowSystem.load(); }

// Example: a line whose Iface is eth0, whose destination is 00000000 and whose flags are 0003 has
// bit 1 set, so eth0 becomes the device.
NetworkStatus Reachability::systemStatus(std::string_view routeTable, const std::string& sysClassNet) {
    // Columns: Iface Destination Gateway Flags …; the default route has destination 00000000 and is up (flag 1).
    std::istringstream lines{std::string(routeTable)};
    std::string line;
    std::getline(lines, line);  // the header
    std::string device;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        // Lines with fewer than four fields, and flags that are not hexadecimal, are skipped.
        if (!(fields >> iface >> destination >> gateway >> flags)) continue;
        unsigned long flagBits = 0;
        try {
            flagBits = std::stoul(flags, nullptr, 16);
        } catch (...) {
            continue;
        }
        // The interface name is later joined to a path, so names holding '/', and "." or "..", are
        // refused.
        if (destination == "00000000" && (flagBits & 1u) && iface.find('/') == std::string::npos && iface != "." && iface != "..") {
            device = iface;
            break;
        }
    }
    if (device.empty()) return NetworkStatus::NotReachable;
    const std::filesystem::path link = std::filesystem::path(sysClassNet) / device;
    std::error_code error;
    // A name starting with "wwan", or a link that has a cdc-wdm control device, counts as
    // cellular. Passing error keeps exists from throwing.
    if (device.rfind("wwan", 0) == 0 || std::filesystem::exists(link / "device" / "cdc-wdm", error))
        return NetworkStatus::ReachableViaWWAN;
    const std::string type = readSmall(link / "type");
    long kind = 0;
    try {
        // A missing or non-numeric type file gives kind 0, and so Wi-Fi.
        kind = std::stol(type);
    } catch (...) {
        kind = 0;
    }
    // Link types of the kernel: 512 point-to-point, 519 raw IP (the modems' own).
    if (kind == 512 || kind == 519) return NetworkStatus::ReachableViaWWAN;
    return NetworkStatus::ReachableViaWiFi;
}

void Reachability::registerCommands() {
    // An empty argument only prints the current state. An unknown one prints the usage line and
    // nothing else.
    Console::registerCommand("network", "network [wifi|cellular|none|system]", [](const std::string& argument, std::ostream& out) {
        if (argument == "wifi") {
            setDeviceStatus(NetworkStatus::ReachableViaWiFi);
        } else if (argument == "cellular") {
            setDeviceStatus(NetworkStatus::ReachableViaWWAN);
        } else if (argument == "none") {
            setDeviceStatus(NetworkStatus::NotReachable);
        } else if (argument == "system") {
            followSystemRoute();
        } else if (!argument.empty()) {
            out << "usage: network [wifi|cellular|none|system]\n";
            return;
        }
        out << "network: " << statusName(deviceStatus()) << (followsSystemRoute() ? " (system)" : "") << "\n";
    });
}
