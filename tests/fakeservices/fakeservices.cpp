// fakeservices --service NAME --port N --root DIR
//
// A stand-in for a cloud service on 127.0.0.1. Every request is recorded in DIR/requests.jsonl
// (one JSON object a line: method, path, query, header fields, body size; the body itself in
// DIR/bodies/<n>). What it answers:
//   /_status/CODE/...   the status CODE with a short text body
//   /_stall/...         the head never comes (until the server stops)
//   /_cut/...           the head and half the body, then the connection closes
//   /oauth/authorize?redirect_uri=..&state=..   a sign-in page of plain links, Allow and Deny
//   /oauth/allow?redirect_uri=..&state=..       302 to the redirect URI with a code and the same state
//   /oauth/deny?redirect_uri=..&state=..        302 to the redirect URI with error=access_denied
//   /oauth/token        the code grant and the refresh grant (form fields), answered in JSON; with the
//                       switch "oauth-rotate" = "1" every refresh hands out a new refresh token, with
//                       "oauth-extra-depth" = N every granted answer carries a member N arrays deep,
//                       with "oauth-access-token" / "oauth-expires-in" = a JSON value every granted
//                       answer carries that value as its access_token / expires_in
//   /_switch/NAME?value=V  sets a switch the service's own answers read; without value, reads it
//   anything else       the service's own answers (FakeService.h), else 200 with a JSON body naming the service
// With --port 0 the system picks the port; "port N" is printed on standard output either way.

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <strings.h>
#include <thread>

#include <nlohmann/json.hpp>

#include "FakeService.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, fake::Handler>& services() {
    static std::map<std::string, fake::Handler> table;
    return table;
}

std::mutex switchMutex;
std::map<std::string, std::string> switches;

constexpr std::size_t kMaximumBody = 256 * 1024 * 1024;

std::string service;
fs::path root;
std::mutex recordMutex;
int requestCount = 0;
std::atomic<bool> stopping{false};

struct Request {
    std::string body;
    bool tooLarge = false;
};

MHD_Result collect(void* cls, MHD_ValueKind, const char* key, const char* value) {
    (*static_cast<nlohmann::json*>(cls))[key] = value ? value : "";
    return MHD_YES;
}

int record(MHD_Connection* connection, const char* method, const char* url, const Request& request,
           nlohmann::json& headers, nlohmann::json& query) {
    headers = nlohmann::json::object();
    query = nlohmann::json::object();
    MHD_get_connection_values(connection, MHD_HEADER_KIND, collect, &headers);
    MHD_get_connection_values(connection, MHD_GET_ARGUMENT_KIND, collect, &query);
    std::lock_guard lock(recordMutex);
    const int number = ++requestCount;
    nlohmann::json line = {{"n", number}, {"service", service}, {"method", method}, {"path", url},
                           {"query", query}, {"headers", headers}, {"bodySize", request.body.size()}};
    std::ofstream(root / "requests.jsonl", std::ios::app) << line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
    std::ofstream(root / "bodies" / std::to_string(number), std::ios::binary) << request.body;
    return number;
}

MHD_Result send(MHD_Connection* connection, unsigned status, const std::string& body, const std::string& type,
                const std::map<std::string, std::string>& headers = {}) {
    MHD_Response* response = MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY);
    MHD_add_response_header(response, "Content-Type", type.c_str());
    for (const auto& [name, value] : headers) MHD_add_response_header(response, name.c_str(), value.c_str());
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

ssize_t stallReader(void*, uint64_t, char*, size_t) {
    // Holds the connection's own thread, silent, until the server stops.
    for (int i = 0; i < 600 && !stopping.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return MHD_CONTENT_READER_END_WITH_ERROR;
}

ssize_t cutReader(void*, uint64_t position, char* buffer, size_t max) {
    constexpr uint64_t kSent = 2000;  // of the 4000 announced
    if (position >= kSent) return MHD_CONTENT_READER_END_WITH_ERROR;
    const size_t n = std::min<uint64_t>(max, kSent - position);
    std::memset(buffer, 'x', n);
    return static_cast<ssize_t>(n);
}

MHD_Result sendAnswer(MHD_Connection* connection, const fake::Answer& answer) {
    if (answer.mode == fake::Answer::Mode::Whole) return send(connection, answer.status, answer.body, answer.type, answer.headers);
    const bool stall = answer.mode == fake::Answer::Mode::Stall;
    MHD_Response* response = MHD_create_response_from_callback(4000, 1024, stall ? stallReader : cutReader, nullptr, nullptr);
    const MHD_Result result = MHD_queue_response(connection, answer.status, response);
    MHD_destroy_response(response);
    return result;
}

// The form fields of a token request's body.
std::map<std::string, std::string> formFields(const std::string& body) {
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start < body.size()) {
        std::size_t end = body.find('&', start);
        if (end == std::string::npos) end = body.size();
        const std::string pair = body.substr(start, end - start);
        const auto equals = pair.find('=');
        auto decode = [](std::string text) {
            std::string out;
            for (std::size_t i = 0; i < text.size(); ++i) {
                if (text[i] == '+') out += ' ';
                else if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
                         std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
                    out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
                    i += 2;
                } else out += text[i];
            }
            return out;
        };
        fields[decode(pair.substr(0, equals))] = equals == std::string::npos ? "" : decode(pair.substr(equals + 1));
        start = end + 1;
    }
    return fields;
}

// The refresh tokens the fake has handed out and not yet taken back by a rotation.
std::mutex tokenMutex;
std::set<std::string> liveRefreshTokens;
int refreshCount = 0;

// /oauth/token: the code grant gives "fake-access-NAME" and "fake-refresh-NAME"; a refresh grant
// with a live refresh token gives "fake-access-NAME-K", and with the switch "oauth-rotate" = "1"
// also a new refresh token "fake-refresh-NAME-K", the one spent no longer accepted. A client that
// names itself neither in the form (client_id) nor with HTTP Basic gets 401; any other grant, 400
// with an OAuth error word. With the switch "oauth-extra-depth" = N a granted answer also carries a
// member "x" of N nested arrays; the switches "oauth-access-token" and "oauth-expires-in" hold JSON
// text (a token with a NUL is "\u0000…", which no query value could carry as it is) of the value
// that replaces the answer's own.
fake::Answer grantedAnswer(nlohmann::json answer) {
    for (const auto& [name, member] : {std::pair{"oauth-access-token", "access_token"}, std::pair{"oauth-expires-in", "expires_in"}}) {
        const std::string chosen = fake::switchValue(name);
        if (chosen.empty()) continue;
        auto value = nlohmann::json::parse(chosen, nullptr, false);
        if (!value.is_discarded()) answer[member] = value;
    }
    const long depth = std::atol(fake::switchValue("oauth-extra-depth").c_str());
    if (depth <= 0 || depth > 100000) return fake::json(200, answer);
    // Written out as text: a value that deep would be built and dumped recursively.
    std::string text = answer.dump();
    text.pop_back();
    text += ",\"x\":" + std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']') + "}";
    fake::Answer granted = fake::json(200, nlohmann::json::object());
    granted.body = text;
    return granted;
}

fake::Answer tokenAnswer(const std::string& body, const std::string& authorization) {
    const auto fields = formFields(body);
    auto field = [&](const char* name) {
        const auto found = fields.find(name);
        return found == fields.end() ? std::string() : found->second;
    };
    const std::string grant = field("grant_type");
    // The client names itself in the form or with HTTP Basic, as services allow either.
    if (field("client_id").empty() && authorization.rfind("Basic ", 0) != 0) return fake::json(401, {{"error", "invalid_client"}});
    std::lock_guard lock(tokenMutex);
    if (grant == "authorization_code") {
        if (field("code") != "fake-code-" + service || field("redirect_uri").empty()) return fake::json(400, {{"error", "invalid_grant"}});
        liveRefreshTokens.insert("fake-refresh-" + service);
        return grantedAnswer({{"access_token", "fake-access-" + service}, {"refresh_token", "fake-refresh-" + service},
                              {"token_type", "bearer"}, {"expires_in", 3600}});
    }
    if (grant == "refresh_token") {
        const std::string spent = field("refresh_token");
        if (!liveRefreshTokens.count(spent)) return fake::json(400, {{"error", "invalid_grant"}});
        const std::string k = std::to_string(++refreshCount);
        nlohmann::json answer = {{"access_token", "fake-access-" + service + "-" + k}, {"token_type", "bearer"}, {"expires_in", 3600}};
        if (fake::switchValue("oauth-rotate") == "1") {
            liveRefreshTokens.erase(spent);
            answer["refresh_token"] = "fake-refresh-" + service + "-" + k;
            liveRefreshTokens.insert(answer["refresh_token"].get<std::string>());
        }
        return grantedAnswer(answer);
    }
    return fake::json(400, {{"error", "unsupported_grant_type"}});
}

std::string argument(MHD_Connection* connection, const char* key) {
    const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, key);
    return value ? value : "";
}

MHD_Result answer(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                  const char* uploadData, size_t* uploadSize, void** context) {
    auto* request = static_cast<Request*>(*context);
    if (!request) {
        *context = new Request;
        return MHD_YES;
    }
    if (*uploadSize) {
        if (request->body.size() + *uploadSize > kMaximumBody)
            request->tooLarge = true;
        else
            request->body.append(uploadData, *uploadSize);
        *uploadSize = 0;
        return MHD_YES;
    }
    nlohmann::json headers;
    nlohmann::json query;
    const int number = record(connection, method, url, *request, headers, query);
    if (request->tooLarge) return send(connection, 413, "too large\n", "text/plain");
    const std::string path = url;

    if (path.rfind("/_switch/", 0) == 0) {
        const std::string name = path.substr(9);
        const char* value = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "value");
        if (value) fake::setSwitch(name, value);
        return send(connection, 200, fake::switchValue(name) + "\n", "text/plain");
    }
    if (const auto handler = services().find(service); handler != services().end()) {
        fake::Request own;
        own.service = service;
        own.method = method;
        own.path = path;
        for (const auto& [key, value] : query.items()) own.query[key] = value.get<std::string>();
        for (const auto& [key, value] : headers.items()) own.headers[key] = value.get<std::string>();
        own.body = request->body;
        own.root = root;
        own.number = number;
        if (std::optional<fake::Answer> answer = handler->second(own)) return sendAnswer(connection, *answer);
    }

    if (path.rfind("/_status/", 0) == 0) {
        const int status = std::atoi(path.c_str() + 9);
        return send(connection, status >= 100 && status < 600 ? status : 500, "status " + std::to_string(status) + "\n", "text/plain");
    }
    if (path.rfind("/_stall", 0) == 0 || path.rfind("/_cut", 0) == 0) {
        fake::Answer answer;
        answer.mode = path.rfind("/_stall", 0) == 0 ? fake::Answer::Mode::Stall : fake::Answer::Mode::Cut;
        return sendAnswer(connection, answer);
    }
    if (path == "/oauth/authorize") {
        const std::string redirect = argument(connection, "redirect_uri");
        const std::string state = argument(connection, "state");
        if (redirect.empty()) return send(connection, 400, "redirect_uri is missing\n", "text/plain");
        const std::string query = "redirect_uri=" + fake::percentEncode(redirect) + "&state=" + fake::percentEncode(state);
        const std::string page = "<html><head><title>Sign in to " + fake::htmlEscape(service) + "</title></head><body>\n<h1>" +
                                 fake::htmlEscape(service) + " (test service)</h1>\n<p>Folivo Scan would like to reach your files.</p>\n"
                                 "<p><a href=\"/oauth/allow?" + fake::htmlEscape(query) + "\">Allow</a></p>\n"
                                 "<p><a href=\"/oauth/deny?" + fake::htmlEscape(query) + "\">Deny</a></p>\n</body></html>\n";
        return send(connection, 200, page, "text/html; charset=utf-8");
    }
    if (path == "/oauth/allow" || path == "/oauth/deny") {
        const std::string redirect = argument(connection, "redirect_uri");
        if (redirect.empty()) return send(connection, 400, "redirect_uri is missing\n", "text/plain");
        const std::string separator = redirect.find('?') == std::string::npos ? "?" : "&";
        const std::string result = path == "/oauth/allow" ? "code=fake-code-" + fake::percentEncode(service) : "error=access_denied";
        return send(connection, 302, "", "text/plain",
                    {{"Location", redirect + separator + result + "&state=" + fake::percentEncode(argument(connection, "state"))}});
    }
    if (path == "/oauth/token") {
        const char* authorization = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, "Authorization");
        return sendAnswer(connection, tokenAnswer(request->body, authorization ? authorization : ""));
    }
    return send(connection, 200, nlohmann::json{{"service", service}, {"path", path}}.dump(), "application/json");
}

void finished(void*, MHD_Connection*, void** context, MHD_RequestTerminationCode) {
    delete static_cast<Request*>(*context);
    *context = nullptr;
}

int usage() {
    std::cerr << "usage: fakeservices --service NAME --port N --root DIR\n";
    return 2;
}

}  // namespace

namespace fake {

std::string percentEncode(const std::string& text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string htmlEscape(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Request::header(const std::string& name) const {
    for (const auto& [key, value] : headers)
        if (strcasecmp(key.c_str(), name.c_str()) == 0) return value;
    return {};
}

std::string Request::argument(const std::string& name) const {
    const auto found = query.find(name);
    return found == query.end() ? std::string() : found->second;
}

ServiceRegistration::ServiceRegistration(const std::string& name, Handler handler) {
    services()[name] = std::move(handler);
}

std::string switchValue(const std::string& name) {
    std::lock_guard lock(switchMutex);
    const auto found = switches.find(name);
    return found == switches.end() ? std::string() : found->second;
}

void setSwitch(const std::string& name, const std::string& value) {
    std::lock_guard lock(switchMutex);
    switches[name] = value;
}

Answer json(unsigned status, const nlohmann::json& body) {
    Answer answer;
    answer.status = status;
    answer.body = body.dump();
    return answer;
}

Answer text(unsigned status, const std::string& body) {
    Answer answer;
    answer.status = status;
    answer.body = body;
    answer.type = "text/plain; charset=utf-8";
    return answer;
}

Answer oauthTokenAnswer(const Request& request) { return tokenAnswer(request.body, request.header("Authorization")); }

}  // namespace fake

int main(int argc, char** argv) {
    long port = -1;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--service") service = argv[i + 1];
        else if (option == "--port") port = std::strtol(argv[i + 1], nullptr, 10);
        else if (option == "--root") root = argv[i + 1];
        else return usage();
    }
    if (argc % 2 == 0 || service.empty() || root.empty() || port < 0 || port > 65535) return usage();
    std::error_code ec;
    fs::create_directories(root / "bodies", ec);
    if (ec) {
        std::cerr << "fakeservices: cannot make " << root << ": " << ec.message() << "\n";
        return 1;
    }
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);  // the server's threads leave them to main

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_THREAD_PER_CONNECTION | MHD_USE_ERROR_LOG,
                                          static_cast<uint16_t>(port), nullptr, nullptr, answer, nullptr,
                                          MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_NOTIFY_COMPLETED, finished, nullptr,
                                          MHD_OPTION_CONNECTION_TIMEOUT, 120u, MHD_OPTION_END);
    if (!daemon) {
        std::cerr << "fakeservices: cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon, MHD_DAEMON_INFO_BIND_PORT);
    std::cout << "port " << (info ? info->port : port) << std::endl;
    int received = 0;
    sigwait(&signals, &received);
    stopping = true;
    MHD_stop_daemon(daemon);
    return 0;
}
