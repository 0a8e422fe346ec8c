#pragma once
// A small HTTP/1.0 server on 127.0.0.1 and a port of the system's choosing, for tests of code that
// talks HTTP. Each connection is read (head and body), answered by the handler and closed. It runs
// on a thread of its own until destroyed.

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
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
    // Further header fields of the answer.
    std::vector<std::pair<std::string, std::string>> headers{};
    // Sends the head and half the body, then closes: the answer is cut short.
    bool cutShort = false;
};

class LocalHTTPServer {
public:
    using Handler = std::function<HTTPAnswer(const HTTPRequestSeen&)>;

    explicit LocalHTTPServer(Handler handler);
    ~LocalHTTPServer();
    LocalHTTPServer(const LocalHTTPServer&) = delete;
    LocalHTTPServer& operator=(const LocalHTTPServer&) = delete;

    int port() const { return port_; }
    // "http://127.0.0.1:PORT"
    std::string baseURL() const;
    std::vector<HTTPRequestSeen> requests() const;

    // A port on 127.0.0.1 that nothing listens on (bound, then released).
    static int closedPort();

private:
    void serve();
    void answer(int connection);

    Handler handler_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<HTTPRequestSeen> requests_;
    std::thread thread_;
};

}  // namespace folivo::test
