#pragma once
// What one fake cloud service adds to the fakeservices program. Each service lives in a file of
// its own that registers a handler under the service's name:
//
//     const fake::ServiceRegistration registration{"dropbox", answerDropbox};
//
// `fakeservices --service NAME` asks that handler first for every request; what it leaves
// (std::nullopt) gets the shared answers: /_status, /_stall, /_cut, /_switch, the /oauth pages.

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace fake {

struct Request {
    std::string service;
    std::string method;
    std::string path;                            // without the query, percent-decoded
    std::map<std::string, std::string> query;    // decoded names and values
    std::map<std::string, std::string> headers;  // names as sent
    std::string body;
    std::filesystem::path root;                  // the --root folder; the service keeps its files under it
    int number = 0;                              // the request's line in requests.jsonl, its body in bodies/<number>

    // A header's value by case-insensitive name; empty when absent.
    std::string header(const std::string& name) const;
    std::string argument(const std::string& name) const;
};

struct Answer {
    enum class Mode { Whole, Stall, Cut };
    unsigned status = 200;
    std::string body;
    std::string type = "application/json";
    std::map<std::string, std::string> headers;
    Mode mode = Mode::Whole;  // Stall: the head never comes; Cut: the head and half a body, then the connection closes
};

using Handler = std::function<std::optional<Answer>(const Request&)>;

struct ServiceRegistration {
    ServiceRegistration(const std::string& name, Handler handler);
};

// The switches a test sets with GET /_switch/NAME?value=V (and reads back with /_switch/NAME),
// e.g. "expire-tokens" = "1". Empty when never set. Safe from any connection's thread.
std::string switchValue(const std::string& name);
void setSwitch(const std::string& name, const std::string& value);

Answer json(unsigned status, const nlohmann::json& body);
Answer text(unsigned status, const std::string& body);
std::string percentEncode(const std::string& text);
std::string htmlEscape(const std::string& text);

}  // namespace fake
