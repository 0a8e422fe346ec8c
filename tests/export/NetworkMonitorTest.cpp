// The network monitor: the default route read from the routing table, change reports to started
// monitors, and the console's "network" command with a word it does not know.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Console/Console.h"
#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "Reachability/Reachability.h"
#include "support/TempDir.h"

namespace folivo::test {
namespace {

class NetworkMonitorTest : public ::testing::Test {
protected:
    // Each test starts from Wi-Fi, and running the main loop until idle delivers any change
    // reports that setting the status queued before the test body begins.
    void SetUp() override {
        Reachability::setDeviceStatus(NetworkStatus::ReachableViaWiFi);
        RunLoop::main().runUntilIdle();
    }
    // Resets the status for the next test and drains the queued reports, so a change made here
    // cannot reach observers of a later test.
    void TearDown() override {
        Reachability::setDeviceStatus(NetworkStatus::ReachableViaWiFi);
        RunLoop::main().runUntilIdle();
        // The console test registers the "network" command, so it is removed here to keep one
        // test's command out of the others.
        Console::unregisterCommand("network");
    }
};

TEST_F(NetworkMonitorTest, TheDefaultRouteSaysHowTheDeviceIsConnected) {
    TempDir links;
    // Writes one folder per link name, each holding a "type" file with the given number, so
    // systemStatus can look up the link type for a route's interface in this folder instead of the
    // system's own.
    const auto link = [&](const std::string& name, const std::string& type) {
        std::filesystem::create_directories(links.path() / name);
        std::ofstream(links.path() / name / "type") << type << "\n";
    };
    link("eth0", "1");
    link("wlp2s0", "1");
    link("wwan0", "519");
    link("ppp0", "512");
    link("usb0", "519");
    // The header row of the routing table; each data row below is built to line up with these
    // columns.
    const std::string header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";
    // Only the interface, destination and flags vary between rows; the gateway, metric, mask and
    // other columns stay the same in every row.
    const auto route = [&](const std::string& iface, const std::string& destination, const std::string& flags) {
        return iface + "\t" + destination + "\t0101A8C0\t" + flags + "\t0\t0\t100\t00000000\t0\t0\t0\n";
    };
    struct Case {
        std::string name;
        std::string table;
        NetworkStatus expected;
    };
    // The cases show the rule: only a route with an all-zero destination and flags 0003 counts as
    // a default route. The link type of its interface then chooses Wi-Fi or WWAN, and a missing
    // table or unreadable rows count as not reachable.
    const std::vector<Case> cases{
        {"no routes", header, NetworkStatus::NotReachable},
        {"no table at all", "", NetworkStatus::NotReachable},
        {"only a local network", header + route("eth0", "0001A8C0", "0001"), NetworkStatus::NotReachable},
        {"a default route that is down", header + route("eth0", "00000000", "0002"), NetworkStatus::NotReachable},
        {"wired", header + route("eth0", "0001A8C0", "0001") + route("eth0", "00000000", "0003"), NetworkStatus::ReachableViaWiFi},
        {"wireless", header + route("wlp2s0", "00000000", "0003"), NetworkStatus::ReachableViaWiFi},
        {"a wwan modem", header + route("wwan0", "00000000", "0003"), NetworkStatus::ReachableViaWWAN},
        {"point to point", header + route("ppp0", "00000000", "0003"), NetworkStatus::ReachableViaWWAN},
        {"raw IP", header + route("usb0", "00000000", "0003"), NetworkStatus::ReachableViaWWAN},
        {"garbage", header + "eth0 zz\n\x01\x02\n", NetworkStatus::NotReachable},
    };
    // The table is passed as text and the links folder as a path, so each case is judged without
    // reading the machine's real network state.
    for (const auto& c : cases) EXPECT_EQ(Reachability::systemStatus(c.table, links.path().string()), c.expected) << c.name;
}

TEST_F(NetworkMonitorTest, StartedMonitorsHearOfEachChange) {
    auto monitor = Reachability::reachabilityForInternetConnection();
    // A second monitor that is never started, used to show that reports go only to started
    // monitors.
    auto idle = Reachability::reachabilityForInternetConnection();
    ASSERT_TRUE(monitor->startNotifier());
    std::vector<NetworkStatus> heard;
    int heardByIdle = 0;
    auto& center = NSNotificationCenter::defaultCenter();
    // Observes only reports posted with `monitor` as their object, and records the status the
    // monitor reports when each report arrives.
    auto token = center.addObserverForNameObjectQueueUsingBlock(
        std::string(kReachabilityChangedNotification), monitor.get(), nullptr,
        [&](const NSNotification&) { heard.push_back(monitor->currentReachabilityStatus()); });
    auto idleToken = center.addObserverForNameObjectQueueUsingBlock(std::string(kReachabilityChangedNotification), idle.get(),
                                                                    nullptr, [&](const NSNotification&) { ++heardByIdle; });
    // The device starts at Wi-Fi. The repeated WWAN step is not a change, so it should post no
    // report.
    for (auto status : {NetworkStatus::ReachableViaWWAN, NetworkStatus::ReachableViaWWAN, NetworkStatus::NotReachable,
                        NetworkStatus::ReachableViaWiFi}) {
        Reachability::setDeviceStatus(status);
        // Draining the loop after each step delivers each report before the next change, so the
        // block reads the status from that step.
        RunLoop::main().runUntilIdle();
    }
    // Three reports for four steps: the second WWAN is dropped as a duplicate.
    EXPECT_EQ(heard, (std::vector<NetworkStatus>{NetworkStatus::ReachableViaWWAN, NetworkStatus::NotReachable,
                                                 NetworkStatus::ReachableViaWiFi}));
    // The idle monitor was never started, so no report names it as the object.
    EXPECT_EQ(heardByIdle, 0);
    monitor->stopNotifier();
    // After stopNotifier a change must not add to `heard`, so its size stays at the three reports
    // above.
    Reachability::setDeviceStatus(NetworkStatus::NotReachable);
    RunLoop::main().runUntilIdle();
    EXPECT_EQ(heard.size(), 3u);
    center.removeObserver(token);
    center.removeObserver(idleToken);
}

TEST_F(NetworkMonitorTest, TheConsoleSetsTheNetworkAndAnswersAWrongWordWithItsUsage) {
    // Adds the "network" command to the console, and TearDown removes it again.
    Reachability::registerCommands();
    std::ostringstream out;
    Console::executeCommand("network cellular", out);
    EXPECT_EQ(Reachability::deviceStatus(), NetworkStatus::ReachableViaWWAN);
    EXPECT_NE(out.str().find("network: cellular"), std::string::npos) << out.str();
    out.str("");
    // "bluetooth" is not one of the command's words: the command prints only its usage line and
    // leaves the device status as cellular.
    Console::executeCommand("network bluetooth", out);
    EXPECT_EQ(out.str(), "usage: network [wifi|cellular|none|system]\n");
    EXPECT_EQ(Reachability::deviceStatus(), NetworkStatus::ReachableViaWWAN);
    out.str("");
    // With no word, the command reports the current setting.
    Console::executeCommand("network", out);
    EXPECT_EQ(out.str(), "network: cellular\n");
    // The local Wi-Fi monitor sees only Wi-Fi.
    EXPECT_EQ(Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus(), NetworkStatus::NotReachable);
}

}  // namespace
}  // namespace folivo::test
