#pragma once
// A small embedded HTTP/1.1 server on libmicrohttpd: a bounded pool of threads, caps on
// connections (in all and per client address), header memory, idle time and the time a request's
// head may take, keep-alive, and answers given now or later from any thread. Request bodies are
// never read: a request that announces one is answered from its head and its connection closed.
//
// A handler that cannot answer at once keeps its responder and answers later; the connection waits
// suspended meanwhile, so no server thread is held. Stopping the server answers every waiting
// request with 503 first.
//
// A full server still takes a connection that waits: it closes one that holds its slot doing no
// work (silent since it came, or idle between requests), the longest idle first; else one still
// sending its head or just come, the oldest first; else, while no newcomer is on its way, an answer
// whose reader has never been seen to read and stands still for a second; else one whose reader
// has taken none of it for the stall limit. A request with its handler and an answer that moves are
// never closed for room; with only those, newcomers wait (see `ConnectionActivity.h`).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Bonjour/BonjourPublisher.h"
#include "Foundation/NSError.h"

struct HTTPRequest {
    std::string method;
    // The path as the client sent it: still percent-encoded, without the query.
    std::string rawPath;
    std::string rawQuery;
    // Header names in lower case.
    std::map<std::string, std::string> headers;
    std::string clientAddress;
    // The head announces a body (a Content-Length above 0, or a transfer coding). Bodies are never
    // read: such a request is handed over as soon as its head is in, its answer must be given
    // during the handler's call (else it is 413), and its connection closes after the answer.
    bool bodyAnnounced = false;

    std::string header(const std::string& lowerCaseName) const;
};

struct HTTPResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // A file to send from its descriptor instead of the body; the response owns the descriptor.
    int fd = -1;
    std::uint64_t fileOffset = 0;
    std::uint64_t fileLength = 0;
    bool closeConnection = false;

    HTTPResponse() = default;
    HTTPResponse(HTTPResponse&& other) noexcept;
    HTTPResponse& operator=(HTTPResponse&& other) noexcept;
    HTTPResponse(const HTTPResponse&) = delete;
    HTTPResponse& operator=(const HTTPResponse&) = delete;
    ~HTTPResponse();

    static HTTPResponse withStatus(int status);
    static HTTPResponse withBody(int status, std::string body, std::string contentType);
    void addHeader(std::string name, std::string value) { headers.emplace_back(std::move(name), std::move(value)); }
};

// Answers one request once; later answers, and answers after the connection went away, are dropped.
class HTTPResponder {
public:
    virtual ~HTTPResponder() = default;
    virtual void respond(HTTPResponse response) = 0;
};

using HTTPHandler = std::function<void(const HTTPRequest&, const std::shared_ptr<HTTPResponder>&)>;

class HTTPServer {
public:
    struct Options {
        // IPv4 address to listen on; "0.0.0.0" is every interface.
        std::string listenAddress = "0.0.0.0";
        // 0: the system chooses.
        std::uint16_t port = 0;
        unsigned threads = 4;
        unsigned maxConnections = 64;
        unsigned maxConnectionsPerClient = 16;
        // Memory for one connection's request line and headers.
        std::size_t headerMemory = 32 * 1024;
        // A request announcing a longer body is refused with 413 without asking the handler. No
        // body is read, so a long one costs nothing: no cap unless set.
        std::uint64_t maxBodyLength = UINT64_MAX;
        // How long a connection may go with its peer sending and acknowledging nothing while no
        // answer is under way; the connection is closed past it. An answer under way is closed
        // after as long once its peer's system has stopped answering (it leaves the probes of its
        // closed window, or the bytes sent again, unanswered), not while it answers: a reader whose
        // window stays closed for long between reads is slow, not gone. 0: no limit.
        double idleTimeoutSeconds = 30;
        // How long an answer may stand still, its reader's system answering yet its reader taking
        // none of it and offering no room for more, before the connection is closed. 0: no limit.
        double writeIdleTimeoutSeconds = 360;
        // How long a request's line and headers may take from their first byte; the connection
        // is closed past it. Silence alone cannot catch a client that sends a header line now and
        // then to hold its connection. 0: no limit.
        double requestHeadTimeoutSeconds = 10;
        // How long an answer whose reader has been seen to read may stand still, its reader taking
        // none of it, before a full server with nothing idle or starting may close it for a waiting
        // one. One whose reader has never been seen to read may go after a second, and goes first.
        double stalledAnswerSeconds = 5;
        // How long a new connection that has sent nothing is taken for one whose first request is
        // on its way; past it, it is idle. A browser sends its request within moments of
        // connecting, and a flood that reconnects at once must not pass for one.
        double firstRequestGraceSeconds = 0.25;
        // How long stop waits for the 503 answers of waiting requests to go out.
        double stopGraceSeconds = 2;
        // Announced over Bonjour while running when not empty ("_http._tcp."). A failed
        // announcement is logged and leaves the server reachable by its address.
        std::string bonjourType;
        std::string bonjourDomain = "local.";
        // Empty: the device's name.
        std::string bonjourName;
        // The address announced when listening on every interface; empty: the default route's.
        std::string bonjourAddress;
    };

    HTTPServer();
    explicit HTTPServer(Options options);
    ~HTTPServer();
    HTTPServer(const HTTPServer&) = delete;
    HTTPServer& operator=(const HTTPServer&) = delete;

    Options& options() { return options_; }
    void setHandler(HTTPHandler handler);

    // Starts listening; false with the error when it could not. Starting a running server does nothing.
    bool start(NSError* error = nullptr);
    // Answers waiting requests with 503, then closes every connection. Safe to call again.
    void stop();
    bool isRunning() const;
    // The port listened on, 0 while stopped.
    std::uint16_t port() const;
    // Requests handed to the handler and not answered yet.
    std::size_t waitingRequestCount() const;
    // The name announced over Bonjour, empty when nothing is.
    std::string bonjourName() const;

    struct Core;

private:
    Options options_;
    HTTPHandler handler_;
    std::shared_ptr<Core> core_;
    std::shared_ptr<Core>* holder_ = nullptr;
    std::unique_ptr<BonjourPublisher> bonjour_;
};

// One byte range of a file, from a Range header.
struct HTTPByteRange {
    enum class Kind { Whole, Partial, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0;
    std::uint64_t last = 0;  // inclusive
};
// Only a single "bytes=" range is honoured; anything else malformed, inverted, overflowing or with
// several ranges gives the whole file. A range starting past the end is unsatisfiable.
HTTPByteRange parseHTTPByteRange(const std::string& header, std::uint64_t fileSize);

// Opens `path` (a regular file, links not followed) and answers it whole or the requested range:
// 200, 206 with Content-Range, or 416. No value when the file is missing or not a regular file.
std::optional<HTTPResponse> httpFileResponse(const std::string& path, const HTTPRequest& request,
                                             std::uint64_t* fileSize = nullptr);

// The percent-decoded text; no value for a broken escape or a decoded NUL.
std::optional<std::string> httpPercentDecode(const std::string& text);
