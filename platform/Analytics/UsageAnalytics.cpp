/*
 * Records analytics events and errors for the whole process behind one mutex. Each log call keeps
 * the record in memory for the query methods and appends a timestamped line to the events file
 * under the data root. startSession and the transport setting only set flags; the key passed to
 * startSession is ignored. reset clears the flags, the records and the one-time refusal report.
 */
#include "Analytics/UsageAnalytics.h"

#include <ctime>
#include <iostream>

#include "Foundation/NSPathUtilities.h"
#include "Foundation/SafeFile.h"

namespace {

// The path is relative; it is joined to DataRoot::path() on every write and on every
// eventsFilePath call, never stored whole.
const std::filesystem::path kEventsFile = std::filesystem::path("Library") / "Caches" / "Analytics" / "events.txt";

std::string timeStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    // gmtime_r is the reentrant form, so the result lives in the local tm instead of the C
    // library's shared one; the time is UTC, hence the trailing Z.
    gmtime_r(&now, &utc);
    char stamp[32];
    // The formatted stamp is 20 characters, well inside the 32-byte buffer.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return stamp;
}

}  // namespace

UsageAnalytics& UsageAnalytics::sharedAnalytics() {
    static UsageAnalytics analytics;
    return analytics;
}

void UsageAnalytics::setSecureTransportEnabled(bool enabled) {
    std::lock_guard lock(mutex_);
    secure_ = enabled;
}

bool UsageAnalytics::secureTransportEnabled() const {
    std::lock_guard lock(mutex_);
    return secure_;
}

void UsageAnalytics::startSession(std::string_view) {
    std::lock_guard lock(mutex_);
    started_ = true;
}

bool UsageAnalytics::isSessionStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

// The line written then carries the name alone, since the map is empty.
void UsageAnalytics::logEvent(std::string_view name) { logEventWithParameters(name, {}); }

void UsageAnalytics::logEventWithParameters(std::string_view name, const Parameters& parameters) {
    std::lock_guard lock(mutex_);
    // The in-memory record is kept even when the file write below is refused.
    events_.push_back({std::string(name), parameters});
    std::string line = timeStamp() + "  " + std::string(name);
    // std::map iterates in key order, so parameters appear sorted by key, not in the order the
    // caller built them.
    for (const auto& [key, value] : parameters) line += "  " + key + "=" + value;
    appendLine(line);
}

void UsageAnalytics::logErrorMessage(std::string_view errorName, std::string_view message) {
    std::lock_guard lock(mutex_);
    errors_.push_back({std::string(errorName), std::string(message)});
    std::string oneLine(message);
    // Carriage returns and newlines become blanks so that one error is always one line of the
    // file; the in-memory copy keeps the message as given.
    for (char& c : oneLine)
        if (c == '\n' || c == '\r') c = ' ';
    appendLine(timeStamp() + "  ERROR " + std::string(errorName) + "  " + oneLine);
}

std::vector<UsageAnalytics::LoggedError> UsageAnalytics::loggedErrors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

// Called with the mutex held.
void UsageAnalytics::appendLine(const std::string& line) {
    // Never through a planted link or into a FIFO: such a file is left alone and the event is kept
    // in memory only.
    const auto root = DataRoot::path();
    SafeFile::Refusal refusal;
    // This returns after a successful append, or silently once a refusal has already been
    // reported. Only the first refusal after construction or reset reaches stderr.
    if (SafeFile::append(root, kEventsFile, line + "\n", &refusal) || refusalReported_)
        return;
    refusalReported_ = true;
    std::cerr << "UsageAnalytics: not writing to " << (root / kEventsFile).string() << ": " << refusal.reason << std::endl;
}

std::vector<std::string> UsageAnalytics::loggedEvents() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    for (const auto& event : events_) names.push_back(event.name);
    return names;
}

std::vector<UsageAnalytics::LoggedEvent> UsageAnalytics::loggedEventsWithParameters() const {
    std::lock_guard lock(mutex_);
    return events_;
}

// No lock is taken, because no member is read.
std::filesystem::path UsageAnalytics::eventsFilePath() const {
    return DataRoot::path() / kEventsFile;
}

void UsageAnalytics::reset() {
    std::lock_guard lock(mutex_);
    secure_ = false;
    started_ = false;
    // Clearing this lets the next refused write be reported again; the events file itself is left
    // untouched.
    refusalReported_ = false;
    events_.clear();
    errors_.clear();
}
