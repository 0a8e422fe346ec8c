#pragma once
// The usage-analytics client, kept local: events go, one line each ("yyyy-MM-ddTHH:mm:ssZ  NAME"),
// to Library/Caches/Analytics/events.txt under the data root. Nothing is sent anywhere; the API key
// is a setting of the deployment and is neither written nor logged.

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

class UsageAnalytics {
public:
    static UsageAnalytics& sharedAnalytics();

    void setSecureTransportEnabled(bool enabled);
    bool secureTransportEnabled() const;
    void startSession(std::string_view apiKey);
    bool isSessionStarted() const;
    // Recorded whether a session has started or not, as events can come before it.
    void logEvent(std::string_view name);
    // An event with parameters; the file line carries them as "key=value" after the name.
    using Parameters = std::map<std::string, std::string>;
    void logEventWithParameters(std::string_view name, const Parameters& parameters);
    std::vector<std::string> loggedEvents() const;
    struct LoggedEvent {
        std::string name;
        Parameters parameters;
        bool operator==(const LoggedEvent&) const = default;
    };
    // Every event with its parameters, oldest first.
    std::vector<LoggedEvent> loggedEventsWithParameters() const;
    std::filesystem::path eventsFilePath() const;

    // An error report: its name and message, written to the events file as "ERROR <name>  <message>"
    // (line breaks in the message become blanks).
    void logErrorMessage(std::string_view errorName, std::string_view message);
    struct LoggedError {
        std::string name;
        std::string message;
        bool operator==(const LoggedError&) const = default;
    };
    std::vector<LoggedError> loggedErrors() const;

    // Forgets the state (tests).
    void reset();

private:
    UsageAnalytics() = default;
    mutable std::mutex mutex_;
    bool secure_ = false;
    bool started_ = false;
    bool refusalReported_ = false;
    std::vector<LoggedEvent> events_;
    std::vector<LoggedError> errors_;

    void appendLine(const std::string& line);
};
