#include "support/LocalHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace folivo::test {

namespace {

int bindLoopback(int* port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("bind");
    }
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    *port = ntohs(address.sin_port);
    return fd;
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

HTTPRequestSeen parseHead(const std::string& head) {
    HTTPRequestSeen request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const auto space = first.find(' ');
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    while (lineEnd != std::string::npos && lineEnd + 2 < head.size()) {
        const auto next = head.find("\r\n", lineEnd + 2);
        const std::string line = head.substr(lineEnd + 2, next - lineEnd - 2);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            request.headers[lowered(line.substr(0, colon))] = value;
        }
        lineEnd = next;
    }
    return request;
}

const char* reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

LocalHTTPServer::LocalHTTPServer(Handler handler) : handler_(std::move(handler)) {
    listener_ = bindLoopback(&port_);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
}

LocalHTTPServer::~LocalHTTPServer() {
    stopping_ = true;
    thread_.join();
    ::close(listener_);
}

std::string LocalHTTPServer::baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<HTTPRequestSeen> LocalHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LocalHTTPServer::closedPort() {
    int port = 0;
    ::close(bindLoopback(&port));
    return port;
}

void LocalHTTPServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

void LocalHTTPServer::answer(int connection) {
    std::string received;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    for (int rounds = 0; rounds < 1000; ++rounds) {
        pollfd readable{connection, POLLIN, 0};
        if (::poll(&readable, 1, 2000) <= 0) return;
        const ssize_t got = ::read(connection, buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
            const auto head = parseHead(received.substr(0, headEnd));
            auto length = head.headers.find("content-length");
            wanted = headEnd + 4 + (length == head.headers.end() ? 0 : std::stoul(length->second));
        }
        if (headEnd != std::string::npos && received.size() >= wanted) break;
    }
    if (headEnd == std::string::npos) return;
    HTTPRequestSeen request = parseHead(received.substr(0, headEnd));
    request.body = received.substr(headEnd + 4);
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const HTTPAnswer reply = handler_(request);
    std::string fields;
    for (const auto& [name, value] : reply.headers) fields += name + ": " + value + "\r\n";
    const std::string text = "HTTP/1.0 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) +
                             "\r\nContent-Type: " + reply.contentType + "\r\nContent-Length: " + std::to_string(reply.body.size()) +
                             "\r\n" + fields + "Connection: close\r\n\r\n" +
                             (reply.cutShort ? reply.body.substr(0, reply.body.size() / 2) : reply.body);
    std::string_view rest = text;
    while (!rest.empty()) {
        const ssize_t sent = ::send(connection, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (sent <= 0) return;
        rest.remove_prefix(static_cast<std::size_t>(sent));
    }
}

}  // namespace folivo::test
