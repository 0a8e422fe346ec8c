/*
 * Runs the test HTTP server. The constructor can build a self-signed TLS context and write its
 * certificate to a temporary file, then binds a loopback listener on a port the system picks and
 * starts a thread in serve(). That thread polls the listener every 50 ms so it notices stopping_,
 * and handles one connection at a time through answer(). answer() reads a request until its head
 * and Content-Length body have arrived, records it under mutex_, asks the handler for a reply and
 * writes it as HTTP/1.0. LocalHTTPConnection hides whether bytes pass through TLS.
 */
#include "support/LocalHTTPServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

namespace folivo::test {

namespace {

// Binding to port 0 lets the kernel choose a free port, which getsockname then writes into *port.
// Throws std::runtime_error when the socket cannot be made or bound. The returned descriptor is
// not yet listening.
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

// Goes through unsigned char because std::tolower takes only values representable as unsigned char
// (or EOF).
std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Takes everything before the blank line. The request line is cut at its first and last spaces, so
// "GET /a b HTTP/1.0" gives the target "/a b". Each later line with a colon becomes a header under
// its lower-cased name, with leading spaces stripped from the value. A repeated name keeps its
// last value, and lines without a colon are skipped.
HTTPRequestSeen parseHead(const std::string& head) {
    HTTPRequestSeen request;
    std::size_t lineEnd = head.find("\r\n");
    const std::string first = head.substr(0, lineEnd);
    const auto space = first.find(' ');
    request.method = first.substr(0, space);
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    // Stops once the last CRLF ends the text. When find gives npos, the length passed to substr is
    // huge, so the final line runs to the end of the head.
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

// Only the statuses the tests use get their phrase; any other code is sent with the word "Status".
const char* reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}  // namespace

// A key and a self-signed certificate for 127.0.0.1, and the context that serves with them.
struct LocalHTTPServer::TLSState {
    SSL_CTX* context = nullptr;
    ~TLSState() {
        if (context) SSL_CTX_free(context);
    }
};

namespace {

std::shared_ptr<LocalHTTPServer::TLSState> makeTLSState(const std::filesystem::path& certificateFile);

}  // namespace

// The file name carries the process id and this object's address, so servers alive at the same
// time, in one process or several, write different files. TLS state is made before binding, so a
// failure throws before any thread exists.
LocalHTTPServer::LocalHTTPServer(Handler handler, Security security) : handler_(std::move(handler)) {
    if (security == Security::TLS) {
        certificateFile_ = std::filesystem::temp_directory_path() /
                           ("folivo-test-cert-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".pem");
        tls_ = makeTLSState(certificateFile_);
    }
    listener_ = bindLoopback(&port_);
    ::listen(listener_, 16);
    // Started last, once listener_, port_ and tls_ are set, since serve() and answer() read them.
    thread_ = std::thread([this] { serve(); });
}

LocalHTTPServer::~LocalHTTPServer() {
    // Setting stopping_ lets serve() leave its loop within about 50 ms, or after the connection in
    // hand. The join must come before the close, so the thread never polls a closed descriptor.
    // Errors in removing the certificate are ignored.
    stopping_ = true;
    thread_.join();
    ::close(listener_);
    if (!certificateFile_.empty()) {
        std::error_code ec;
        std::filesystem::remove(certificateFile_, ec);
    }
}

std::string LocalHTTPServer::baseURL() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Returns a copy taken under the lock, so a test can read it while the server thread appends.
std::vector<HTTPRequestSeen> LocalHTTPServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

int LocalHTTPServer::closedPort() {
    int port = 0;
    ::close(bindLoopback(&port));
    return port;
}

// Connections are served one after another on this thread, so a slow client or a long stream
// delays the next accept.
void LocalHTTPServer::serve() {
    while (!stopping_) {
        pollfd waiting{listener_, POLLIN, 0};
        // Timeouts and poll errors just loop back to check stopping_.
        if (::poll(&waiting, 1, 50) <= 0) continue;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0) continue;
        answer(connection);
        ::close(connection);
    }
}

namespace {

// Builds a P-256 key and a certificate signed with it: serial 1, valid from a minute ago for one
// day, subject and issuer CN 127.0.0.1. The IP subject-alternative name lets clients that check
// the address accept it, and CA:TRUE lets the PEM file act as a trust anchor. The certificate is
// written to certificateFile and then loaded with the key into a new server context. The local
// references are freed because the context holds its own.
std::shared_ptr<LocalHTTPServer::TLSState> makeTLSState(const std::filesystem::path& certificateFile) {
    auto state = std::make_shared<LocalHTTPServer::TLSState>();
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    if (!key || !certificate) throw std::runtime_error("TLS key");
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    X509_gmtime_adj(X509_getm_notBefore(certificate), -60);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    // Issuer and subject are both this certificate, which matches the self-signing above.
    X509V3_set_ctx(&v3, certificate, certificate, nullptr, nullptr, 0);
    for (auto [field, value] : {std::pair{NID_subject_alt_name, "IP:127.0.0.1"}, std::pair{NID_basic_constraints, "critical,CA:TRUE"}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &v3, field, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    X509_sign(certificate, key, EVP_sha256());
    if (FILE* out = std::fopen(certificateFile.c_str(), "w")) {
        PEM_write_X509(out, certificate);
        std::fclose(out);
    }
    state->context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(state->context, certificate);
    SSL_CTX_use_PrivateKey(state->context, key);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return state;
}

// Reads and writes one connection, in the clear or through TLS.
class LocalHTTPConnection {
public:
    // Without a context the connection stays plain. With one, the TLS handshake runs here and
    // blocks; a failed handshake sets failed_, and answer() then drops the connection.
    LocalHTTPConnection(int fd, SSL_CTX* context) : fd_(fd) {
        if (!context) return;
        ssl_ = SSL_new(context);
        SSL_set_fd(ssl_, fd);
        if (SSL_accept(ssl_) != 1) failed_ = true;
    }
    // close_notify is sent only after a successful handshake. The descriptor itself is closed by
    // serve().
    ~LocalHTTPConnection() {
        if (!ssl_) return;
        if (!failed_) SSL_shutdown(ssl_);
        SSL_free(ssl_);
    }
    bool failed() const { return failed_; }
    // Bytes already decrypted inside OpenSSL do not show on the socket, so SSL_pending is checked
    // first; otherwise poll could wait for data that is already held.
    bool readable(int milliseconds) const {
        if (ssl_ && SSL_pending(ssl_) > 0) return true;
        pollfd readable{fd_, POLLIN, 0};
        return ::poll(&readable, 1, milliseconds) > 0;
    }
    long read(char* buffer, std::size_t size) {
        if (!ssl_) return ::read(fd_, buffer, size);
        return SSL_read(ssl_, buffer, static_cast<int>(size));
    }
    // Loops because a write may take only part of the data. MSG_NOSIGNAL turns a vanished peer
    // into an error instead of SIGPIPE.
    bool send(std::string_view rest) {
        while (!rest.empty()) {
            const long sent = ssl_ ? SSL_write(ssl_, rest.data(), static_cast<int>(rest.size()))
                                   : ::send(fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            rest.remove_prefix(static_cast<std::size_t>(sent));
        }
        return true;
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool failed_ = false;
};

}  // namespace

// Reads up to 1000 chunks of 4096 bytes, each after waiting up to 2 s. If nothing arrives within 2
// s, the connection is dropped unrecorded. Once the blank line is found, wanted is head length + 4
// + Content-Length: a head ending at offset 100 with Content-Length 10 waits for 114 bytes. A peer
// that closes early is still answered with what arrived.
void LocalHTTPServer::answer(int fd) {
    LocalHTTPConnection connection(fd, tls_ ? tls_->context : nullptr);
    if (connection.failed()) return;
    std::string received;
    char buffer[4096];
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    for (int rounds = 0; rounds < 1000; ++rounds) {
        if (!connection.readable(2000)) return;
        const long got = connection.read(buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
        if (headEnd == std::string::npos && (headEnd = received.find("\r\n\r\n")) != std::string::npos) {
            const auto head = parseHead(received.substr(0, headEnd));
            auto length = head.headers.find("content-length");
            wanted = headEnd + 4 + (length == head.headers.end() ? 0 : std::stoul(length->second));
        }
        if (headEnd != std::string::npos && received.size() >= wanted) break;
    }
    // Without a complete head, nothing is recorded or answered.
    if (headEnd == std::string::npos) return;
    HTTPRequestSeen request = parseHead(received.substr(0, headEnd));
    // The body is everything after the blank line, including any bytes beyond Content-Length.
    request.body = received.substr(headEnd + 4);
    {
        // Recorded before the handler runs, so requests() called from the handler already includes
        // this one.
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    const HTTPAnswer reply = handler_(request);
    std::string head = "HTTP/1.0 " + std::to_string(reply.status) + " " + reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType +
                       "\r\n";
    // A streamed reply carries no length; with HTTP/1.0 and Connection: close, the client reads
    // until the socket closes.
    if (!reply.stream) head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& [field, value] : reply.headers) head += field + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    // Sends the head and body.size()/2 bytes (5 of 11) and returns, and serve() then closes. The
    // client gets less than the announced Content-Length.
    if (reply.cutShort) {
        connection.send(head + reply.body.substr(0, reply.body.size() / 2));
        return;
    }
    // For a streamed reply, the body goes first and then each piece the callback fills. piece is
    // cleared between calls so the callback can simply append.
    if (!connection.send(head + reply.body) || !reply.stream) return;
    std::string piece;
    while (!stopping_ && reply.stream(piece)) {
        if (!connection.send(piece)) return;
        piece.clear();
    }
}

}  // namespace folivo::test
