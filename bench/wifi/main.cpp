// 100 offered files, 8 client threads on 127.0.0.1. Each figure is requests (or bytes) per second of
// real time; p99 of the page requests is a counter in microseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <benchmark/benchmark.h>

#include "HTTPServer/HTTPFileSharing.h"
#include "HTTPServer/HTTPServer.h"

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

    explicit Fixture(double requestHeadTimeoutSeconds)
        : root(std::filesystem::temp_directory_path() /
               ("bench-wifi-" + std::to_string(::getpid()) + "-" + std::to_string(requestHeadTimeoutSeconds > 0))) {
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
        // Every client thread comes from one address and opens its next connection the moment the
        // last answer is read, sooner than the server's threads retire the closed one: under load
        // the shipped cap of 16 per address then refuses some. The cap has a test of its own.
        options.maxConnectionsPerClient = 64;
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

// The shipped server, with its bound on the time a request's head takes.
Fixture& fixture() {
    static Fixture f(HTTPServer::Options().requestHeadTimeoutSeconds);
    return f;
}

// The same without that bound: what the bound costs is the difference between the two.
Fixture& fixtureWithoutHeadBound() {
    static Fixture f(0);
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

}  // namespace

BENCHMARK_MAIN();
