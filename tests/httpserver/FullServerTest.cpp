// A server with every slot taken by connections doing no work still lets a browser in. The peers
// come from loopback addresses of their own (127.0.0.2 and up), the browser from 127.0.0.1. The
// server's own idle, head and stall limits are set far beyond the waits here, so that only making
// room can answer the browser in time, save where a test says otherwise.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "HTTPServer/HTTPServer.h"
#include "httpserver/HTTPClient.h"
#include "support/LoopbackSocket.h"
#include "support/TempDir.h"

namespace {

constexpr double kBrowserPatienceSeconds = 30;

using folivo::test::connectFromAddress;

void sendText(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

bool okAnswerIn(const std::string& raw) { return raw.find("\r\n\r\nok") != std::string::npos; }

// Reads until an answer with the body "ok" is in, the server closes (`closed`), or `seconds` pass.
bool readOkAnswer(int fd, double seconds, bool* closed = nullptr) {
    return okAnswerIn(folivo::test::readUntil(fd, okAnswerIn, seconds, closed));
}

// A browser's visit from 127.0.0.1: one request on a new connection.
bool browserAnswered(int port) {
    const int fd = connectFromAddress("127.0.0.1", port);
    if (fd < 0) return false;
    sendText(fd, "GET /page HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const bool answered = readOkAnswer(fd, kBrowserPatienceSeconds);
    ::close(fd);
    return answered;
}

// Answers "/big" with a file far larger than the sockets' buffers, "/hold" when the test says so,
// anything else with "ok".
class HeldServer {
public:
    explicit HeldServer(HTTPServer::Options options) : server(std::move(options)) {
        bigFile = tmp.path() / "big.bin";
        std::ofstream(bigFile).close();
        std::filesystem::resize_file(bigFile, 8u << 20);
        server.setHandler([this](const HTTPRequest& request, const std::shared_ptr<HTTPResponder>& responder) {
            if (request.rawPath == "/big") {
                if (auto answer = httpFileResponse(bigFile.string(), request)) {
                    responder->respond(std::move(*answer));
                    return;
                }
            }
            if (request.rawPath == "/hold") {
                std::lock_guard lock(mutex);
                held.push_back(responder);
                heldChanged.notify_all();
                return;
            }
            responder->respond(HTTPResponse::withBody(200, "ok", "text/plain"));
        });
    }

    bool start() {
        if (!server.start()) return false;
        port = server.port();
        return port > 0;
    }

    // A request from `from` that waits with the handler until released; its socket, or -1.
    int holdARequest(const std::string& from) {
        const int fd = folivo::test::connectFromAddress(from, port);
        if (fd < 0) return -1;
        // Counted before the request goes: its handler may run before this thread looks again.
        std::unique_lock lock(mutex);
        const std::size_t before = held.size();
        lock.unlock();
        const std::string request = "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        lock.lock();
        if (heldChanged.wait_for(lock, std::chrono::seconds(20), [&] { return held.size() > before; })) return fd;
        ::close(fd);
        return -1;
    }

    void releaseHeld() {
        std::vector<std::shared_ptr<HTTPResponder>> answers;
        {
            std::lock_guard lock(mutex);
            answers.swap(held);
        }
        for (auto& responder : answers) responder->respond(HTTPResponse::withBody(200, "ok", "text/plain"));
    }

    folivo::test::TempDir tmp;
    std::filesystem::path bigFile;
    std::mutex mutex;
    std::condition_variable heldChanged;
    std::vector<std::shared_ptr<HTTPResponder>> held;
    int port = 0;
    // Last, so that it stops before what its handler uses goes.
    HTTPServer server;
};

HTTPServer::Options patientServer() {
    HTTPServer::Options options;
    options.listenAddress = "127.0.0.1";
    options.idleTimeoutSeconds = 600;
    options.requestHeadTimeoutSeconds = 600;
    options.stalledAnswerSeconds = 600;
    return options;
}

enum class Holding { Silent, Idle, SlowHead, Unread };

const char* holdingName(Holding holding) {
    switch (holding) {
    case Holding::Silent: return "silent";
    case Holding::Idle: return "idle keep-alive";
    case Holding::SlowHead: return "head under way";
    case Holding::Unread: return "answer not read";
    }
    return "";
}

// One connection from `from` held the given way; -1 when it could not be made.
int holdConnection(Holding holding, const std::string& from, int port) {
    const int fd = connectFromAddress(from, port, true, holding == Holding::Unread ? 4096 : 0);
    if (fd < 0) return -1;
    switch (holding) {
    case Holding::Silent:
        break;
    case Holding::Idle:
        sendText(fd, "GET /page HTTP/1.1\r\nHost: x\r\n\r\n");
        if (!readOkAnswer(fd, 20)) {
            ::close(fd);
            return -1;
        }
        break;
    case Holding::SlowHead:
        sendText(fd, "GET /page HTTP/1.1\r\nHost: x\r\n");
        break;
    case Holding::Unread:
        sendText(fd, "GET /big HTTP/1.1\r\nHost: x\r\n\r\n");
        break;
    }
    return fd;
}

std::string peerAddress(int index) { return "127.0.0." + std::to_string(2 + index); }

// Takes a large answer a piece at a time, as a client does that reads only as fast as it saves.
class SlowReader {
public:
    // A `receiveBuffer` of a few KiB shuts the reader's window as soon as it stops reading.
    SlowReader(int port, const std::string& from, int receiveBuffer = 0)
        : fd_(connectFromAddress(from, port, true, receiveBuffer)) {
        sendText(fd_, "GET /big HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    }
    ~SlowReader() { ::close(fd_); }
    bool connected() const { return fd_ >= 0; }
    std::uint64_t taken() const { return taken_; }

    // Reads at most `bytes`; false once the answer has ended.
    bool read(std::size_t bytes) {
        // Kept from one read to the next: a reader with a small buffer takes a few KiB a read.
        if (buffer_.size() < bytes) buffer_.resize(bytes);
        const ssize_t n = ::recv(fd_, buffer_.data(), bytes, 0);
        if (n <= 0) return false;
        note(buffer_.data(), static_cast<std::size_t>(n));
        return true;
    }
    // `bytes` every `pause`, until `enough` says so or the answer ends.
    void readSteadily(std::size_t bytes, std::chrono::milliseconds pause, const std::function<bool()>& enough) {
        auto next = std::chrono::steady_clock::now();
        while (!enough() && read(bytes)) {
            next += pause;
            std::this_thread::sleep_until(next);
        }
    }
    // The rest at full speed; the body's length in all.
    std::uint64_t readToEnd() {
        while (read(1 << 20)) {
        }
        return body_;
    }

private:
    void note(const char* bytes, std::size_t n) {
        taken_ += n;
        if (head_.find("\r\n\r\n") != std::string::npos) {
            body_ += n;
            return;
        }
        head_.append(bytes, n);
        const auto headEnd = head_.find("\r\n\r\n");
        if (headEnd != std::string::npos) body_ += head_.size() - headEnd - 4;
    }

    int fd_;
    std::vector<char> buffer_;
    std::string head_;
    std::uint64_t taken_ = 0;
    std::uint64_t body_ = 0;
};

}  // namespace

TEST(FullServer, ABrowserGetsInBesideEveryConnectionHeldDoingNoWork) {
    for (const Holding holding : {Holding::Silent, Holding::Idle, Holding::SlowHead, Holding::Unread}) {
        HeldServer server(patientServer());
        ASSERT_TRUE(server.start());
        // 64 connections from 4 addresses: all the server takes, 16 from each.
        std::vector<int> peers;
        for (int i = 0; i < 64; ++i) {
            const int fd = holdConnection(holding, peerAddress(i % 4), server.port);
            ASSERT_GE(fd, 0) << holdingName(holding);
            peers.push_back(fd);
        }
        EXPECT_TRUE(browserAnswered(server.port)) << holdingName(holding);
        for (int fd : peers) ::close(fd);
    }
}

TEST(FullServer, ABrowserGetsInBesideAThousandConnectionsQueuedAheadOfIt) {
    constexpr int kPeers = 1000;
    constexpr int kAddresses = 63;
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    if (files.rlim_cur < 4096 && files.rlim_max > files.rlim_cur) {
        files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4096);
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur < 2 * kPeers) GTEST_SKIP() << "too few file descriptors for " << kPeers << " connections";
    for (const Holding holding : {Holding::Silent, Holding::Unread}) {
        HeldServer server(patientServer());
        ASSERT_TRUE(server.start());
        // Every connection the server closes is opened again at once from its address, so that the
        // browser always finds a queue ahead of it. The end of an unread answer is queued behind the
        // answer and never reaches its reader: those are a queue of 936 that the browser joins last.
        const bool unread = holding == Holding::Unread;
        auto open = [&](int i) {
            const std::string from = peerAddress(i % kAddresses);
            return unread ? holdConnection(holding, from, server.port) : connectFromAddress(from, server.port, false);
        };
        std::vector<int> peers(kPeers, -1);
        for (int i = 0; i < kPeers; ++i) {
            peers[i] = open(i);
            ASSERT_GE(peers[i], 0) << holdingName(holding) << " " << i;
        }
        std::atomic<bool> done{false};
        std::atomic<int> reopened{0};
        std::thread peer([&] {
            // An unread answer keeps its socket readable: only its end is watched for.
            const short events = unread ? POLLRDHUP : POLLIN;
            std::vector<pollfd> watched(kPeers);
            while (!done) {
                for (int i = 0; i < kPeers; ++i) {
                    if (peers[i] < 0) peers[i] = open(i);
                    watched[i] = {peers[i], events, 0};
                }
                if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
                for (int i = 0; i < kPeers; ++i) {
                    if (!(watched[i].revents & (events | POLLHUP | POLLERR))) continue;
                    char byte;
                    if (!unread && ::recv(peers[i], &byte, 1, MSG_DONTWAIT) > 0) continue;
                    ::close(peers[i]);
                    peers[i] = open(i);
                    ++reopened;
                }
            }
        });
        EXPECT_TRUE(browserAnswered(server.port))
            << holdingName(holding) << ": " << reopened << " connections reopened meanwhile";
        done = true;
        peer.join();
        for (int fd : peers) ::close(fd);
    }
}

TEST(FullServer, SlowReadersAreNotCutForAFloodOfBareConnections) {
    // The shipped stall limit: the slower reader's window stays shut longer than that between the
    // times it opens again.
    auto options = patientServer();
    options.stalledAnswerSeconds = HTTPServer::Options().stalledAnswerSeconds;
    HeldServer server(options);
    ASSERT_TRUE(server.start());
    SlowReader slowest(server.port, "127.0.0.100");
    SlowReader slow(server.port, "127.0.0.101");
    ASSERT_TRUE(slowest.connected());
    ASSERT_TRUE(slow.connected());
    ASSERT_TRUE(slowest.read(1024));
    ASSERT_TRUE(slow.read(64 * 1024));
    // 200 connections from 13 addresses that send nothing and come again at once when closed.
    constexpr int kFlood = 200;
    std::vector<int> flood(kFlood, -1);
    std::atomic<bool> done{false};
    std::atomic<int> reopened{0};
    std::thread peer([&] {
        std::vector<pollfd> watched(kFlood);
        while (!done) {
            for (int i = 0; i < kFlood; ++i) {
                if (flood[i] < 0) flood[i] = connectFromAddress(peerAddress(i % 13), server.port, false);
                watched[i] = {flood[i], POLLIN, 0};
            }
            if (::poll(watched.data(), watched.size(), 50) <= 0) continue;
            for (int i = 0; i < kFlood; ++i) {
                if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                ::close(flood[i]);
                flood[i] = -1;
                ++reopened;
            }
        }
    });
    // Past the stall limit: the slower reader's answer stands still longer than that at a time.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
    const auto timeIsUp = [&] { return std::chrono::steady_clock::now() >= until; };
    std::thread slowerThread([&] { slowest.readSteadily(1024, std::chrono::milliseconds(400), timeIsUp); });
    slow.readSteadily(64 * 1024, std::chrono::milliseconds(400), timeIsUp);
    slowerThread.join();
    done = true;
    peer.join();
    for (int fd : flood) ::close(fd);
    EXPECT_GT(reopened, 0) << "the flood kept the server full";
    // A cut answer ends early, once the bytes already on their way are read.
    EXPECT_EQ(slowest.readToEnd(), std::uint64_t{8} << 20) << "1 KiB every 0.4 s: the answer was cut";
    EXPECT_EQ(slow.readToEnd(), std::uint64_t{8} << 20) << "64 KiB every 0.4 s: the answer was cut";
}

TEST(FullServer, AReaderSeenToReadKeepsItsAnswerWhileABrowserWaits) {
    // Two slots: a request waiting with its handler, and a reader taking 1 KiB every 20 ms, whose
    // system lets the server send more only every second or two. A browser that comes once the
    // reader has been seen to read waits until the held request is answered.
    auto options = patientServer();
    options.maxConnections = 2;
    options.stalledAnswerSeconds = HTTPServer::Options().stalledAnswerSeconds;
    HeldServer server(options);
    ASSERT_TRUE(server.start());
    const int held = server.holdARequest("127.0.0.2");
    ASSERT_GE(held, 0);
    SlowReader reader(server.port, "127.0.0.3");
    ASSERT_TRUE(reader.connected());
    // Past what its system took in at first: the server has been let to send more since.
    ASSERT_TRUE(reader.read(1024));
    const std::uint64_t firstTaken = 160 * 1024;
    reader.readSteadily(1024, std::chrono::milliseconds(20), [&] { return reader.taken() >= firstTaken; });
    ASSERT_GE(reader.taken(), firstTaken);
    std::atomic<bool> browserIn{false};
    std::thread browser([&] { browserIn = browserAnswered(server.port); });
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
    reader.readSteadily(1024, std::chrono::milliseconds(20), [&] { return std::chrono::steady_clock::now() >= until; });
    EXPECT_FALSE(browserIn) << "nothing is doing no work";
    server.releaseHeld();
    browser.join();
    EXPECT_TRUE(browserIn);
    EXPECT_EQ(reader.readToEnd(), std::uint64_t{8} << 20) << "the answer was cut";
    ::close(held);
}

TEST(FullServer, AnAnswerNeverReadGoesBeforeAStalledOneThatWasRead) {
    // Two slots: a reader seen to read, then still for longer than the stall limit, and a newer
    // answer whose reader reads none of it. A browser that comes then takes the unread one's slot.
    auto options = patientServer();
    options.maxConnections = 2;
    options.stalledAnswerSeconds = 1;
    HeldServer server(options);
    ASSERT_TRUE(server.start());
    SlowReader reader(server.port, "127.0.0.3");
    ASSERT_TRUE(reader.connected());
    ASSERT_TRUE(reader.read(1024));
    reader.readSteadily(1024, std::chrono::milliseconds(20), [&] { return reader.taken() >= 160 * 1024; });
    // What is judged here is the time itself: the reader has stood still the longer when the other
    // comes, and both stand still past their limits when the browser comes.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int unread = holdConnection(Holding::Unread, "127.0.0.2", server.port);
    ASSERT_GE(unread, 0);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_TRUE(browserAnswered(server.port));
    EXPECT_EQ(reader.readToEnd(), std::uint64_t{8} << 20) << "the answer read before was cut";
    ::close(unread);
}

TEST(IdleLimit, PeersThatTakeNothingAreClosedAndASlowReaderIsNot) {
    auto options = patientServer();
    options.idleTimeoutSeconds = 1;
    HeldServer server(options);
    ASSERT_TRUE(server.start());
    for (const Holding holding : {Holding::Silent, Holding::Idle}) {
        const int fd = holdConnection(holding, "127.0.0.2", server.port);
        ASSERT_GE(fd, 0) << holdingName(holding);
        bool closed = false;
        folivo::test::readUntil(fd, [](const std::string&) { return false; }, 30, &closed);
        EXPECT_TRUE(closed) << holdingName(holding);
        ::close(fd);
    }
    // 64 KiB every 0.1 s: the server's buffers hold several seconds of it, in which it has nothing
    // to write while the reader takes it all the time.
    SlowReader reader(server.port, "127.0.0.3");
    ASSERT_TRUE(reader.connected());
    reader.readSteadily(64 * 1024, std::chrono::milliseconds(100), [] { return false; });
    EXPECT_EQ(reader.readToEnd(), std::uint64_t{8} << 20) << "the answer was cut";
}

TEST(FullServer, AnAnswerBeingReadIsNeverClosedForRoom) {
    // Two slots: one reader takes a large answer at a steady pace, slower than the server sends,
    // so that its buffer is full whenever the server looks; the other request waits with its
    // handler. A browser that comes meanwhile finds nothing to close until the answer is out.
    auto options = patientServer();
    options.maxConnections = 2;
    HeldServer server(options);
    ASSERT_TRUE(server.start());
    const int held = server.holdARequest("127.0.0.2");
    ASSERT_GE(held, 0);
    SlowReader reader(server.port, "127.0.0.3");
    ASSERT_TRUE(reader.connected());
    bool browserIn = false;
    std::thread browser([&] { browserIn = browserAnswered(server.port); });
    // 64 KiB every 10 ms: the 8 MiB in about 1.3 s.
    reader.readSteadily(64 * 1024, std::chrono::milliseconds(10), [] { return false; });
    EXPECT_EQ(reader.readToEnd(), std::uint64_t{8} << 20) << "the answer was cut";
    browser.join();
    EXPECT_TRUE(browserIn);
    server.releaseHeld();
    ::close(held);
}

TEST(FullServer, RoomIsMadeByClosingTheConnectionDoingNoWorkTheLongest) {
    // Two slots, one thread: the older connection is taken first. The browser's wait ends when one
    // of them is closed, and the other must then still be served.
    struct Case {
        const char* name;
        std::function<int(HeldServer&)> older, newer;
        // Whether both have come longer ago than a silent newcomer is taken for one whose request
        // is on its way, when the browser comes.
        bool pastGrace;
        // The one that must go.
        bool olderGoes;
        // What the survivor sends to have its answer, when anything.
        std::string rest;
    };
    auto silent = [](HeldServer& s) { return holdConnection(Holding::Silent, "127.0.0.2", s.port); };
    auto idle = [](HeldServer& s) { return holdConnection(Holding::Idle, "127.0.0.3", s.port); };
    auto headUnderWay = [](HeldServer& s) { return holdConnection(Holding::SlowHead, "127.0.0.4", s.port); };
    auto withHandler = [](HeldServer& s) { return s.holdARequest("127.0.0.5"); };
    const std::string request = "GET /page HTTP/1.1\r\nHost: x\r\n\r\n";
    const Case cases[] = {
        {"silent before idle", silent, idle, true, true, request},
        {"head under way before silent", headUnderWay, silent, true, false, "\r\n"},
        {"head under way before silent just come", headUnderWay, silent, false, true, request},
        {"request with its handler before silent just come", withHandler, silent, false, false, ""},
    };
    for (const auto& c : cases) {
        auto options = patientServer();
        options.maxConnections = 2;
        options.threads = 1;
        const auto grace = std::chrono::milliseconds(c.pastGrace ? 100 : 600'000);
        options.firstRequestGraceSeconds = std::chrono::duration<double>(grace).count();
        HeldServer server(options);
        ASSERT_TRUE(server.start());
        const int older = c.older(server);
        const auto newerCame = std::chrono::steady_clock::now();
        const int newer = c.newer(server);
        // What is judged here is the time itself: how long they have been there.
        if (c.pastGrace) std::this_thread::sleep_until(newerCame + 2 * grace);
        ASSERT_GE(older, 0) << c.name;
        ASSERT_GE(newer, 0) << c.name;
        EXPECT_TRUE(browserAnswered(server.port)) << c.name;
        const int goes = c.olderGoes ? older : newer;
        const int stays = c.olderGoes ? newer : older;
        bool closed = false;
        readOkAnswer(goes, 20, &closed);
        EXPECT_TRUE(closed) << c.name;
        sendText(stays, c.rest);
        server.releaseHeld();
        EXPECT_TRUE(readOkAnswer(stays, 20)) << c.name;
        ::close(older);
        ::close(newer);
    }
}

TEST(IdleLimit, ARequestWithItsHandlerIsNeverIdle) {
    // A document's PDF may take longer to make than the idle limit; its request waits meanwhile.
    auto options = patientServer();
    options.idleTimeoutSeconds = 1;
    HeldServer server(options);
    ASSERT_TRUE(server.start());
    const int fd = server.holdARequest("127.0.0.2");
    ASSERT_GE(fd, 0);
    bool closed = false;
    folivo::test::readUntil(fd, [](const std::string& raw) { return !raw.empty(); }, 3.5, &closed);
    EXPECT_FALSE(closed) << "closed while its handler had it";
    server.releaseHeld();
    EXPECT_TRUE(readOkAnswer(fd, 20));
    ::close(fd);
}

TEST(IdleLimit, AReaderThatStopsIsKeptWhileItsSystemAnswersUntilTheWriteIdleLimit) {
    // A reader stops reading for several idle limits, its window shut all the while: its system
    // answers the server's probes, so it keeps its answer until the write-idle limit.
    struct Case {
        double writeIdleSeconds;
        bool whole;
    };
    for (const Case c : {Case{8, true}, Case{2, false}}) {
        auto options = patientServer();
        options.idleTimeoutSeconds = 1;
        options.writeIdleTimeoutSeconds = c.writeIdleSeconds;
        HeldServer server(options);
        ASSERT_TRUE(server.start());
        SlowReader reader(server.port, "127.0.0.2", 4096);
        ASSERT_TRUE(reader.connected());
        ASSERT_TRUE(reader.read(4096));
        // What is judged here is the time itself: a pause of four idle limits.
        std::this_thread::sleep_for(std::chrono::seconds(4));
        const std::uint64_t body = reader.readToEnd();
        if (c.whole) {
            EXPECT_EQ(body, std::uint64_t{8} << 20) << "cut while its reader paused";
        } else {
            EXPECT_LT(body, std::uint64_t{8} << 20) << "kept past the write-idle limit";
        }
    }
}
