/*
 * Announces a network service over multicast DNS, trying backends in order. The first is the Avahi
 * daemon through its client library, used when it is built in and the address is not loopback. The
 * second is a responder embedded in this process on the multicast DNS port, used when it is built
 * in. publish stops any earlier announcement, fills in a default name, and keeps the first backend
 * that starts. Each Backend owns all its resources, so stop or destruction just resets it. When
 * every backend fails, the reasons are logged and returned as an NSError.
 */
#include "Bonjour/BonjourPublisher.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Logging/Logging.h"

#if FOLIVO_HAVE_AVAHI
#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>
#endif

#if FOLIVO_HAVE_MDNSD
#include "Bonjour/MdnsResponder.h"
#endif

namespace {

// This is the domain of the NSError that publish fills when no backend announced the service.
constexpr const char* kErrorDomain = "Bonjour";

std::string withoutTrailingDot(std::string text) {
    while (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

std::string interfaceIPv4Address(const std::string& name) {
    ifaddrs* list = nullptr;
    // An empty name, as when no default route was found, gives an empty address without walking
    // the interface list.
    if (name.empty() || getifaddrs(&list) != 0) return "";
    std::string address;
    for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        // Only the first non-loopback IPv4 entry of the named interface is taken; for an interface
        // with several addresses this is whichever getifaddrs lists first.
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_LOOPBACK)) continue;
        if (name != entry->ifa_name) continue;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr, text, sizeof text);
        address = text;
        break;
    }
    // The list is freed on every path once getifaddrs succeeded, including when no entry matched.
    freeifaddrs(list);
    return address;
}

// The index of the interface that has this IPv4 address, 0 when none has.
[[maybe_unused]] unsigned interfaceIndexOfAddress(const std::string& address) {
    in_addr wanted{};
    ifaddrs* list = nullptr;
    // An address that does not parse as dotted IPv4 gives 0, the same answer as an address no
    // interface has.
    if (inet_pton(AF_INET, address.c_str(), &wanted) != 1 || getifaddrs(&list) != 0) return 0;
    unsigned index = 0;
    // The loop ends at the first match because index becomes nonzero. If if_nametoindex returns 0
    // there, the search goes on to later entries.
    for (ifaddrs* entry = list; entry && index == 0; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_INET) continue;
        if (reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr == wanted.s_addr) {
            index = if_nametoindex(entry->ifa_name);
        }
    }
    freeifaddrs(list);
    return index;
}

[[maybe_unused]] bool isLoopback(const std::string& address) { return address.rfind("127.", 0) == 0; }

// The interface of the default IPv4 route, from the kernel's routing table.
std::string defaultRouteInterface() {
    std::ifstream routes("/proc/net/route");
    std::string line;
    std::getline(routes, line);  // the column names
    // Each row starts with the interface name and the destination in hex, and an all-zero
    // destination is the default route. The first such row wins; the scan is capped at 1000 rows,
    // and a missing file or no default route gives empty.
    for (int lines = 0; lines < 1000 && std::getline(routes, line); ++lines) {
        std::istringstream fields(line);
        std::string interface, destination;
        if (fields >> interface >> destination && destination == "00000000") return interface;
    }
    return "";
}

}  // namespace

std::string BonjourPublisher::deviceName() {
    char host[256] = {};
    // gethostname is given one byte less than the buffer, so the zeroed last byte always ends the
    // string even if the name is cut; an error or empty name gives the fixed fallback.
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "Folivo Scan";
    std::string name(host);
    // Only the first label is kept, so "scanner.lan" gives "scanner"; without a dot, find returns
    // npos and substr keeps the whole name.
    return name.substr(0, name.find('.'));
}

// The result is empty when there is no default route or its interface has no IPv4 address.
std::string BonjourPublisher::defaultRouteAddress() { return interfaceIPv4Address(defaultRouteInterface()); }

std::string BonjourPublisher::ipv4AddressOfInterface(const std::string& name) { return interfaceIPv4Address(name); }

// This is only a base with a virtual destructor: the publisher holds either backend through it and
// never calls into it, so ending an announcement means destroying the backend.
struct BonjourPublisher::Backend {
    virtual ~Backend() = default;
};

namespace {

// A host label for "NAME.local.": letters, digits and dashes only.
[[maybe_unused]] std::string hostLabel(const std::string& name) {
    // Runs of other characters become one dash and a trailing dash is trimmed, so "Living Room #2"
    // gives "Living-Room-2". The label stops growing at 63 characters, and a name with no letters
    // or digits falls back to a fixed label.
    std::string label;
    for (unsigned char c : name) {
        if (std::isalnum(c)) label.push_back(static_cast<char>(c));
        else if (!label.empty() && label.back() != '-') label.push_back('-');
        if (label.size() >= 63) break;
    }
    while (!label.empty() && label.back() == '-') label.pop_back();
    return label.empty() ? "folivo" : label;
}

#if FOLIVO_HAVE_AVAHI

// The system's responder, spoken to over its bus. Its callbacks run on the poll's own thread.
class AvahiBackend final : public BonjourPublisher::Backend {
public:
    // An address of one interface keeps the announcement to that interface.
    static std::unique_ptr<AvahiBackend> make(const BonjourPublisher::Service& service, unsigned interfaceIndex,
                                              std::string* failure) {
        // The constructor is private, so make is the only way to get a backend, and it hands one
        // out only after start succeeded. A failed backend is destroyed here, freeing whatever
        // start had made.
        auto backend = std::unique_ptr<AvahiBackend>(new AvahiBackend(service));
        // Zero leaves AVAHI_IF_UNSPEC, which announces on every interface.
        if (interfaceIndex) backend->interface_ = static_cast<AvahiIfIndex>(interfaceIndex);
        if (!backend->start(failure)) return nullptr;
        return backend;
    }

    ~AvahiBackend() override {
        // The poll thread is stopped first so that no callback runs while the group and client are
        // freed; the poll goes last because the client was made on it.
        if (poll_) avahi_threaded_poll_stop(poll_);
        if (group_) avahi_entry_group_free(group_);
        if (client_) avahi_client_free(client_);
        if (poll_) avahi_threaded_poll_free(poll_);
    }

    std::string name() {
        // The lock is needed because a collision handled on the poll thread may rename the service
        // meanwhile.
        std::lock_guard lock(mutex_);
        return name_;
    }

private:
    explicit AvahiBackend(const BonjourPublisher::Service& service)
        : type_(withoutTrailingDot(service.type)), domain_(withoutTrailingDot(service.domain)),
          port_(service.port), name_(service.name) {}

    bool start(std::string* failure) {
        // Once started, the threaded poll runs the client's callbacks on its own thread; until
        // then they run inside avahi calls on the calling thread.
        poll_ = avahi_threaded_poll_new();
        if (!poll_) {
            *failure = "no event loop for the Avahi client";
            return false;
        }
        int error = 0;
        // Without AVAHI_CLIENT_NO_FAIL this fails at once when no daemon runs: the embedded
        // responder takes over then.
        AvahiClient* client = avahi_client_new(avahi_threaded_poll_get(poll_), AvahiClientFlags(0),
                                               &AvahiBackend::clientChanged, this, &error);
        // The callback may have seen the client before a failure freed it.
        client_ = client;
        if (!client_) {
            *failure = avahi_strerror(error);
            return false;
        }
        // refused_ may already be set here: when the daemon is up, clientChanged runs inside
        // avahi_client_new and adds the service before the poll thread starts.
        if (refused_) {
            *failure = "the daemon refused the service";
            return false;
        }
        // The poll is started only after the first registration, so everything up to here ran on
        // this thread.
        if (avahi_threaded_poll_start(poll_) < 0) {
            *failure = "the Avahi client's thread did not start";
            return false;
        }
        return true;
    }

    // On the poll's thread, or before it started.
    bool addService() {
        // The group is made once and reused; after a collision or a daemon restart it is reset,
        // not made anew.
        if (!group_) group_ = avahi_entry_group_new(client_, &AvahiBackend::groupChanged, this);
        if (!group_) return false;
        // The name is copied under the lock and passed to Avahi outside it, because rename takes
        // the same lock.
        std::string name;
        {
            std::lock_guard lock(mutex_);
            name = name_;
        }
        // AVAHI_PROTO_INET keeps the announcement to IPv4, and the two null arguments give no host
        // override and no TXT records.
        int rc = avahi_entry_group_add_service(group_, interface_, AVAHI_PROTO_INET, AvahiPublishFlags(0),
                                               name.c_str(), type_.c_str(), domain_.c_str(), nullptr, port_, nullptr);
        // A clash Avahi detects locally is reported at once: the name is replaced by Avahi's
        // alternative and the add is retried with it.
        if (rc == AVAHI_ERR_COLLISION) {
            rename();
            return addService();
        }
        // The group is committed only after a successful add. A failure of either call marks the
        // backend refused, which start turns into a failure of make when it happens inside
        // avahi_client_new.
        if (rc >= 0) rc = avahi_entry_group_commit(group_);
        if (rc < 0) {
            FVLogWarn("Bonjour: Avahi refused the service: {}", avahi_strerror(rc));
            refused_ = true;
            return false;
        }
        return true;
    }

    void rename() {
        std::lock_guard lock(mutex_);
        // avahi_alternative_service_name derives a new name from the old one, and its string comes
        // from Avahi's allocator, hence avahi_free even when it is null.
        char* other = avahi_alternative_service_name(name_.c_str());
        FVLogInfo("Bonjour: the name \"{}\" is taken on the network, announcing \"{}\"", name_, other ? other : "");
        if (other) name_ = other;
        avahi_free(other);
    }

    static void groupChanged(AvahiEntryGroup* group, AvahiEntryGroupState state, void* context) {
        auto* self = static_cast<AvahiBackend*>(context);
        // This is a collision found after the commit, on the network: the service is renamed, the
        // group emptied, and the service published again under the new name.
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            self->rename();
            avahi_entry_group_reset(group);
            self->addService();
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            FVLogWarn("Bonjour: Avahi failed to announce the service: {}",
                      avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
        }
    }

    static void clientChanged(AvahiClient* client, AvahiClientState state, void* context) {
        auto* self = static_cast<AvahiBackend*>(context);
        // client_ is still null during the callbacks that run inside avahi_client_new, and
        // addService needs it, so it is taken from the argument.
        if (!self->client_) self->client_ = client;  // the first call comes from inside avahi_client_new
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            // Also when the daemon comes back after a restart: the service is added again.
            if (!self->group_ || avahi_entry_group_is_empty(self->group_)) self->addService();
            break;
        case AVAHI_CLIENT_S_COLLISION:
        case AVAHI_CLIENT_S_REGISTERING:
            // On a host name collision, or while the daemon registers again, the announced records
            // are withdrawn; the next S_RUNNING finds the group empty and adds the service again.
            if (self->group_) avahi_entry_group_reset(self->group_);
            break;
        case AVAHI_CLIENT_FAILURE:
            FVLogWarn("Bonjour: the Avahi daemon went away: {}", avahi_strerror(avahi_client_errno(client)));
            break;
        default: break;
        }
    }

    AvahiThreadedPoll* poll_ = nullptr;
    AvahiClient* client_ = nullptr;
    AvahiEntryGroup* group_ = nullptr;
    AvahiIfIndex interface_ = AVAHI_IF_UNSPEC;
    // The flag is atomic because addService can set it on the poll thread.
    std::atomic<bool> refused_ = false;
    const std::string type_, domain_;
    const std::uint16_t port_;
    // The mutex guards name_ only, which rename changes on the poll thread while name() reads it
    // from the publisher's thread.
    std::mutex mutex_;
    std::string name_;
};

#endif

#if FOLIVO_HAVE_MDNSD

// A responder of our own process on the multicast DNS port, answering on one interface.
class EmbeddedBackend final : public BonjourPublisher::Backend {
public:
    static std::unique_ptr<EmbeddedBackend> make(const BonjourPublisher::Service& service, const std::string& address,
                                                 std::string* failure) {
        in_addr interfaceAddress{};
        // The socket joins the group on this address's interface and the responder announces it,
        // so an unparseable or empty address fails before anything is opened.
        if (inet_pton(AF_INET, address.c_str(), &interfaceAddress) != 1) {
            *failure = "no IPv4 address to announce";
            return nullptr;
        }
        auto backend = std::unique_ptr<EmbeddedBackend>(new EmbeddedBackend());
        // Each early return below destroys the partly built backend, and its destructor closes
        // whichever descriptors are open; no thread runs yet, so none is woken.
        if (!backend->openSocket(interfaceAddress, failure)) return nullptr;
        // The pipe lets the destructor wake the select loop in run; it is nonblocking so the
        // one-byte write never waits.
        if (pipe2(backend->wake_, O_CLOEXEC | O_NONBLOCK) != 0) {
            *failure = std::string("no wake-up pipe: ") + std::strerror(errno);
            return nullptr;
        }
        backend->responder_ = mdns_responder_new();
        if (!backend->responder_) {
            *failure = "the responder could not be made";
            return nullptr;
        }
        // Example: with type "_http._tcp" in domain "local." and name "Scanner", type becomes
        // "_http._tcp.local.", instance "Scanner._http._tcp.local." and host "Scanner.local.".
        const std::string type = withoutTrailingDot(service.type) + "." + withoutTrailingDot(service.domain) + ".";
        const std::string instance = service.name + "." + type;
        const std::string host = hostLabel(service.name) + "." + withoutTrailingDot(service.domain) + ".";
        mdns_responder_add_service(backend->responder_, instance.c_str(), type.c_str(), host.c_str(), service.port,
                                   interfaceAddress);
        // The thread gets a raw pointer, which stays valid because the destructor joins the thread
        // before anything else is freed.
        backend->thread_ = std::thread([raw = backend.get()] { raw->run(); });
        return backend;
    }

    ~EmbeddedBackend() override {
        if (thread_.joinable()) {
            // One byte on the pipe makes run leave its loop, send its goodbye and return, so join
            // does not hang.
            const char byte = 0;
            (void)!::write(wake_[1], &byte, 1);
            thread_.join();
        }
        mdns_responder_free(responder_);
        if (socket_ >= 0) ::close(socket_);
        for (int fd : wake_) {
            if (fd >= 0) ::close(fd);
        }
    }

private:
    EmbeddedBackend() = default;

    bool openSocket(in_addr interfaceAddress, std::string* failure) {
        // The socket is nonblocking so a responder step never stalls on a read or send; select
        // decides when to call it.
        socket_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket_ < 0) {
            *failure = std::string("no socket: ") + std::strerror(errno);
            return false;
        }
        const int on = 1;
        const unsigned char ttl = 255, loop = 1;
        setsockopt(socket_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Another responder on this machine may hold the port as well.
        setsockopt(socket_, SOL_SOCKET, SO_REUSEPORT, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        // The socket is bound to every local address on the multicast DNS port, so packets sent to
        // the group arrive; the membership below chooses the interface it is joined on.
        local.sin_port = htons(5353);
        local.sin_addr.s_addr = htonl(INADDR_ANY);
        ip_mreq membership{};
        // This is the multicast DNS group address.
        membership.imr_multiaddr.s_addr = inet_addr("224.0.0.251");
        membership.imr_interface = interfaceAddress;
        // Binding and joining are the only socket steps whose failure fails make; the results of
        // the other setsockopt calls are ignored.
        if (::bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            *failure = std::string("the multicast DNS port is not free: ") + std::strerror(errno);
            return false;
        }
        if (setsockopt(socket_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof membership) != 0) {
            *failure = std::string("could not join the multicast DNS group: ") + std::strerror(errno);
            return false;
        }
        // Outgoing multicast leaves through the announced interface, with a TTL of 255 as
        // multicast DNS receivers expect.
        setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_IF, &interfaceAddress, sizeof interfaceAddress);
        setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
        // Browsers on this same machine hear the announcement too.
        setsockopt(socket_, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        return true;
    }

    void run() {
        timeval wait{};
        bool reportedFailure = false;
        // The first step is told that nothing has arrived, and it fills wait with the time to
        // sleep before its next call.
        mdns_responder_step(responder_, socket_, 0, &wait);
        for (;;) {
            fd_set readable;
            FD_ZERO(&readable);
            FD_SET(socket_, &readable);
            FD_SET(wake_[0], &readable);
            // select returns when a packet arrives, when the wake pipe is written, or when wait
            // runs out; each step is then handed &wait to set the next timeout.
            const int ready = ::select(std::max(socket_, wake_[0]) + 1, &readable, nullptr, nullptr, &wait);
            // An interrupted select just leads to another step; any other error ends the loop, and
            // the goodbye is still sent.
            if (ready < 0 && errno != EINTR) break;
            // A wake-up takes priority even when a packet is also waiting.
            if (ready > 0 && FD_ISSET(wake_[0], &readable)) break;
            const bool incoming = ready > 0 && FD_ISSET(socket_, &readable);
            const int rc = mdns_responder_step(responder_, socket_, incoming ? 1 : 0, &wait);
            if (rc != 0) {
                // Only the first failure is logged, so a network that stays down does not flood
                // the log; code 1 is reported as a read, any other nonzero code as a send.
                if (!reportedFailure) FVLogWarn("Bonjour: the responder could not {} a packet", rc == 1 ? "read" : "send");
                reportedFailure = true;
                // The step did not say when to come back: not sooner than a second.
                wait = timeval{1, 0};
            }
        }
        // The goodbye is sent on every way out of the loop.
        mdns_responder_say_goodbye(responder_, socket_);
    }

    MdnsResponder* responder_ = nullptr;
    int socket_ = -1;
    // run watches the read end [0], and the destructor writes to the write end [1].
    int wake_[2] = {-1, -1};
    std::thread thread_;
};

#endif

}  // namespace

BonjourPublisher::BonjourPublisher() = default;

// Destruction ends any announcement through stop.
BonjourPublisher::~BonjourPublisher() { stop(); }

bool BonjourPublisher::publish(const Service& requested, NSError* error) {
    // Any earlier announcement ends first, so a publish that fails leaves nothing announced.
    stop();
    Service service = requested;
    // An empty name defaults to the first label of the host name.
    if (service.name.empty()) service.name = deviceName();
    // A DNS label holds at most 63 bytes.
    if (service.name.size() > 63) service.name.resize(63);
    std::string reasons;
    [[maybe_unused]] const bool anyInterface = service.address.empty() || service.address == "0.0.0.0";
#if FOLIVO_HAVE_AVAHI
    // The daemon serves no loopback interface: a server for this machine only is announced by the
    // embedded responder on it.
    if (!isLoopback(service.address)) {
        std::string failure;
        // A specific address keeps Avahi to the interface that has it; when none has it, index 0
        // means every interface.
        if (auto avahi = AvahiBackend::make(service, anyInterface ? 0 : interfaceIndexOfAddress(service.address), &failure)) {
            // The name is read back from the backend because a collision during start may already
            // have renamed it.
            publishedName_ = avahi->name();
            backend_ = std::move(avahi);
            responder_ = Responder::Avahi;
            FVLogInfo("Bonjour: \"{}\" announced as {} in {} through Avahi", publishedName_, service.type, service.domain);
            return true;
        }
        // Each failure is collected as "backend: reason; ", and publishing moves on to the next
        // responder.
        reasons += "Avahi: " + failure + "; ";
    }
#endif
#if FOLIVO_HAVE_MDNSD
    {
        std::string address = service.address;
        // The embedded responder needs one concrete address; with no default route this is empty,
        // and make fails with a reason.
        if (anyInterface) address = defaultRouteAddress();
        std::string failure;
        if (auto embedded = EmbeddedBackend::make(service, address, &failure)) {
            backend_ = std::move(embedded);
            responder_ = Responder::Embedded;
            // This backend never renames, so the published name is the requested one, cut to 63
            // bytes if longer.
            publishedName_ = service.name;
            FVLogInfo("Bonjour: \"{}\" announced as {} in {} at {}", publishedName_, service.type, service.domain, address);
            return true;
        }
        reasons += "embedded responder: " + failure + "; ";
    }
#endif
    // With neither responder compiled in, reasons is still empty and gets a fixed text; resize
    // then strips the trailing "; " in every case.
    if (reasons.empty()) reasons = "no multicast DNS responder was built in; ";
    reasons.resize(reasons.size() - 2);
    FVLogWarn("Bonjour: the service is not announced ({}); it is reachable by its address only", reasons);
    // The error carries code 1 in the Bonjour domain; a null error pointer lets callers use the
    // boolean alone.
    if (error) *error = NSError::errorWithDescription(kErrorDomain, 1, "Not announced: " + reasons);
    return false;
}

void BonjourPublisher::stop() {
    // Destroying the backend stops its thread or poll and ends the announcement; with nothing
    // published, stop only resets the fields.
    backend_.reset();
    responder_ = Responder::None;
    publishedName_.clear();
}
