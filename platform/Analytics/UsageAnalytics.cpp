#include "Analytics/UsageAnalytics.h"

#include <ctime>
#include <fstream>
#include <system_error>

#include "Foundation/NSPathUtilities.h"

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

void UsageAnalytics::logEvent(std::string_view name) {
    std::lock_guard lock(mutex_);
    events_.emplace_back(name);
    const auto path = eventsFilePath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::app);
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    out << stamp << "  " << name << '\n';
}

std::vector<std::string> UsageAnalytics::loggedEvents() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::filesystem::path UsageAnalytics::eventsFilePath() const {
    return NSSearchPathForDirectoriesInDomains(NSCachesDirectory, NSUserDomainMask, true).front() / "Analytics" / "events.txt";
}

void UsageAnalytics::reset() {
    std::lock_guard lock(mutex_);
    secure_ = false;
    started_ = false;
    events_.clear();
}
