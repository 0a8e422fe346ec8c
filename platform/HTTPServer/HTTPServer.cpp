#include "HTTPServer/HTTPServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstddef>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "HTTPServer/ConnectionActivity.h"
#include "Logging/Logging.h"
#include "Logging/RepeatedLogLines.h"

namespace {
constexpr const char* kErrorDomain = "HTTPServer";
// A peer can make the library complain with every request it sends (a malformed request is
// refused with a line each): past the first, like complaints are counted for this long.
constexpr std::chrono::seconds kLibraryComplaintWindow{60};
}

std::string HTTPRequest::header(const std::string& lowerCaseName) const {
    auto it = headers.find(lowerCaseName);
    return it == headers.end() ? std::string() : it->second;
}

HTTPResponse::HTTPResponse(HTTPResponse&& other) noexcept { *this = std::move(other); }

HTTPResponse& HTTPResponse::operator=(HTTPResponse&& other) noexcept {
    if (this == &other) return *this;
    if (fd >= 0) ::close(fd);
    status = other.status;
    headers = std::move(other.headers);
    body = std::move(other.body);
    fd = std::exchange(other.fd, -1);
    fileOffset = other.fileOffset;
    fileLength = other.fileLength;
    closeConnection = other.closeConnection;
    return *this;
}

HTTPResponse::~HTTPResponse() {
    if (fd >= 0) ::close(fd);
}

HTTPResponse HTTPResponse::withStatus(int status) {
    HTTPResponse r;
    r.status = status;
    return r;
}

HTTPResponse HTTPResponse::withBody(int status, std::string body, std::string contentType) {
    HTTPResponse r;
    r.status = status;
    r.body = std::move(body);
    if (!contentType.empty()) r.addHeader("Content-Type", std::move(contentType));
    return r;
}

// ---------------------------------------------------------------------------------------------

namespace {

struct ConnectionState;

// Where a connection stands in reading a request's head. The library tells when a head is complete
// but not when it began, so its first byte is seen in the count of bytes the socket has taken in,
// against the bytes of the heads read before it. The connection's thread marks where a head ends
// and where the next is awaited; the watcher alone looks at the socket, on its own period, so that
// a request costs no system call and wakes no one.
struct RequestHeadClock {
    int fd = -1;
    std::mutex mutex;
    // Under `mutex`, written by the connection's thread.
    bool reading = true;
    // The answer to the request read is with the library, on its way out; until the next head is
    // awaited. A request still with its handler is not answering.
    std::atomic<bool> answering{false};
    // Bytes of the heads read whole on this connection. Their bodies are never read, and a request
    // that announces one ends the connection.
    std::uint64_t consumed = 0;
    // Requests finished; a new value means a new head is awaited.
    std::uint64_t generation = 0;
    // When the awaited head could first have been on hand: the connection's start, or the end of
    // the request before it, whose packets may have brought its first bytes along.
    std::chrono::steady_clock::time_point awaitedSince;
    // The watcher's own.
    std::uint64_t seenGeneration = ~std::uint64_t{0};
    bool started = false;
    std::chrono::steady_clock::time_point since;
    bool cut = false;
    // What the peer does, followed on the watcher's period: the watcher's own. A connection is idle
    // when its peer neither sends nor takes anything, not when the server writes nothing: a reader
    // taking a large answer slowly lets the server write nothing for long stretches.
    httpserver::ConnectionActivity activity;
    // Closed to make room for a waiting connection, and counted among the evictions under way until
    // the library closes it too.
    bool evicted = false;
    bool evictionCounted = false;
};

// No value where the system does not count them.
std::optional<std::uint64_t> socketBytesReceived(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
    if (length < offsetof(tcp_info, tcpi_bytes_received) + sizeof info.tcpi_bytes_received) return std::nullopt;
    return info.tcpi_bytes_received;
}

std::optional<httpserver::TCPFigures> socketFigures(int fd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
    if (length < offsetof(tcp_info, tcpi_notsent_bytes) + sizeof info.tcpi_notsent_bytes) return std::nullopt;
    httpserver::TCPFigures figures;
    figures.bytesReceived = info.tcpi_bytes_received;
    figures.bytesAcked = info.tcpi_bytes_acked;
    figures.unacked = info.tcpi_unacked;
    figures.notSent = info.tcpi_notsent_bytes;
    figures.unansweredProbes = info.tcpi_probes;
    figures.retransmits = info.tcpi_retransmits;
    figures.sinceLastAck = std::chrono::milliseconds(info.tcpi_last_ack_recv);
    // Where the system does not tell the room offered, the bytes acknowledged.
    figures.windowEnd = info.tcpi_bytes_acked;
    if (length >= offsetof(tcp_info, tcpi_snd_wnd) + sizeof info.tcpi_snd_wnd) {
        figures.windowEnd += info.tcpi_snd_wnd;
        figures.windowShut = info.tcpi_snd_wnd == 0;
    }
    return figures;
}

// Connections taken in by the system and not yet accepted by the server. No value where the system
// does not tell.
std::optional<std::size_t> listenQueueLength(int listenFd) {
    tcp_info info{};
    socklen_t length = sizeof info;
    if (::getsockopt(listenFd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return std::nullopt;
    if (length < offsetof(tcp_info, tcpi_unacked) + sizeof info.tcpi_unacked) return std::nullopt;
    // On a listening socket the system reports its accept queue in this field.
    return info.tcpi_unacked;
}

}  // namespace

struct HTTPServer::Core {
    std::mutex mutex;
    std::condition_variable changed;
    MHD_Daemon* daemon = nullptr;
    bool stopping = false;
    HTTPHandler handler;
    Options options;
    // Requests handed to the handler and not yet answered.
    std::set<ConnectionState*> waiting;
    // Answered, until their answer has gone out or the connection closed.
    std::size_t resumedInFlight = 0;
    // Every open connection's head clock: the watcher bounds heads by it and, when the server is
    // full, chooses by it the connection to close for a waiting one. A connection leaves before
    // the library closes its socket, so under `headsMutex` its descriptor is still its own. A lock
    // of their own: every answer takes `mutex` and signals `changed`.
    std::mutex headsMutex;
    std::unordered_map<RequestHeadClock*, std::unique_ptr<RequestHeadClock>> heads;
    // Connections taken in and handed to the library that it has not started yet: each holds a
    // slot already.
    std::size_t addsUnderWay = 0;
    std::chrono::steady_clock::time_point lastAdd;
    // Connections closed to make room that the library has not closed yet: each still holds its
    // slot, and the room it makes is already given to a waiting connection.
    std::size_t evictionsUnderWay = 0;
    std::chrono::steady_clock::time_point lastEviction;
    // The listening socket is the server's own: the watcher takes connections in and hands each to
    // the library, which gives them to its threads in turn. Left to itself, the library lets
    // whichever thread wakes first take up to ten at once, so that a browser's few connections
    // often all land on one thread.
    int listenFd = -1;
    // Wakes the watcher: the server stops, a full server has room again, or the connections closed
    // for room are gone.
    int wakeFd = -1;
    std::thread headWatch;
    bool headWatchEnds = false;
    // Why connections could not be taken in, such as too many open files.
    RepeatedLogLines acceptFailures{kLibraryComplaintWindow};
    // Keyed by the library's format, a set fixed in its code: a peer cannot add kinds.
    RepeatedLogLines libraryComplaints{kLibraryComplaintWindow};
    // The watcher's note that a full server closed connections for room: a peer that keeps it full
    // would have it every period.
    RepeatedLogLines roomMadeLines{kLibraryComplaintWindow};

    ~Core() {
        if (listenFd >= 0) ::close(listenFd);
        if (wakeFd >= 0) ::close(wakeFd);
    }
};

namespace {

struct ConnectionState {
    std::shared_ptr<HTTPServer::Core> core;
    MHD_Connection* connection = nullptr;
    bool handled = false;
    bool suspended = false;
    bool connectionGone = false;
    bool resumed = false;
    // The library has been through its loop once with the request handed over (see accessHandler).
    bool settled = false;
    std::optional<HTTPResponse> response;
    std::shared_ptr<HTTPResponder> responder;
};

class Responder final : public HTTPResponder {
public:
    explicit Responder(ConnectionState* state) : state_(state), core_(state->core) {}
    void respond(HTTPResponse response) override {
        std::lock_guard lock(core_->mutex);
        if (answered_ || !state_ || state_->connectionGone) return;
        answered_ = true;
        state_->response = std::move(response);
        core_->waiting.erase(state_);
        // Counted until its connection completes, so that a stop lets the answer leave first, also
        // one given before the connection was suspended (the handler's thread queues it).
        state_->resumed = true;
        ++core_->resumedInFlight;
        if (state_->suspended) {
            state_->suspended = false;
            MHD_resume_connection(state_->connection);
        }
        core_->changed.notify_all();
    }
    // Under the core's lock, when the connection ends before the answer.
    void detach() { state_ = nullptr; }

private:
    ConnectionState* state_;
    std::shared_ptr<HTTPServer::Core> core_;
    bool answered_ = false;
};

struct ConnectionContext {
    ConnectionState state;
};

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

MHD_Result collectHeader(void* cls, MHD_ValueKind, const char* key, const char* value) {
    auto* request = static_cast<HTTPRequest*>(cls);
    if (key) request->headers[lower(key)] = value ? value : "";
    return MHD_YES;
}

RequestHeadClock* headClockOf(MHD_Connection* connection);

MHD_Result queue(MHD_Connection* connection, HTTPResponse& answer) {
    MHD_Response* response = nullptr;
    if (answer.fd >= 0) {
        response = MHD_create_response_from_fd_at_offset64(answer.fileLength, answer.fd, answer.fileOffset);
        if (response) answer.fd = -1;  // now the response's
    } else {
        response = MHD_create_response_from_buffer(answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
    }
    if (!response) return MHD_NO;
    for (const auto& [name, value] : answer.headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    if (answer.closeConnection) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    MHD_Result result = MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
    MHD_destroy_response(response);
    if (result == MHD_YES) {
        if (auto* clock = headClockOf(connection)) clock->answering.store(true, std::memory_order_relaxed);
    }
    return result;
}

// The library's own complaints (refused requests, a port that cannot be bound) go to our log, a
// flood of like ones as a count. They name no connection, so they cannot be told apart by peer.
void logFromLibrary(void* cls, const char* format, va_list arguments) {
    auto& core = **static_cast<std::shared_ptr<HTTPServer::Core>*>(cls);
    va_list copy;
    va_copy(copy, arguments);
    core.libraryComplaints.log(format ? format : "", LogLevel::Warning, __FILE__, __func__, __LINE__, [&] {
        char text[512];
        std::vsnprintf(text, sizeof text, format, copy);
        std::string line(text);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        return "HTTP server: " + line;
    });
    va_end(copy);
}

RequestHeadClock* headClockOf(MHD_Connection* connection) {
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info ? static_cast<RequestHeadClock*>(info->socket_context) : nullptr;
}

// A head is in: the handler has it now, and its bytes are behind the next head's.
void requestHeadEnded(MHD_Connection* connection) {
    auto* clock = headClockOf(connection);
    if (!clock) return;
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
    std::lock_guard lock(clock->mutex);
    clock->reading = false;
    if (info) clock->consumed += info->header_size;
}

// The next head is awaited from now: bytes of it already on hand came with this request.
void nextRequestHeadAwaited(MHD_Connection* connection) {
    auto* clock = headClockOf(connection);
    if (!clock) return;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(clock->mutex);
    clock->reading = true;
    clock->answering.store(false, std::memory_order_relaxed);
    ++clock->generation;
    clock->awaitedSince = now;
}

void wakeWatcher(HTTPServer::Core& core) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(core.wakeFd, &one, sizeof one);
}

void noteConnection(void* cls, MHD_Connection* connection, void** socketContext, MHD_ConnectionNotificationCode code) {
    auto& core = *static_cast<std::shared_ptr<HTTPServer::Core>*>(cls);
    std::lock_guard lock(core->headsMutex);
    if (code != MHD_CONNECTION_NOTIFY_STARTED) {
        if (auto* clock = static_cast<RequestHeadClock*>(*socketContext)) {
            const bool wasFull = core->heads.size() + core->addsUnderWay >= core->options.maxConnections;
            const bool lastEviction = clock->evictionCounted && core->evictionsUnderWay == 1;
            if (clock->evictionCounted && core->evictionsUnderWay > 0) --core->evictionsUnderWay;
            core->heads.erase(clock);
            if (wasFull || lastEviction) wakeWatcher(*core);
        }
        *socketContext = nullptr;
        return;
    }
    if (core->addsUnderWay > 0) --core->addsUnderWay;
    const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!info) return;
    auto clock = std::make_unique<RequestHeadClock>();
    clock->fd = info->connect_fd;
    // Bytes may have arrived before the connection was taken.
    clock->awaitedSince = std::chrono::steady_clock::now();
    *socketContext = clock.get();
    core->heads.emplace(clock.get(), std::move(clock));
}

using httpserver::ActivityLimits;
using httpserver::RoomCandidate;
using httpserver::RoomLook;
using httpserver::RoomTier;

struct EvictionCandidate {
    RequestHeadClock* clock;
    RoomCandidate room;
};

// Where the connection's current request stands, under the clock's own lock.
struct HeadClockView {
    bool reading;
    std::uint64_t consumed;
    std::uint64_t generation;
    std::chrono::steady_clock::time_point awaitedSince;
};

HeadClockView viewOf(RequestHeadClock& clock) {
    std::lock_guard clockLock(clock.mutex);
    return {clock.reading, clock.consumed, clock.generation, clock.awaitedSince};
}

// Under the heads lock.
RoomLook lookForRoom(RequestHeadClock& clock, std::chrono::steady_clock::time_point now, const ActivityLimits& limits,
                     std::chrono::duration<double> firstRequestGrace) {
    if (clock.cut || clock.evicted) return {};
    // An answer under way, its last bytes perhaps still waiting in the socket while the next head
    // is awaited.
    if (auto look = clock.activity.answerRoomLook(now, limits)) return *look;
    const HeadClockView view = viewOf(clock);
    if (!view.reading) return {};
    httpserver::AwaitedHead head;
    head.firstRequest = view.generation == 0;
    head.awaitedSince = view.awaitedSince;
    const auto received = socketBytesReceived(clock.fd);
    head.begun = !received || *received > view.consumed;
    if (head.begun) {
        int unread = 0;
        head.unreadInput = ::ioctl(clock.fd, FIONREAD, &unread) != 0 || unread > 0;
    }
    return httpserver::awaitedHeadRoomLook(head, now, firstRequestGrace);
}

// Follows each connection's peer on one reading of its socket. Under the heads lock.
void followConnections(HTTPServer::Core& core, std::chrono::steady_clock::time_point now) {
    for (auto& [key, clock] : core.heads) {
        if (clock->cut || clock->evicted) continue;
        const HeadClockView view = viewOf(*clock);
        auto phase = httpserver::ConnectionPhase::AwaitingRequest;
        if (!view.reading) {
            phase = clock->answering.load(std::memory_order_relaxed) ? httpserver::ConnectionPhase::Answering
                                                                       : httpserver::ConnectionPhase::WithHandler;
        }
        clock->activity.observe(phase, view.generation, view.awaitedSince, socketFigures(clock->fd), now);
    }
}

// Closes the connections whose peer does nothing (see `ConnectionActivity::idleVerdict`). Under the
// heads lock.
void closeIdleConnections(HTTPServer::Core& core, std::chrono::steady_clock::time_point now,
                          const ActivityLimits& limits) {
    for (auto& [key, clock] : core.heads) {
        if (clock->cut || clock->evicted) continue;
        if (clock->activity.idleVerdict(now, limits) == httpserver::IdleVerdict::Keep) continue;
        // The library sees the end of the stream and closes the connection itself.
        ::shutdown(clock->fd, SHUT_RDWR);
        clock->cut = true;
    }
}

// With every slot taken and connections waiting in the system's queue, closes as many connections
// as there are waiting ones, of the earliest kind there is (`RoomTier`), in the order `closesBefore`
// gives. So a peer that holds its connections silent, idle, slow or unread cannot keep a browser
// out for as long as the idle, head and stall limits allow, however many it queues, while an answer
// being read is never cut for it. The library accepts a waiting connection in each slot freed.
// Under the heads lock; how many were closed.
std::size_t makeRoomForWaiting(HTTPServer::Core& core, std::chrono::steady_clock::time_point now,
                               const ActivityLimits& limits, std::chrono::duration<double> firstRequestGrace,
                               bool* nothingToClose) {
    *nothingToClose = false;
    // The library closes a connection as soon as it sees it ended; one it has not closed after a
    // good while no longer holds back the room made for others.
    constexpr auto kEvictionNoticed = std::chrono::seconds(2);
    if (core.evictionsUnderWay > 0 && now - core.lastEviction > kEvictionNoticed) {
        for (auto& [key, clock] : core.heads) clock->evictionCounted = false;
        core.evictionsUnderWay = 0;
    }
    if (core.heads.size() + core.addsUnderWay < core.options.maxConnections || core.evictionsUnderWay > 0) return 0;
    std::size_t waiting = 0;
    if (const auto queued = listenQueueLength(core.listenFd)) {
        waiting = *queued;
    } else {
        pollfd ready{core.listenFd, POLLIN, 0};
        waiting = ::poll(&ready, 1, 0) > 0 ? 1 : 0;
    }
    if (waiting == 0) return 0;
    // Answers are followed on the watcher's period; a queue needs to know which stand still now.
    followConnections(core, now);
    std::vector<EvictionCandidate> candidates;
    candidates.reserve(core.heads.size());
    // Connections handed to the library and not yet started have only just come too.
    bool anyJustCome = core.addsUnderWay > 0;
    bool anyFreshAnswer = false;
    for (auto& [key, clock] : core.heads) {
        auto look = lookForRoom(*clock, now, limits, firstRequestGrace);
        anyJustCome = anyJustCome || look.justCome;
        anyFreshAnswer = anyFreshAnswer || look.freshAnswer;
        if (look.candidate) candidates.push_back({clock.get(), *look.candidate});
    }
    const auto first = std::min_element(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        return httpserver::closesBefore(a.room, b.room);
    });
    // A newcomer that sends nothing is idle in a moment: a flood that reconnects at once always has
    // some, and an answer, however slowly it is read, must not go in their place.
    const bool answersOnly = first != candidates.end() && first->room.tier >= RoomTier::UnreadAnswer;
    const bool newAnswersOnly = first != candidates.end() && first->room.tier > RoomTier::UnreadAnswer;
    if (first == candidates.end() || (answersOnly && anyJustCome) || (newAnswersOnly && anyFreshAnswer)) {
        *nothingToClose = true;
        return 0;
    }
    const RoomTier tier = first->room.tier;
    std::erase_if(candidates, [tier](const EvictionCandidate& c) { return c.room.tier != tier; });
    const std::size_t count = std::min(waiting, candidates.size());
    std::partial_sort(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(count), candidates.end(),
                      [](const auto& a, const auto& b) { return httpserver::closesBefore(a.room, b.room); });
    for (std::size_t i = 0; i < count; ++i) {
        auto& clock = *candidates[i].clock;
        // As for a head past its limit: the library sees the end of the stream and closes it.
        ::shutdown(clock.fd, SHUT_RDWR);
        clock.evicted = true;
        clock.evictionCounted = true;
        ++core.evictionsUnderWay;
    }
    core.lastEviction = now;
    return count;
}

// Closes the connections whose head has taken too long. A client that sends a header line every
// few seconds never falls silent long enough for the idle limit, and a few dozen of them would
// hold every connection the server takes. Under the heads lock; how many were closed.
std::size_t cutSlowHeads(HTTPServer::Core& core, std::chrono::steady_clock::time_point now) {
    const std::chrono::duration<double> limit(core.options.requestHeadTimeoutSeconds);
    std::size_t cut = 0;
    for (auto& [key, clock] : core.heads) {
        const auto [reading, consumed, generation, awaitedSince] = viewOf(*clock);
        if (!reading || clock->cut || clock->evicted) continue;
        const bool firstLook = generation != clock->seenGeneration;
        if (firstLook) {
            clock->seenGeneration = generation;
            clock->started = false;
        }
        if (!clock->started) {
            const auto received = socketBytesReceived(clock->fd);
            if (received && *received <= consumed) continue;
            clock->started = true;
            // Bytes found at the first look since the head was awaited may have been on hand
            // from then on (sent along with the request before); found later, they are new.
            clock->since = firstLook ? awaitedSince : now;
        }
        if (now - clock->since < limit) continue;
        // The library sees the end of the stream and closes the connection itself.
        ::shutdown(clock->fd, SHUT_RDWR);
        clock->cut = true;
        ++cut;
    }
    return cut;
}

// Takes in waiting connections while there is room and hands each to the library. Under the heads
// lock, which it lets go while the library takes one; false when the system refuses to give one.
bool takeConnectionsIn(HTTPServer::Core& core, std::unique_lock<std::mutex>& lock,
                       std::chrono::steady_clock::time_point now) {
    // The library starts a connection handed to it on one of its threads, or closes it (a client
    // over its cap); one it has neither started nor closed after a good while holds no slot.
    constexpr auto kAddNoticed = std::chrono::seconds(2);
    if (core.addsUnderWay > 0 && now - core.lastAdd > kAddNoticed) core.addsUnderWay = 0;
    while (core.heads.size() + core.addsUnderWay < core.options.maxConnections) {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int fd = ::accept4(core.listenFd, reinterpret_cast<sockaddr*>(&address), &length,
                                 SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            const int failure = errno;
            lock.unlock();
            core.acceptFailures.log("accept", LogLevel::Warning, __FILE__, __func__, __LINE__, [failure] {
                return std::string("HTTP server: could not take a connection in: ") + std::strerror(failure);
            });
            lock.lock();
            return false;
        }
        ++core.addsUnderWay;
        core.lastAdd = now;
        lock.unlock();
        // The library closes the socket itself when it refuses it.
        const bool added = MHD_add_connection(core.daemon, fd, reinterpret_cast<sockaddr*>(&address), length) == MHD_YES;
        lock.lock();
        if (!added && core.addsUnderWay > 0) --core.addsUnderWay;
    }
    return true;
}

// The server's watcher: it takes connections in while there is room; on its period it bounds
// request heads and follows answers; when every slot is taken it makes room for the connections
// that queue up.
void watchConnections(const std::shared_ptr<HTTPServer::Core>& core) {
    using Clock = std::chrono::steady_clock;
    const auto& options = core->options;
    const bool headsBounded = options.requestHeadTimeoutSeconds > 0;
    const std::chrono::duration<double> firstRequestGrace(options.firstRequestGraceSeconds);
    const bool idleBounded = options.idleTimeoutSeconds > 0;
    const bool writeIdleBounded = options.writeIdleTimeoutSeconds > 0;
    ActivityLimits limits;
    limits.idle = std::chrono::duration<double>(std::max(0.0, options.idleTimeoutSeconds));
    limits.writeIdle = std::chrono::duration<double>(std::max(0.0, options.writeIdleTimeoutSeconds));
    limits.stall = std::chrono::duration<double>(options.stalledAnswerSeconds);
    double shortestLimit = options.stalledAnswerSeconds;
    if (headsBounded) shortestLimit = std::min(shortestLimit, options.requestHeadTimeoutSeconds);
    if (idleBounded) shortestLimit = std::min(shortestLimit, options.idleTimeoutSeconds);
    const auto period = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(shortestLimit / 10, 0.02, 0.5)));
    // The listening socket is looked at again no sooner than this after a full server found nothing
    // to close, or after the system refused a connection (too many open files).
    constexpr auto retrySlice = std::chrono::milliseconds(20);
    auto nextLook = Clock::now();
    auto retryAt = Clock::time_point();
    std::size_t madeRoom = 0;
    std::unique_lock lock(core->headsMutex);
    while (!core->headWatchEnds) {
        auto now = Clock::now();
        const bool full = core->heads.size() + core->addsUnderWay >= options.maxConnections;
        // With room, connections are taken in as they come; full, the queue is looked at to make
        // room, except while the connections closed for it are still going.
        const bool watchQueue = now >= retryAt && (!full || core->evictionsUnderWay == 0);
        auto until = nextLook;
        if (now < retryAt) until = std::min(until, retryAt);
        pollfd ready[2] = {{core->wakeFd, POLLIN, 0}, {watchQueue ? core->listenFd : -1, POLLIN, 0}};
        const auto timeout = std::chrono::ceil<std::chrono::milliseconds>(std::max(until - now, Clock::duration::zero()));
        lock.unlock();
        ::poll(ready, 2, static_cast<int>(timeout.count()));
        if (ready[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] const auto drained = ::read(core->wakeFd, &count, sizeof count);
        }
        lock.lock();
        if (core->headWatchEnds) break;
        now = Clock::now();
        if (now >= nextLook) {
            nextLook = now + period;
            followConnections(*core, now);
            const std::size_t cut = headsBounded ? cutSlowHeads(*core, now) : 0;
            if (idleBounded || writeIdleBounded) closeIdleConnections(*core, now, limits);
            const std::size_t evicted = std::exchange(madeRoom, 0);
            if (cut > 0 || evicted > 0) {
                lock.unlock();
                if (cut > 0) {
                    FVLogWarn("HTTP server: closed {} connection(s) whose request head took longer than {} s", cut,
                              options.requestHeadTimeoutSeconds);
                }
                if (evicted > 0) {
                    core->roomMadeLines.log("room made", LogLevel::Warning, __FILE__, __func__, __LINE__, [] {
                        return std::string("HTTP server: full; closing connections doing no work to let waiting "
                                           "ones in");
                    });
                }
                lock.lock();
            }
        }
        if (now < retryAt) continue;
        if (!takeConnectionsIn(*core, lock, now)) {
            retryAt = now + retrySlice;
            continue;
        }
        bool nothingToClose = false;
        madeRoom += makeRoomForWaiting(*core, now, limits, firstRequestGrace, &nothingToClose);
        if (nothingToClose) retryAt = now + retrySlice;
    }
}

// Keeps the path as sent: the handlers decode it themselves, once, where they need it.
size_t keepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

// What a request's head says of a body. The server reads none.
struct AnnouncedBody {
    bool announced = false;
    // No value for a transfer coding, whose length is not told.
    std::optional<std::uint64_t> length;
};

AnnouncedBody announcedBody(MHD_Connection* connection) {
    AnnouncedBody body;
    if (MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
        body.announced = true;
        return body;
    }
    const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    if (!length) return body;
    std::uint64_t value = 0;
    bool digits = *length != '\0';
    for (const char* c = length; *c && digits; ++c) {
        if (*c < '0' || *c > '9') digits = false;
        else if (value > (UINT64_MAX - static_cast<std::uint64_t>(*c - '0')) / 10) value = UINT64_MAX;
        else value = value * 10 + static_cast<std::uint64_t>(*c - '0');
    }
    // The library refuses a malformed length before asking us; were one to come, it is no zero.
    body.announced = !digits || value > 0;
    if (digits) body.length = value;
    return body;
}

// Hands a request to the handler once; the answer waits in the state when it came during the call.
void handOver(const std::shared_ptr<HTTPServer::Core>& core, MHD_Connection* connection, ConnectionState& state,
              const char* url, const char* method, bool bodyAnnounced) {
    state.handled = true;
    HTTPRequest request;
    request.method = method ? method : "";
    std::string target = url ? url : "";
    request.rawPath = target;
    // With escapes kept, the query arrives only through the argument list; rebuild it.
    std::string query;
    MHD_get_connection_values(
        connection, MHD_GET_ARGUMENT_KIND,
        [](void* cls, MHD_ValueKind, const char* key, const char* value) -> MHD_Result {
            auto* q = static_cast<std::string*>(cls);
            if (!q->empty()) q->push_back('&');
            q->append(key ? key : "");
            if (value) q->append("=").append(value);
            return MHD_YES;
        },
        &query);
    request.rawQuery = query;
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collectHeader, &request);
    request.bodyAnnounced = bodyAnnounced;
    if (const auto* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS)) {
        if (info->client_addr && info->client_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(info->client_addr)->sin_addr, text, sizeof text);
            request.clientAddress = text;
        }
    }
    state.responder = std::make_shared<Responder>(&state);
    {
        std::lock_guard lock(core->mutex);
        if (core->stopping) {
            auto answer = HTTPResponse::withStatus(503);
            answer.closeConnection = true;
            static_cast<Responder*>(state.responder.get())->detach();
            state.response = std::move(answer);
            return;
        }
        core->waiting.insert(&state);
    }
    try {
        if (core->handler) {
            core->handler(request, state.responder);
        } else {
            state.responder->respond(HTTPResponse::withStatus(404));
        }
    } catch (const std::exception& e) {
        FVLogError("HTTP handler failed: {}", e.what());
        state.responder->respond(HTTPResponse::withStatus(500));
    }
}

MHD_Result accessHandler(void* cls, MHD_Connection* connection, const char* url, const char* method, const char*,
                         const char*, size_t* uploadDataSize, void** context) {
    auto& core = *static_cast<std::shared_ptr<HTTPServer::Core>*>(cls);
    auto* ctx = static_cast<ConnectionContext*>(*context);
    if (!ctx) {
        // The head is in.
        requestHeadEnded(connection);
        ctx = new ConnectionContext();
        ctx->state.core = core;
        ctx->state.connection = connection;
        *context = ctx;
        const AnnouncedBody body = announcedBody(connection);
        if (!body.announced) return MHD_YES;
        // A body is never read, not even to be dropped: a client could send one a byte at a time
        // and hold the connection for as long as it likes. The request is answered from its head
        // now, before the library reads any of the body or invites it with 100 Continue, and the
        // connection closes, since the rest of the body would read as the next request.
        ConnectionState& state = ctx->state;
        std::optional<HTTPResponse> answer;
        if (body.length && *body.length > core->options.maxBodyLength) {
            state.handled = true;
        } else {
            handOver(core, connection, state, url, method, true);
            std::lock_guard lock(core->mutex);
            if (state.response) {
                answer = std::move(state.response);
                state.response.reset();
            } else {
                // Too late to wait for: the connection cannot be kept.
                core->waiting.erase(&state);
                static_cast<Responder*>(state.responder.get())->detach();
            }
        }
        if (!answer) answer = HTTPResponse::withStatus(413);
        answer->closeConnection = true;
        return queue(connection, *answer);
    }
    ConnectionState& state = ctx->state;
    if (*uploadDataSize > 0) {
        // Only a request that announced no body gets here, and then the library has none to give.
        *uploadDataSize = 0;
        return MHD_YES;
    }
    if (!state.handled) handOver(core, connection, state, url, method, false);
    std::unique_lock lock(core->mutex);
    if (state.response) {
        HTTPResponse answer = std::move(*state.response);
        state.response.reset();
        lock.unlock();
        return queue(connection, answer);
    }
    // Not suspended in the pass that read the request: the library would still be set to read when
    // resumed, and a client that has shut its sending side would end there, its answer unsent. One
    // more pass (the library comes back at once for a request with no answer) sets it to wait for
    // the answer instead; a half-close is not an abort.
    if (!state.settled) {
        state.settled = true;
        return MHD_YES;
    }
    // The answer comes later: the connection waits without holding this thread.
    state.suspended = true;
    MHD_suspend_connection(connection);
    return MHD_YES;
}

void requestCompleted(void* cls, MHD_Connection* connection, void** context, MHD_RequestTerminationCode) {
    auto& core = *static_cast<std::shared_ptr<HTTPServer::Core>*>(cls);
    nextRequestHeadAwaited(connection);
    auto* ctx = static_cast<ConnectionContext*>(*context);
    if (!ctx) return;
    {
        std::lock_guard lock(core->mutex);
        ctx->state.connectionGone = true;
        core->waiting.erase(&ctx->state);
        if (ctx->state.resumed && core->resumedInFlight > 0) --core->resumedInFlight;
        if (ctx->state.responder) static_cast<Responder*>(ctx->state.responder.get())->detach();
        core->changed.notify_all();
    }
    delete ctx;
    *context = nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

HTTPServer::HTTPServer() : HTTPServer(Options()) {}

HTTPServer::HTTPServer(Options options) : options_(std::move(options)) {}

HTTPServer::~HTTPServer() { stop(); }

void HTTPServer::setHandler(HTTPHandler handler) { handler_ = std::move(handler); }

bool HTTPServer::start(NSError* error) {
    if (core_) return true;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(options_.port);
    if (inet_pton(AF_INET, options_.listenAddress.c_str(), &address.sin_addr) != 1) {
        if (error) {
            *error = NSError::errorWithDescription(kErrorDomain, 1,
                                                   "Not an IPv4 address to listen on: " + options_.listenAddress);
        }
        return false;
    }
    auto core = std::make_shared<Core>();
    core->handler = handler_;
    core->options = options_;
    // The core closes both sockets when it goes.
    auto listenFailed = [&] {
        if (error) {
            *error = NSError::errorWithDescription(
                kErrorDomain, 2, "Could not listen on " + options_.listenAddress + ": " + std::strerror(errno));
        }
        return false;
    };
    core->listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (core->listenFd < 0) return listenFailed();
    const int one = 1;
    ::setsockopt(core->listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(core->listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(core->listenFd, SOMAXCONN) != 0) {
        return listenFailed();
    }
    core->wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (core->wakeFd < 0) return listenFailed();
    // The daemon's callbacks reach the core through this holder, which outlives the daemon.
    auto* holder = new std::shared_ptr<Core>(core);
    // Turbo: sockets are read and written before the event loop says they are ready, which saves a
    // system call or two per request on a busy keep-alive connection. No listening socket: the
    // watcher takes connections in.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG |
                     MHD_USE_TURBO | MHD_USE_NO_LISTEN_SOCKET;
    const unsigned threads = std::max(1u, options_.threads);
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &accessHandler, holder,
        // First, so that the library's complaints about the options that follow reach our log too.
        MHD_OPTION_EXTERNAL_LOGGER, &logFromLibrary, holder,
        MHD_OPTION_THREAD_POOL_SIZE, threads,
        // The watcher keeps to the limit. The library splits its own among its threads, and counts
        // a connection it has told us is closed a moment longer: each thread may take all the
        // watcher hands it, twice over.
        MHD_OPTION_CONNECTION_LIMIT, 2 * options_.maxConnections * threads,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, options_.maxConnectionsPerClient,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, options_.headerMemory,
        // The watcher closes idle connections: the library counts a connection idle from its own
        // last write, and a slow reader of a large answer lets it write nothing for long.
        MHD_OPTION_CONNECTION_TIMEOUT, 0u,
        MHD_OPTION_NOTIFY_COMPLETED, &requestCompleted, holder,
        MHD_OPTION_NOTIFY_CONNECTION, &noteConnection, holder,
        MHD_OPTION_UNESCAPE_CALLBACK, &keepEscapes, nullptr,
        MHD_OPTION_END);
    if (!daemon) {
        const int failure = errno;
        delete holder;
        if (error) {
            *error = NSError::errorWithDescription(kErrorDomain, 2,
                                                   std::string("Could not start the server: ") + std::strerror(failure));
        }
        core->libraryComplaints.flush();
        return false;
    }
    core->daemon = daemon;
    core_ = core;
    holder_ = holder;
    core->headWatch = std::thread([core] { watchConnections(core); });
    if (!options_.bonjourType.empty()) {
        BonjourPublisher::Service service;
        service.type = options_.bonjourType;
        service.domain = options_.bonjourDomain;
        service.name = options_.bonjourName;
        service.port = port();
        service.address = options_.listenAddress == "0.0.0.0" ? options_.bonjourAddress : options_.listenAddress;
        bonjour_ = std::make_unique<BonjourPublisher>();
        bonjour_->publish(service);  // logs why when it cannot
    }
    return true;
}

void HTTPServer::stop() {
    if (!core_) return;
    // Withdrawn first, so that no browser is sent to a server on its way out.
    bonjour_.reset();
    auto core = std::move(core_);
    {
        std::lock_guard lock(core->mutex);
        core->stopping = true;
    }
    {
        std::lock_guard lock(core->headsMutex);
        core->headWatchEnds = true;
        wakeWatcher(*core);
    }
    if (core->headWatch.joinable()) core->headWatch.join();
    // No one takes connections in any more: new ones are refused rather than left waiting.
    ::close(std::exchange(core->listenFd, -1));
    // Answer every waiting request, then give those answers a moment to leave.
    std::vector<std::shared_ptr<HTTPResponder>> waiting;
    {
        std::lock_guard lock(core->mutex);
        for (auto* state : core->waiting) {
            if (state->responder) waiting.push_back(state->responder);
        }
    }
    for (auto& responder : waiting) {
        auto answer = HTTPResponse::withStatus(503);
        answer.closeConnection = true;
        responder->respond(std::move(answer));
    }
    {
        std::unique_lock lock(core->mutex);
        core->changed.wait_for(lock, std::chrono::duration<double>(options_.stopGraceSeconds),
                               [&] { return core->waiting.empty() && core->resumedInFlight == 0; });
    }
    MHD_stop_daemon(core->daemon);
    core->daemon = nullptr;
    core->libraryComplaints.flush();
    core->roomMadeLines.flush();
    core->acceptFailures.flush();
    delete holder_;
    holder_ = nullptr;
}

bool HTTPServer::isRunning() const { return core_ != nullptr; }

std::string HTTPServer::bonjourName() const { return bonjour_ ? bonjour_->publishedName() : std::string(); }

std::uint16_t HTTPServer::port() const {
    if (!core_ || core_->listenFd < 0) return 0;
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(core_->listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

std::size_t HTTPServer::waitingRequestCount() const {
    if (!core_) return 0;
    std::lock_guard lock(core_->mutex);
    return core_->waiting.size();
}
