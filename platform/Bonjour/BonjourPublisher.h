#pragma once
// Announces one service over multicast DNS so that browsers on the local network find it by name:
// through the system's Avahi daemon where one runs, else with a responder embedded in this process.
// With neither, nothing is announced (a line in the log says so) and the service stays reachable by
// its address.

#include <cstdint>
#include <memory>
#include <string>

#include "Foundation/NSError.h"

class BonjourPublisher {
public:
    struct Service {
        // Empty: the device's name.
        std::string name;
        std::string type = "_http._tcp.";
        std::string domain = "local.";
        std::uint16_t port = 0;
        // The IPv4 address announced for the host, and the interface the embedded responder answers
        // on. Empty or "0.0.0.0": the address of the default route's interface.
        std::string address;
    };
    enum class Responder { None, Avahi, Embedded };

    BonjourPublisher();
    ~BonjourPublisher();
    BonjourPublisher(const BonjourPublisher&) = delete;
    BonjourPublisher& operator=(const BonjourPublisher&) = delete;

    // Starts announcing, replacing what was announced before. False, with the error, when no
    // responder could take the service.
    bool publish(const Service& service, NSError* error = nullptr);
    // Withdraws the announcement. Safe to call again.
    void stop();
    Responder responder() const { return responder_; }
    // The instance name announced ("Name" of "Name._http._tcp.local."), empty while stopped.
    std::string publishedName() const { return publishedName_; }

    // The name the device goes by on the network: the host name up to its first dot.
    static std::string deviceName();
    // The IPv4 address of the interface of the default route, empty without one.
    static std::string defaultRouteAddress();
    // The IPv4 address of the named interface (not a loopback one); empty when it has none.
    static std::string ipv4AddressOfInterface(const std::string& name);

    struct Backend;

private:
    std::unique_ptr<Backend> backend_;
    Responder responder_ = Responder::None;
    std::string publishedName_;
};
