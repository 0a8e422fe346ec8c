#include "CrashReporting/CrashReporter.h"

#include <algorithm>
#include <iostream>

#include "Foundation/NSPathUtilities.h"
#include "Foundation/SafeFile.h"
#include "Foundation/UTF8.h"

namespace {

const std::filesystem::path kLogFile = std::filesystem::path("Library") / "Caches" / "CrashReports" / "crash-log.txt";

}  // namespace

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
    return DataRoot::path() / kLogFile;
}

void CrashReporter::setMaximumLogSize(std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    maximumLogSize_ = std::max<std::uint64_t>(bytes, 1);
}

void CrashReporter::reset() {
    std::lock_guard lock(mutex_);
    started_ = false;
    refusalReported_ = false;
    userIdentifier_.clear();
    maximumLogSize_ = kMaximumLogSize;
}

void CrashReporter::append(std::string_view line) {
    const auto root = DataRoot::path();
    std::lock_guard lock(mutex_);
    // A record longer than the whole file may be is cut, as the log folder's files cut theirs.
    std::string record = line.size() < maximumLogSize_
                             ? std::string(line)
                             : UTF8::truncated(std::string(line), static_cast<std::size_t>(maximumLogSize_ - 1));
    record += '\n';
    // A link planted in its place must not send the records elsewhere, and a FIFO must not stop the
    // app: such a file is left alone and the records are dropped. This reporter is itself a log sink,
    // so the refusal goes to standard error, once.
    SafeFile::Refusal refusal;
    if (SafeFile::appendWithin(root, kLogFile, record, maximumLogSize_, &refusal) || refusalReported_) return;
    refusalReported_ = true;
    std::cerr << "CrashReporter: not writing to " << (root / kLogFile).string() << ": " << refusal.reason << std::endl;
}
