#pragma once
// The crash-report client, kept local: it records its start, the user identifier and every log
// line in a file under the data root (Library/Caches/CrashReports/crash-log.txt). Nothing is sent
// anywhere.

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

class CrashReporter {
public:
    static CrashReporter& sharedReporter();

    // The key is a setting of the deployment; an empty key still starts the local record.
    void startWithAPIKey(std::string_view apiKey);
    void setUserIdentifier(std::string identifier);
    std::string userIdentifier() const;
    bool isStarted() const;
    // Appends the text as one record, verbatim.
    void log(std::string_view text);

    std::filesystem::path logFilePath() const;
    // Forgets the state (tests).
    void reset();

private:
    CrashReporter() = default;
    void append(std::string_view line);

    mutable std::mutex mutex_;
    bool started_ = false;
    bool refusalReported_ = false;
    std::string userIdentifier_;
};
