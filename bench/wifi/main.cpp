// 100 offered files, 8 client threads on 127.0.0.1. Each figure is requests (or bytes) per second of
// real time; p99 of the page requests is a counter in microseconds.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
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
    std::filesystem::path root = std::filesystem::temp_directory_path() / ("bench-wifi-" + std::to_string(::getpid()));
    std::shared_ptr<Names> source = std::make_shared<Names>();
    std::shared_ptr<HTTPFileSharingHandler> handler;
    std::unique_ptr<HTTPServer> server;
    int port = 0;

    Fixture() {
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

Fixture& fixture() {
    static Fixture f;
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

// One answer read whole; its body length, or -1.
long long readAnswer(int fd, std::vector<char>& buffer) {
    std::string head;
    char c;
    while (head.size() < 8192) {
        if (::recv(fd, &c, 1, 0) != 1) return -1;
        head.push_back(c);
        if (head.size() >= 4 && head.compare(head.size() - 4, 4, "\r\n\r\n") == 0) break;
    }
    std::string lower = head;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return std::tolower(ch); });
    const auto at = lower.find("content-length:");
    if (at == std::string::npos) return -1;
    long long length = std::stoll(lower.substr(at + 15));
    long long left = length;
    while (left > 0) {
        const ssize_t n = ::recv(fd, buffer.data(), std::min<long long>(left, static_cast<long long>(buffer.size())), 0);
        if (n <= 0) return -1;
        left -= n;
    }
    return length;
}

void sendAll(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

std::mutex gLatencyMutex;
std::vector<double> gLatencies;

void BM_DocrootPageKeepAlive(benchmark::State& state) {
    const int port = fixture().port;
    if (state.thread_index() == 0) {
        std::lock_guard lock(gLatencyMutex);
        gLatencies.clear();
    }
    std::vector<char> buffer(1 << 16);
    std::vector<double> mine;
    int fd = connectLoopback(port);
    const std::string request = "GET /index.html HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sendAll(fd, request);
        if (readAnswer(fd, buffer) < 0) {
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
BENCHMARK(BM_DocrootPageKeepAlive)->Threads(8)->UseRealTime()->MinTime(2);

void BM_FileListClosingEachConnection(benchmark::State& state) {
    const int port = fixture().port;
    std::vector<char> buffer(1 << 16);
    for (auto _ : state) {
        int fd = connectLoopback(port);
        sendAll(fd, "GET /files HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        if (readAnswer(fd, buffer) <= 0) {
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
    std::vector<char> buffer(1 << 20);
    int fd = connectLoopback(port);
    long long bytes = 0;
    for (auto _ : state) {
        sendAll(fd, "GET /files/Document%200%20(2014-03-05%20090702).pdf HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        const long long n = readAnswer(fd, buffer);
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
