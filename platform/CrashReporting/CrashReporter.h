#pragma once
// The crash-report client, kept local: it records its start, the user identifier and every log
// line in a file under the data root (Library/Caches/CrashReports/crash-log.txt). Nothing is sent
// anywhere. The file is held to the bound of the log folder: past it, the oldest lines go (see
// SafeFile::appendWithin), so that a copy of every log line cannot take the disk either.

#include <cstdint>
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

    // The log folder's bound, 7 files of 512 KiB (FVEnvironment), which the crash log keeps too.
    static constexpr std::uint64_t kMaximumLogSize = 7 * 512 * 1024;
    // Another bound for the crash log (tests); a record longer than it is cut.
    void setMaximumLogSize(std::uint64_t bytes);
    // Forgets the state and the bound set (tests).
    void reset();

private:
    CrashReporter() = default;
    void append(std::string_view line);

    mutable std::mutex mutex_;
    bool started_ = false;
    bool refusalReported_ = false;
    std::uint64_t maximumLogSize_ = kMaximumLogSize;
    std::string userIdentifier_;
};
