/*
 * Test helpers for talking to a server on 127.0.0.1. rawExchange sends exact bytes over one TCP
 * connection and reads until the server closes. parseRawAnswer splits what came back into status,
 * headers and body, and rawGet builds a closing GET on top of both. curlStatus runs the curl tool
 * instead, and readUntil reads from a socket the caller already holds.
 */
#pragma once
// Raw HTTP exchanges with a server on 127.0.0.1, byte for byte, and curl for what a browser sends.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <poll.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace folivo::test {

// What a server sent; `answered` stays false, and the other fields empty, when no whole head
// arrived.
struct RawAnswer {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    bool answered = false;
};

// Parses only the first response; everything after its head, later pipelined responses included,
// lands in `body`.
inline RawAnswer parseRawAnswer(const std::string& raw) {
    RawAnswer answer;
    const auto headEnd = raw.find("\r\n\r\n");
    if (raw.size() < 12 || headEnd == std::string::npos) return answer;
    answer.answered = true;
    // Takes the three digits after the nine-byte "HTTP/1.1 " prefix, so "HTTP/1.1 404 Not Found"
    // gives 404; std::stoi throws if they are not digits.
    answer.status = std::stoi(raw.substr(9, 3));
    std::size_t pos = raw.find("\r\n") + 2;
    while (pos < headEnd) {
        const auto end = raw.find("\r\n", pos);
        const std::string line = raw.substr(pos, end - pos);
        const auto colon = line.find(':');
        if (colon != std::string::npos) {
            std::string name = line.substr(0, colon);
            // Lower-cased names let lookups such as headers.at("content-type") match any case the
            // server used; a repeated name keeps its last value.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // Only leading spaces are dropped, so "Host:   x  " gives "x  ".
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            answer.headers[name] = value;
        }
        pos = end + 2;
    }
    answer.body = raw.substr(headEnd + 4);
    return answer;
}

// Sends `request` as is and reads until the server closes (or 10 s pass).
inline RawAnswer rawExchange(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    // Bounds each recv to 10 s, so a server that never closes ends the read loop with a timeout
    // instead of hanging the test.
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string raw;
    // On a failed connect nothing is read, and the empty string parses as unanswered.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buffer[65536];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) raw.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return parseRawAnswer(raw);
}

// Connection: close makes the server end the connection after answering, which ends rawExchange's
// read; each header in `extraHeaders` must end in CRLF.
inline RawAnswer rawGet(int port, const std::string& target, const std::string& extraHeaders = "") {
    return rawExchange(port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                 extraHeaders + "\r\n");
}

// curl --path-as-is: the status, and the body in `body`.
inline int curlStatus(int port, const std::string& target, std::string* body = nullptr) {
    // -w appends a newline and the status after the body, so output "abc\n404" splits at its last
    // newline into body "abc" and status 404.
    const std::string command = "curl -s --max-time 10 --path-as-is -o - -w '\\n%{http_code}' 'http://127.0.0.1:" +
                                std::to_string(port) + target + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return -1;
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    ::pclose(pipe);
    const auto newline = out.rfind('\n');
    if (newline == std::string::npos) return -1;
    if (body) *body = out.substr(0, newline);
    return std::atoi(out.c_str() + newline + 1);
}

// Reads what the server sends until `done` says it is enough, the server closes (`closed`), or
// `seconds` pass.
inline std::string readUntil(int fd, const std::function<bool(const std::string&)>& done, double seconds,
                               bool* closed = nullptr) {
    std::string raw;
    if (closed) *closed = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done(raw) && std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        // Polling in 100 ms steps lets the deadline be checked while nothing arrives.
        if (::poll(&ready, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // Zero is an orderly close and a negative value an error; both end the read and count as
        // closed.
        if (n <= 0) {
            if (closed) *closed = true;
            break;
        }
        raw.append(buffer, static_cast<std::size_t>(n));
    }
    return raw;
}

}  // namespace folivo::test
