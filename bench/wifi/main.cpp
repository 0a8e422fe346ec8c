// 100 offered files, 8 client threads on 127.0.0.1. Each figure is requests (or bytes) per second of
// real time; p99 of the page requests is a counter in microseconds. The page is also fetched from
// lighttpd with the same clients, as the measure of the server's own rate; and a browser's wait is
// timed while a peer holds every connection the server takes (silent, with a head begun, or with an
// answer it does not read) and a queue of them beside.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "HTTPServer/HTTPFileSharing.h"
#include "HTTPServer/HTTPServer.h"
#include "support/LoopbackSocket.h"
#include "support/ServerProcess.h"

namespace {

class Names : public HTTPFileListSource {
public:
    std::vector<std::string> names;
    std::string pdf;
    void fileNames(std::function<void(std::vector<std::string>)> reply) override { reply(names); }
    void pathForFileName(const std::string&, std::function<void(std::optional<std::string>)> reply) override { reply(pdf); }
};

struct Fixture {
    std::filesystem::path root;
    std::shared_ptr<Names> source = std::make_shared<Names>();
    std::shared_ptr<HTTPFileSharingHandler> handler;
    std::unique_ptr<HTTPServer> server;
    int port = 0;

    Fixture(const std::string& name, double requestHeadTimeoutSeconds, unsigned maxConnectionsPerClient)
        : root(std::filesystem::temp_directory_path() / ("bench-wifi-" + std::to_string(::getpid()) + "-" + name)) {
        std::filesystem::create_directories(root / "docroot");
        std::ofstream(root / "docroot/index.html") << std::string(2048, 'x');
        // About the size of a 10-page scan at full resolution.
        {
            std::ofstream pdf(root / "doc.pdf", std::ios::binary);
            std::string block(1 << 20, 'p');
            for (int i = 0; i < 64; ++i) pdf << block;
        }
        for (int i = 0; i < 100; ++i) source->names.push_back("Document " + std::to_string(i) + " (2014-03-05 090702).pdf");
        source->pdf = (root / "doc.pdf").string();
        handler = std::make_shared<HTTPFileSharingHandler>(HTTPDocumentRoot(root / "docroot"));
        handler->setSource(source);
        HTTPServer::Options options;
        options.listenAddress = "127.0.0.1";
        options.maxConnectionsPerClient = maxConnectionsPerClient;
        options.requestHeadTimeoutSeconds = requestHeadTimeoutSeconds;
        server = std::make_unique<HTTPServer>(options);
        server->setHandler([h = handler](const HTTPRequest& r, const std::shared_ptr<HTTPResponder>& a) { h->handle(r, a); });
        server->start();
        port = server->port();
    }
    ~Fixture() {
        server->stop();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

// Every client thread comes from one address and opens its next connection the moment the last
// answer is read, sooner than the server's threads retire the closed one: under load the shipped
// cap of 16 per address then refuses some. The cap has a test of its own.
constexpr unsigned kClientsCapForLoad = 64;

// The shipped server, with its bound on the time a request's head takes.
Fixture& fixture() {
    static Fixture f("bounded", HTTPServer::Options().requestHeadTimeoutSeconds, kClientsCapForLoad);
    return f;
}

// The same without that bound: what the bound costs is the difference between the two.
Fixture& fixtureWithoutHeadBound() {
    static Fixture f("unbounded", 0, kClientsCapForLoad);
    return f;
}

// The shipped server as it is, its cap per address included.
Fixture& shippedFixture() {
    static Fixture f("shipped", HTTPServer::Options().requestHeadTimeoutSeconds,
                     HTTPServer::Options().maxConnectionsPerClient);
    return f;
}

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads answers off one connection in large reads, as a browser does: reading the head a byte at a
// time would cost the client a system call per byte and measure the client rather than the server.
class AnswerReader {
public:
    explicit AnswerReader(int fd) : fd_(fd), buffer_(1 << 20) {}

    // One answer read whole; its body length, or -1.
    long long next() {
        std::size_t headEnd;
        while ((headEnd = pending().find("\r\n\r\n")) == std::string_view::npos) {
            if (end_ - begin_ > 8192 || !fill()) return -1;
        }
        std::string head(pending().substr(0, headEnd + 4));
        begin_ += headEnd + 4;
        std::transform(head.begin(), head.end(), head.begin(), [](unsigned char ch) { return std::tolower(ch); });
        const auto at = head.find("content-length:");
        if (at == std::string::npos) return -1;
        const long long length = std::stoll(head.substr(at + 15));
        long long left = length;
        while (left > 0) {
            if (begin_ == end_ && !fill()) return -1;
            const auto take = std::min<long long>(left, static_cast<long long>(end_ - begin_));
            begin_ += static_cast<std::size_t>(take);
            left -= take;
        }
        return length;
    }

private:
    std::string_view pending() const { return {buffer_.data() + begin_, end_ - begin_}; }
    bool fill() {
        if (begin_ == end_) begin_ = end_ = 0;
        if (end_ == buffer_.size()) {
            std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
            end_ -= begin_;
            begin_ = 0;
        }
        const ssize_t n = ::recv(fd_, buffer_.data() + end_, buffer_.size() - end_, 0);
        if (n <= 0) return false;
        end_ += static_cast<std::size_t>(n);
        return true;
    }

    int fd_;
    std::vector<char> buffer_;
    std::size_t begin_ = 0, end_ = 0;
};

void sendAll(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

std::mutex gLatencyMutex;
std::vector<double> gLatencies;

void docrootPageKeepAlive(benchmark::State& state, int port) {
    if (state.thread_index() == 0) {
        std::lock_guard lock(gLatencyMutex);
        gLatencies.clear();
    }
    std::vector<double> mine;
    int fd = connectLoopback(port);
    AnswerReader reader(fd);
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sendAll(fd, request);
        if (reader.next() < 0) {
            state.SkipWithError("no answer");
            break;
        }
        mine.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
    {
        std::lock_guard lock(gLatencyMutex);
        gLatencies.insert(gLatencies.end(), mine.begin(), mine.end());
        if (!gLatencies.empty()) {
            auto sorted = gLatencies;
            std::sort(sorted.begin(), sorted.end());
            state.counters["p99_us"] = sorted[sorted.size() * 99 / 100];
        }
    }
}
void BM_DocrootPageKeepAlive(benchmark::State& state) { docrootPageKeepAlive(state, fixture().port); }
BENCHMARK(BM_DocrootPageKeepAlive)->Threads(8)->UseRealTime()->MinTime(2);

void BM_DocrootPageKeepAliveNoHeadBound(benchmark::State& state) {
    docrootPageKeepAlive(state, fixtureWithoutHeadBound().port);
}
BENCHMARK(BM_DocrootPageKeepAliveNoHeadBound)->Threads(8)->UseRealTime()->MinTime(2);

// lighttpd serving the same page from the same kind of folder, with keep-alive.
struct Lighttpd {
    std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("bench-wifi-lighttpd-" + std::to_string(::getpid()));
    folivo::test::ServerProcess process;
    int port = 0;
    std::string error;

    Lighttpd() {
        std::filesystem::create_directories(root / "docroot");
        std::ofstream(root / "docroot/index.html") << std::string(2048, 'x');
        port = folivo::test::ServerProcess::freePort();
        const auto config = root / "lighttpd.conf";
        std::ofstream(config) << "server.document-root = \"" << (root / "docroot").string() << "\"\n"
                              << "server.bind = \"127.0.0.1\"\nserver.port = " << port << "\n"
                              << "server.errorlog = \"" << (root / "error.log").string() << "\"\n"
                              << "server.max-keep-alive-requests = 65535\nserver.max-keep-alive-idle = 60\n"
                              << "mimetype.assign = (\".html\" => \"text/html\")\n";
        process.start({"/usr/sbin/lighttpd", "-D", "-f", config.string()}, port, (root / "lighttpd.log").string(), &error);
    }
    ~Lighttpd() {
        process.stop();
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void BM_DocrootPageKeepAliveLighttpd(benchmark::State& state) {
    static Lighttpd server;
    if (!server.process.isRunning()) {
        state.SkipWithError(server.error.c_str());
        return;
    }
    docrootPageKeepAlive(state, server.port);
}
BENCHMARK(BM_DocrootPageKeepAliveLighttpd)->Threads(8)->UseRealTime()->MinTime(2);

void BM_FileListClosingEachConnection(benchmark::State& state) {
    const int port = fixture().port;
    for (auto _ : state) {
        int fd = connectLoopback(port);
        AnswerReader reader(fd);
        sendAll(fd, "GET /files HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (reader.next() <= 0) {
            ::close(fd);
            state.SkipWithError("no answer");
            break;
        }
        ::close(fd);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileListClosingEachConnection)->Threads(8)->UseRealTime()->MinTime(2);

void BM_BuiltPdf(benchmark::State& state) {
    const int port = fixture().port;
    int fd = connectLoopback(port);
    AnswerReader reader(fd);
    long long bytes = 0;
    for (auto _ : state) {
        sendAll(fd, "GET /files/Document%200%20(2014-03-05%20090702).pdf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const long long n = reader.next();
        if (n <= 0) {
            state.SkipWithError("no answer");
            break;
        }
        bytes += n;
    }
    ::close(fd);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BuiltPdf)->Threads(8)->UseRealTime()->MinTime(2);

// How a peer's connections hold their slots.
enum class Held {
    // Never a byte sent.
    Silent,
    // A request's head begun and never ended.
    HeadBegun,
    // The PDF asked for and none of it read: the answer stalls once the sockets' buffers are full.
    Unread,
};

// Holds `count` connections from `addresses` loopback addresses (127.0.0.2 and up), the given way,
// and opens again at once each one the server closes where it can tell (an unread answer's end is
// queued behind the answer and never comes). Those the server has not taken wait in its queue.
class HoldingPeer {
public:
    HoldingPeer(int port, int count, int addresses, Held held)
        : port_(port), addresses_(addresses), held_(held), fds_(count, -1) {
        for (std::size_t i = 0; i < fds_.size(); ++i) fds_[i] = open(i);
        thread_ = std::thread([this] { run(); });
    }
    ~HoldingPeer() {
        done_ = true;
        thread_.join();
        for (int fd : fds_) ::close(fd);
    }

private:
    std::string address(std::size_t i) const { return "127.0.0." + std::to_string(2 + i % addresses_); }
    int open(std::size_t i) const {
        const int fd = folivo::test::connectFromAddress(address(i), port_);
        if (fd < 0) return fd;
        if (held_ == Held::HeadBegun) sendAll(fd, "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        if (held_ == Held::Unread) {
            sendAll(fd, "GET /files/Document%200%20(2014-03-05%20090702).pdf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        }
        return fd;
    }
    void run() {
        // An unread answer keeps its socket readable: only its end is watched for.
        const short events = held_ == Held::Unread ? POLLRDHUP : POLLIN;
        std::vector<pollfd> watched(fds_.size());
        while (!done_) {
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (fds_[i] < 0) fds_[i] = open(i);
                watched[i] = {fds_[i], events, 0};
            }
            if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
            for (std::size_t i = 0; i < fds_.size(); ++i) {
                if (!(watched[i].revents & (events | POLLHUP | POLLERR))) continue;
                char byte;
                if (held_ != Held::Unread && ::recv(fds_[i], &byte, 1, MSG_DONTWAIT) > 0) continue;
                ::close(fds_[i]);
                fds_[i] = open(i);
            }
        }
    }

    int port_;
    std::size_t addresses_;
    Held held_;
    std::vector<int> fds_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Real time per browser request on a new connection, beside a peer holding range(0) connections
// from range(1) addresses, held as range(2) says (`Held`); the longest wait is a counter.
void BM_BrowserBesideHeldConnections(benchmark::State& state) {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::max(files.rlim_cur, std::min<rlim_t>(files.rlim_max, 8192));
    setrlimit(RLIMIT_NOFILE, &files);
    const int port = shippedFixture().port;
    HoldingPeer peer(port, static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                     static_cast<Held>(state.range(2)));
    double longest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int fd = connectLoopback(port);
        if (fd < 0) {
            state.SkipWithError("no connection");
            break;
        }
        AnswerReader reader(fd);
        sendAll(fd, "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        const bool answered = reader.next() >= 0;
        ::close(fd);
        if (!answered) {
            state.SkipWithError("no answer");
            break;
        }
        longest = std::max(longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["longest_s"] = longest;
}
BENCHMARK(BM_BrowserBesideHeldConnections)
    ->Args({64, 4, 0})
    ->Args({1000, 63, 0})
    ->Args({64, 4, 1})
    ->Args({1000, 63, 1})
    ->Args({64, 4, 2})
    ->Args({1000, 63, 2})
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
