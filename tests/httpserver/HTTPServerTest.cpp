/*
 * End-to-end tests of the HTTP server and its file-sharing handler, driven over real loopback
 * sockets through the raw client helpers and curl. The FileSharingServer fixture builds a document
 * root and a share folder in a temporary directory. It serves them through HTTPFileSharingHandler,
 * which takes names and paths from a FixedSource that can hold its replies to model a slow source.
 * Limit tests build their own servers with small caps and timeouts, and check that slow, oversized
 * or abandoned connections are closed while new clients are still served.
 */
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "HTTPServer/HTTPFileSharing.h"
#include "HTTPServer/HTTPServer.h"
#include "httpserver/HTTPClient.h"
#include "support/LoopbackSocket.h"
#include "support/TempDir.h"

using folivo::test::rawExchange;
using folivo::test::rawGet;
using folivo::test::readUntil;

namespace {

// Creates missing parent folders first, so nested paths such as docroot/js/app.js are written in
// one call.
void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Listens on loopback only; every test reads the port back with server.port() after start.
HTTPServer::Options loopback() {
    HTTPServer::Options options;
    options.listenAddress = "127.0.0.1";
    return options;
}

// Offers fixed names; the answer for a path waits until released when `hold` is set.
class FixedSource : public HTTPFileListSource {
public:
    // Names returned for the list, in this order; the list test expects ids to follow this order.
    std::vector<std::string> names;
    // Maps a name to the path served for it; a name missing here is answered with no path.
    std::map<std::string, std::string> paths;
    // When set, path questions are queued in `held` instead of answered, until releaseHeld or a
    // direct call runs them.
    bool hold = false;
    std::mutex mutex;
    std::condition_variable asked;
    // Replies waiting to be sent, guarded by `mutex`; `asked` is signalled each time one is added.
    std::vector<std::function<void()>> held;

    void fileNames(std::function<void(std::vector<std::string>)> reply) override { reply(names); }
    void pathForFileName(const std::string& name, std::function<void(std::optional<std::string>)> reply) override {
        auto it = paths.find(name);
        std::optional<std::string> path = it == paths.end() ? std::nullopt : std::optional(it->second);
        if (!hold) {
            reply(path);
            return;
        }
        std::lock_guard lock(mutex);
        // The closure copies the reply and the path, so it can run after this call returns and on
        // another thread.
        held.push_back([reply, path] { reply(path); });
        asked.notify_all();
    }
    bool waitAsked(std::size_t count = 1) {
        std::unique_lock lock(mutex);
        // Waits up to 20 s for at least `count` queued questions; false means the server never
        // asked that many.
        return asked.wait_for(lock, std::chrono::seconds(20), [&] { return held.size() >= count; });
    }
    void releaseHeld() {
        std::vector<std::function<void()>> replies;
        {
            std::lock_guard lock(mutex);
            // Swapping under the lock and replying outside it runs the replies without holding
            // `mutex`, and questions arriving meanwhile wait for the next release.
            replies.swap(held);
        }
        for (auto& reply : replies) reply();
    }
};

class FileSharingServer : public ::testing::Test {
protected:
    void SetUp() override {
        writeFile(tmp.path() / "docroot/index.html", "<html>index</html>");
        writeFile(tmp.path() / "docroot/js/app.js", "// app");
        writeFile(tmp.path() / "secret.txt", "root:x:0:0");
        // out.txt inside the document root links to secret.txt outside it, so the traversal test
        // can check that a link does not lead out of the root.
        std::filesystem::create_symlink(tmp.path() / "secret.txt", tmp.path() / "docroot/out.txt");
        // a.pdf holds 19 bytes, which the range checks rely on; empty.pdf holds none.
        writeFile(tmp.path() / "share/a.pdf", std::string("%PDF-1.4 0123456789"));
        writeFile(tmp.path() / "share/empty.pdf", "");
        // Two names point at the same file; the apostrophe, space and dash exercise escaping in
        // the list and percent-decoding in the path.
        source->names = {"a.pdf", "Rent's bill -2.pdf", "empty.pdf"};
        source->paths = {{"a.pdf", (tmp.path() / "share/a.pdf").string()},
                         {"Rent's bill -2.pdf", (tmp.path() / "share/a.pdf").string()},
                         {"empty.pdf", (tmp.path() / "share/empty.pdf").string()}};
        handler = std::make_shared<HTTPFileSharingHandler>(HTTPDocumentRoot(tmp.path() / "docroot"));
        handler->setSource(source);
        // The lambda holds its own shared_ptr to the handler, so the handler lives as long as the
        // server keeps the lambda.
        server.setHandler([h = handler](const HTTPRequest& r, const std::shared_ptr<HTTPResponder>& a) { h->handle(r, a); });
        NSError error;
        // On failure start fills `error`, whose description is printed with the assertion.
        ASSERT_TRUE(server.start(&error)) << error.localizedDescription();
        port = server.port();
        ASSERT_GT(port, 0);
    }

    folivo::test::TempDir tmp;
    std::shared_ptr<FixedSource> source = std::make_shared<FixedSource>();
    std::shared_ptr<HTTPFileSharingHandler> handler;
    HTTPServer server{loopback()};
    int port = 0;
};

}  // namespace

// Every case is parsed against a 100-byte resource, so valid offsets run from 0 to 99.
TEST(HTTPByteRangeParsing, HostileAndOrdinaryRanges) {
    using K = HTTPByteRange::Kind;
    struct Case {
        const char* header;
        K kind;
        std::uint64_t first, last;
    };
    // A suffix "-10" means the last ten bytes, 90 to 99, and ends past 99 are clamped, so "-500"
    // and "50-5000" stop at 99. Inverted, overflowing, malformed or multi-range headers fall back
    // to Whole. A start at the size, "100-", or an empty suffix "-0" is Unsatisfiable.
    const Case cases[] = {
        {"bytes=0-9", K::Partial, 0, 9},
        {"bytes=5-", K::Partial, 5, 99},
        {"bytes=-10", K::Partial, 90, 99},
        {"bytes=-500", K::Partial, 0, 99},
        {"bytes=50-5000", K::Partial, 50, 99},
        {"bytes=9-3", K::Whole, 0, 0},                          // inverted
        {"bytes=0-99999999999999999999999", K::Whole, 0, 0},   // overflowing
        {"bytes=99999999999999999999999-", K::Whole, 0, 0},
        {"bytes=0-1,2-3,4-5", K::Whole, 0, 0},                 // several ranges
        {"bytes=--1", K::Whole, 0, 0},
        {"bytes=+1-2", K::Whole, 0, 0},
        {"items=0-1", K::Whole, 0, 0},
        {"bytes=", K::Whole, 0, 0},
        {"bytes=100-", K::Unsatisfiable, 0, 0},
        {"bytes=-0", K::Unsatisfiable, 0, 0},
    };
    for (const auto& c : cases) {
        const auto range = parseHTTPByteRange(c.header, 100);
        EXPECT_EQ(range.kind, c.kind) << c.header;
        // Bounds are compared only for Partial ranges, the other kinds carrying none.
        if (c.kind == K::Partial) {
            EXPECT_EQ(range.first, c.first) << c.header;
            EXPECT_EQ(range.last, c.last) << c.header;
        }
    }
}

TEST_F(FileSharingServer, ListIsByteExactWithItsHeaders) {
    const auto answer = rawGet(port, "/FILES");
    ASSERT_TRUE(answer.answered);
    EXPECT_EQ(answer.status, 200);
    // The list is single-quoted, an apostrophe in a name is escaped with a backslash, and ids
    // follow the source's order.
    EXPECT_EQ(answer.body,
              "[{'name':'a.pdf', 'id':0},{'name':'Rent\\'s bill -2.pdf', 'id':1},{'name':'empty.pdf', 'id':2}]");
    EXPECT_EQ(answer.headers.at("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(answer.headers.at("cache-control"), "private, max-age=0, must-revalidate");
    // content-length must match the body exactly, counted in bytes.
    EXPECT_EQ(answer.headers.at("content-length"), std::to_string(answer.body.size()));
    EXPECT_EQ(answer.headers.at("accept-ranges"), "bytes");
    EXPECT_EQ(answer.headers.at("connection"), "close");
    EXPECT_TRUE(answer.headers.count("date"));
    // An empty source yields an empty array.
    EXPECT_EQ(HTTPFileSharingHandler::fileListBody({}), "[]");
}

TEST_F(FileSharingServer, FilesWholeRangedMissingAndEmpty) {
    // %20 decodes to a space, so this reaches "Rent's bill -2.pdf", which points at a.pdf.
    auto whole = rawGet(port, "/files/Rent's%20bill%20-2.pdf");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, "%PDF-1.4 0123456789");
    EXPECT_EQ(whole.headers["content-type"], "application/pdf");
    EXPECT_TRUE(whole.headers.count("date"));
    EXPECT_EQ(whole.headers["accept-ranges"], "bytes");

    // a.pdf is "%PDF-1.4", a space and ten digits, 19 bytes in all, so bytes 9 to 12 are "0123".
    auto ranged = rawGet(port, "/files/a.pdf", "Range: bytes=9-12\r\n");
    EXPECT_EQ(ranged.status, 206);
    EXPECT_EQ(ranged.body, "0123");
    EXPECT_EQ(ranged.headers["content-range"], "bytes 9-12/19");
    EXPECT_EQ(ranged.headers["content-type"], "application/pdf");

    // An inverted range is ignored and the whole 19 bytes come back with 200, while a start equal
    // to the size, 19, gets 416.
    auto hostile = rawGet(port, "/files/a.pdf", "Range: bytes=12-9\r\n");
    EXPECT_EQ(hostile.status, 200);
    EXPECT_EQ(hostile.body.size(), 19u);
    EXPECT_EQ(rawGet(port, "/files/a.pdf", "Range: bytes=19-\r\n").status, 416);

    // A name the source does not know and a listed file with no bytes both give 404 with an empty
    // body.
    for (const char* target : {"/files/nothing.pdf", "/files/empty.pdf"}) {
        auto answer = rawGet(port, target);
        EXPECT_EQ(answer.status, 404) << target;
        EXPECT_EQ(answer.headers["content-length"], "0") << target;
    }
}

TEST_F(FileSharingServer, TraversalNeverLeavesTheRoots) {
    // --path-as-is sends these unchanged: raw and encoded dot segments, encoded slashes and
    // backslashes, a NUL byte and the link out of the root; each must give 404 and none of
    // secret.txt, which starts with "root:".
    for (const char* target : {"/../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/files/..%2f..%2fetc%2fpasswd",
                               "/files/%00", "/out.txt", "/..%5c..%5csecret.txt", "/files/../secret.txt",
                               "/js/../../secret.txt", "/files/%2e%2e%2fsecret.txt"}) {
        std::string body;
        EXPECT_EQ(folivo::test::curlStatus(port, target, &body), 404) << target;
        EXPECT_EQ(body.find("root:"), std::string::npos) << target;
    }
    std::string body;
    // Paths inside the root still work, "/" giving index.html.
    EXPECT_EQ(folivo::test::curlStatus(port, "/", &body), 200);
    EXPECT_EQ(body, "<html>index</html>");
    EXPECT_EQ(rawGet(port, "/").headers["content-type"], "text/html; charset=utf-8");
    EXPECT_EQ(folivo::test::curlStatus(port, "/js/app.js"), 200);
}

TEST_F(FileSharingServer, PostsAreRedirectedAndNotKept) {
    // A short form body naming a method and a 4000-byte body must both be answered with a redirect
    // to "/".
    for (const std::string& body : {std::string("_method=DELETE"), std::string(4000, 'x')}) {
        auto answer = rawExchange(port, "POST /files/a.pdf HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                        "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_EQ(answer.status, 302);
        EXPECT_EQ(answer.headers["location"], "/");
    }
    // The file still exists after both posts, so neither body acted on it.
    EXPECT_TRUE(std::filesystem::exists(tmp.path() / "share/a.pdf"));
}

TEST(HTTPServerLimits, OversizedHeadersAndBodiesAreRefused) {
    auto options = loopback();
    // 8 KiB of header memory and bodies of at most 1000 bytes, far below what the requests below
    // send.
    options.headerMemory = 8 * 1024;
    options.maxBodyLength = 1000;
    HTTPServer server(options);
    server.setHandler([](const HTTPRequest&, const std::shared_ptr<HTTPResponder>& r) {
        r->respond(HTTPResponse::withBody(200, "ok", "text/plain"));
    });
    ASSERT_TRUE(server.start());
    const int port = server.port();
    auto big = rawGet(port, "/", "X-Big: " + std::string(20000, 'a') + "\r\n");
    // A 20000-byte header may be refused with any of these codes or get no answer at all.
    EXPECT_TRUE(!big.answered || big.status == 431 || big.status == 413 || big.status == 400) << big.status;
    auto body = rawExchange(port, "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 5000\r\n\r\n" +
                                      std::string(5000, 'b'));
    // A 5000-byte body against the 1000-byte limit gets 413.
    EXPECT_EQ(body.status, 413);
    // The server still serves after both refusals.
    EXPECT_EQ(rawGet(port, "/").status, 200);
}

TEST(HTTPServerLimits, ConnectionsPastTheClientsCapAreRefusedUntilOneCloses) {
    auto options = loopback();
    options.maxConnectionsPerClient = 2;
    HTTPServer server(options);
    server.setHandler([](const HTTPRequest&, const std::shared_ptr<HTTPResponder>& r) {
        r->respond(HTTPResponse::withBody(200, "ok", "text/plain"));
    });
    ASSERT_TRUE(server.start());
    const int port = server.port();
    auto connectIdle = [&] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        return fd;
    };
    // Two idle connections hold the client's share; the server must have taken both before the
    // third arrives, which a keep-alive request on each proves.
    int held[2];
    for (int& fd : held) {
        fd = connectIdle();
        const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[512];
        timeval timeout{10, 0};
        // Bounds the wait for the answer that shows the server took this connection.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        EXPECT_GT(::recv(fd, buffer, sizeof buffer, 0), 0);
    }
    // A third connection from the same address gets no answer while both held ones stay open.
    EXPECT_FALSE(rawGet(port, "/").answered) << "a third connection from one address";
    for (int fd : held) ::close(fd);
    // The server notices the closes on its own time.
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Retries for up to 30 s, each rawGet itself waiting at most 10 s, until a freed slot lets one
    // through.
    while (!answered && std::chrono::steady_clock::now() < deadline) {
        answered = rawGet(port, "/").answered;
        if (!answered) std::this_thread::yield();
    }
    EXPECT_TRUE(answered);
}

// Connects to the server on loopback; returns -1, with the socket closed, when connecting fails.
int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct HeldConnection {
    // True once the server ended the connection or a send failed.
    bool closed = false;
    // What the server sent before closing.
    std::string received;
};

// Holds a connection the slow way: `first`, then `next` every 100 ms, well within the idle limit,
// until the server closes the connection or a minute has passed.
HeldConnection sendSlowlyUntilClosed(int port, const std::string& first, const std::string& next) {
    HeldConnection held;
    const int fd = connectLoopback(port);
    // A failed connect returns with `closed` false, which the callers' checks treat as the server
    // never closing.
    if (fd < 0) return held;
    std::string bytes = first;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!held.closed && std::chrono::steady_clock::now() < deadline) {
        // A failed send means the server has gone, counted like a close.
        if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) < 0) {
            held.closed = true;
            break;
        }
        // After the first round only `next` is sent.
        bytes = next;
        pollfd ready{fd, POLLIN, 0};
        // The 100 ms poll paces the sends and gathers whatever the server sends before closing.
        if (::poll(&ready, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) held.received.append(buffer, static_cast<std::size_t>(n));
            // A zero or negative recv means the connection ended; bytes received earlier stay in
            // `received`.
            held.closed = n <= 0;
        }
    }
    ::close(fd);
    return held;
}

bool sendHeadLinesUntilClosed(int port) {
    // The head never gets its blank line, so only a head bound can end this connection.
    return sendSlowlyUntilClosed(port, "GET / HTTP/1.1\r\nHost: x\r\n", "X-Slow: a\r\n").closed;
}

// One whole answer whose body is "ok".
bool oneOkAnswer(const std::string& raw) {
    // A blank line directly followed by "ok" marks the end of a head and the handler's body.
    return raw.find("\r\n\r\nok") != std::string::npos;
}

TEST(HTTPServerLimits, HeadsSentALineAtATimeAreCutOffAndLetOthersIn) {
    auto options = loopback();
    // Two slots in all and per client, and a one-second head bound, so the two slow heads below
    // fill the server.
    options.maxConnections = 2;
    options.maxConnectionsPerClient = 2;
    options.requestHeadTimeoutSeconds = 1;
    HTTPServer server(options);
    server.setHandler([](const HTTPRequest&, const std::shared_ptr<HTTPResponder>& r) {
        r->respond(HTTPResponse::withBody(200, "ok", "text/plain"));
    });
    ASSERT_TRUE(server.start());
    const int port = server.port();
    auto first = std::async(std::launch::async, sendHeadLinesUntilClosed, port);
    auto second = std::async(std::launch::async, sendHeadLinesUntilClosed, port);
    // Both must be cut by the head bound, which frees the slots for the request below.
    EXPECT_TRUE(first.get()) << "the head limit closes the connection";
    EXPECT_TRUE(second.get());
    bool answered = false;
    // Retries for up to 30 s, the freed slots not being seen at once.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answered && std::chrono::steady_clock::now() < deadline) answered = rawGet(port, "/").answered;
    EXPECT_TRUE(answered);
}

TEST_F(FileSharingServer, RequestsAnnouncingABodyAreAnsweredFromTheHeadAlone) {
    struct Case {
        std::string head;
        int status;
    };
    // POSTs to files paths are redirected to "/" whatever body they announce; a GET or PUT
    // announcing a body, or a POST to a page, gets 413.
    const Case cases[] = {
        {"POST /files/a.pdf HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
         "Content-Length: 5000000\r\n\r\n", 302},
        {"POST /files HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 302},
        {"POST /files/a.pdf HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5000\r\n\r\n", 302},
        {"GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n", 413},
        {"PUT /files/a.pdf HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", 413},
        {"POST /index.html HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 10\r\n\r\n", 413},
    };
    for (const auto& c : cases) {
        // Keep-alive asked for, and only the head sent: the answer cannot wait for the body.
        const int fd = connectLoopback(port);
        ASSERT_GE(fd, 0);
        ::send(fd, c.head.data(), c.head.size(), MSG_NOSIGNAL);
        bool closed = false;
        // A predicate that is never true reads until the server closes or 20 s pass, so `closed`
        // shows whether the server ended the connection itself.
        const std::string raw = readUntil(fd, [](const std::string&) { return false; }, 20, &closed);
        ::close(fd);
        EXPECT_TRUE(closed) << c.head;
        auto answer = folivo::test::parseRawAnswer(raw);
        EXPECT_EQ(answer.status, c.status) << c.head << raw;
        // No interim 100 Continue may be sent, the answer being made without the body.
        EXPECT_EQ(raw.find("100 Continue"), std::string::npos) << c.head;
        // Although keep-alive was asked for, the answer closes the connection, the announced body
        // never being read.
        EXPECT_EQ(answer.headers["connection"], "close") << c.head;
        if (c.status == 302) {
            EXPECT_EQ(answer.headers["location"], "/") << c.head;
        }
    }
    // The connection after them is served as ever.
    EXPECT_EQ(rawGet(port, "/files/a.pdf").body, "%PDF-1.4 0123456789");
}

TEST(HTTPServerLimits, SlowBodiesHoldNoConnection) {
    auto options = loopback();
    // Two slots in all and per client, filled by the two trickling clients below.
    options.maxConnections = 2;
    options.maxConnectionsPerClient = 2;
    HTTPServer server(options);
    std::mutex keptMutex;
    std::vector<std::shared_ptr<HTTPResponder>> kept;
    // Requests other than POST are answered at once; POST responders are kept unanswered.
    server.setHandler([&](const HTTPRequest& request, const std::shared_ptr<HTTPResponder>& r) {
        if (request.method != "POST") {
            r->respond(HTTPResponse::withBody(200, "ok", "text/plain"));
            return;
        }
        // Answered later, too late for a request whose body is not read.
        std::lock_guard lock(keptMutex);
        kept.push_back(r);
    });
    ASSERT_TRUE(server.start());
    const int port = server.port();
    // As many clients as the server takes, each sending its body a byte every 100 ms.
    auto lengthClient = std::async(std::launch::async, sendSlowlyUntilClosed, port,
                                   "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000\r\n\r\n", "b");
    // Announces a two-byte chunk, sends one byte of it, then goes on a byte at a time.
    auto chunkedClient = std::async(std::launch::async, sendSlowlyUntilClosed, port,
                                    "POST / HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nb", "b");
    for (auto* client : {&lengthClient, &chunkedClient}) {
        const auto held = client->get();
        EXPECT_TRUE(held.closed);
        // Each must get 413 and a close although its handler never answered.
        EXPECT_EQ(folivo::test::parseRawAnswer(held.received).status, 413) << held.received;
    }
    bool answered = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!answered && std::chrono::steady_clock::now() < deadline) answered = rawGet(port, "/").answered;
    EXPECT_TRUE(answered);
    std::lock_guard lock(keptMutex);
    // Answers every kept responder, under the lock, once the test is done with them.
    for (auto& r : kept) r->respond(HTTPResponse::withStatus(200));
}

TEST(HTTPServerLimits, APipelinedHeadIsTimedFromTheEndOfTheRequestBefore) {
    auto options = loopback();
    // One-second head bound; the 600 s idle bound keeps idle closes out of the picture.
    options.requestHeadTimeoutSeconds = 1;
    // Far past the test's own limits: only the head bound can close a connection here.
    options.idleTimeoutSeconds = 600;
    HTTPServer server(options);
    server.setHandler([](const HTTPRequest&, const std::shared_ptr<HTTPResponder>& r) {
        r->respond(HTTPResponse::withBody(200, "ok", "text/plain"));
    });
    ASSERT_TRUE(server.start());
    const int port = server.port();
    // A keep-alive connection that goes quiet after a whole request, its head spaced oddly.
    const int quiet = connectLoopback(port);
    ASSERT_GE(quiet, 0);
    // Extra spaces around the Host value and none after the colon of X-A must still make a valid
    // request.
    const std::string request = "GET / HTTP/1.1\r\nHost:   x  \r\nX-A:1\r\n\r\n";
    ::send(quiet, request.data(), request.size(), MSG_NOSIGNAL);
    // Reads until the first ok answer arrives or 20 s pass.
    EXPECT_TRUE(oneOkAnswer(readUntil(quiet, oneOkAnswer, 20)));
    // The first bytes of the next head come along with a request, then nothing more.
    const int pipelined = connectLoopback(port);
    ASSERT_GE(pipelined, 0);
    // A whole request followed by the first bytes of another, so the next head begins just as the
    // first request ends.
    const std::string bytes = "GET / HTTP/1.1\r\nHost: x\r\n\r\nGET / HT";
    ::send(pipelined, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    bool closed = false;
    // Reads until the server closes, which the head bound is expected to cause after the first
    // answer.
    const std::string raw = readUntil(pipelined, [](const std::string&) { return false; }, 30, &closed);
    ::close(pipelined);
    EXPECT_TRUE(oneOkAnswer(raw));
    EXPECT_TRUE(closed) << "the head begun with the request before is cut by the head bound";
    // The quiet connection had no head under way all that while, and is still served.
    ::send(quiet, request.data(), request.size(), MSG_NOSIGNAL);
    EXPECT_TRUE(oneOkAnswer(readUntil(quiet, oneOkAnswer, 20)));
    ::close(quiet);
}

TEST(HTTPServerLimits, ABadListeningAddressFailsWithAnError) {
    // One text that is no address and one well-formed address the server is expected to fail to
    // listen on.
    for (const char* address : {"not-an-address", "203.0.113.7"}) {
        auto options = loopback();
        options.listenAddress = address;
        HTTPServer server(options);
        NSError error;
        EXPECT_FALSE(server.start(&error)) << address;
        EXPECT_FALSE(error.localizedDescription().empty());
        // Stopping a server that never started, twice over, must be harmless.
        server.stop();
        server.stop();
    }
}

TEST_F(FileSharingServer, StoppingAnswersWaitingRequestsWith503) {
    // Holds path replies so the request is still waiting when the server stops.
    source->hold = true;
    folivo::test::RawAnswer answer;
    std::thread client([&] { answer = rawGet(port, "/files/a.pdf"); });
    // Waiting until the source is asked ensures the request reached the handler before stop.
    ASSERT_TRUE(source->waitAsked());
    server.stop();
    client.join();
    // A request still waiting at stop is answered with 503.
    EXPECT_EQ(answer.status, 503);
    // The late reply goes nowhere, and nothing listens any more.
    for (auto& reply : source->held) reply();
    EXPECT_FALSE(rawGet(port, "/").answered);
    // A second stop after the first must also be harmless.
    server.stop();
}

TEST_F(FileSharingServer, KeepAliveServesSeveralRequestsOnOneConnection) {
    const std::string one = "GET /js/app.js HTTP/1.1\r\nHost: x\r\n\r\n";
    // Two pipelined keep-alive requests and a closing third: parseRawAnswer takes the first
    // status, and its body holds the later answers, so the index page from the third appears in
    // it.
    auto answer = rawExchange(port, one + one + "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.status, 200);
    EXPECT_NE(answer.body.find("<html>index</html>"), std::string::npos);
}

TEST_F(FileSharingServer, RequestsWhoseClientsStoppedSendingAreStillAnswered) {
    // Each client sends its whole request and shuts its sending side, as `nc -N` does, before the
    // answer comes from the source.
    source->hold = true;
    // 32 clients a round for three rounds, eight from each of four loopback addresses.
    constexpr std::size_t kClients = 32;
    for (int round = 0; round < 3; ++round) {
        std::vector<int> clients;
        for (std::size_t i = 0; i < kClients; ++i) {
            // From four addresses: more than one client may open from one.
            const int fd = folivo::test::connectFromAddress("127.0.0." + std::to_string(2 + i % 4), port);
            ASSERT_GE(fd, 0);
            // The request goes whole and the write side is shut right after; that end of stream
            // must not stop the server from answering.
            const std::string request = "GET /files/a.pdf HTTP/1.1\r\nHost: x\r\n\r\n";
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            ::shutdown(fd, SHUT_WR);
            clients.push_back(fd);
        }
        // All 32 questions must be queued before any is released, so every client has finished
        // sending before its answer is made.
        ASSERT_TRUE(source->waitAsked(kClients)) << "round " << round;
        source->releaseHeld();
        for (std::size_t i = 0; i < kClients; ++i) {
            // Reads each answer until the server closes or 20 s pass.
            const auto raw = readUntil(clients[i], [](const std::string&) { return false; }, 20);
            const auto answer = folivo::test::parseRawAnswer(raw);
            EXPECT_EQ(answer.status, 200) << "round " << round << ", client " << i;
            EXPECT_EQ(answer.body, "%PDF-1.4 0123456789") << "round " << round << ", client " << i;
            ::close(clients[i]);
        }
    }
}
