#include "CrashReporting/CrashReporter.h"

#include <fstream>
#include <system_error>

#include "Foundation/NSPathUtilities.h"

CrashReporter& CrashReporter::sharedReporter() {
    static CrashReporter instance;
    return instance;
}

void CrashReporter::startWithAPIKey(std::string_view apiKey) {
    {
        std::lock_guard lock(mutex_);
        started_ = true;
    }
    // The key itself is a secret of the deployment: only whether one was given is recorded.
    append(apiKey.empty() ? "start (no key)" : "start");
}

void CrashReporter::setUserIdentifier(std::string identifier) {
    std::lock_guard lock(mutex_);
    userIdentifier_ = std::move(identifier);
}

std::string CrashReporter::userIdentifier() const {
    std::lock_guard lock(mutex_);
    return userIdentifier_;
}

bool CrashReporter::isStarted() const {
    std::lock_guard lock(mutex_);
    return started_;
}

void CrashReporter::log(std::string_view text) { append(text); }

std::filesystem::path CrashReporter::logFilePath() const {
    return DataRoot::path() / "Library" / "Caches" / "CrashReports" / "crash-log.txt";
}

void CrashReporter::reset() {
    std::lock_guard lock(mutex_);
    started_ = false;
    userIdentifier_.clear();
}

void CrashReporter::append(std::string_view line) {
    const auto path = logFilePath();
    std::lock_guard lock(mutex_);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << line << '\n';
}
