#pragma once
// A small HTTP/1.0 server on 127.0.0.1 and a port of the system's choosing, for tests of code that
// talks HTTP. Each connection is read (head and body), answered by the handler and closed. It runs
// on a thread of its own until destroyed. With TLS it speaks https with a certificate for
// 127.0.0.1 made for it alone; clients trust it through certificateFile().

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace folivo::test {

struct HTTPRequestSeen {
    std::string method;
    std::string target;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

struct HTTPAnswer {
    int status = 200;
    std::string contentType = "text/html; charset=utf-8";
    std::string body;
    // Further header fields ("Location" of a redirect).
    std::map<std::string, std::string> headers = {};
    // When set, the body is sent without a length, piece by piece as this gives them, until it
    // answers false, the client goes away or the server stops (an endless or dripping reply).
    std::function<bool(std::string& piece)> stream = {};
    // Sends the head and half the body, then closes: the answer is cut short.
    bool cutShort = false;
};

class LocalHTTPServer {
public:
    using Handler = std::function<HTTPAnswer(const HTTPRequestSeen&)>;
    enum class Security { Plain, TLS };

    explicit LocalHTTPServer(Handler handler, Security security = Security::Plain);
    ~LocalHTTPServer();
    LocalHTTPServer(const LocalHTTPServer&) = delete;
    LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT", or "https://…" with TLS.
    std::string baseURL() const;
    std::vector<HTTPRequestSeen> requests() const;
    // The server's certificate (PEM) with TLS; empty without.
    const std::filesystem::path& certificateFile() const { return certificateFile_; }
    bool isStopping() const { return stopping_; }

    // A port on 127.0.0.1 that nothing listens on (bound, then released).
    static int closedPort();

    // The key, certificate and context of a TLS server.
    struct TLSState;

private:
    void serve();
    void answer(int connection);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<HTTPRequestSeen> requests_;
    std::shared_ptr<TLSState> tls_;
    std::filesystem::path certificateFile_;
    std::thread thread_;
};

}  // namespace folivo::test
