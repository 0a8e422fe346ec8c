#include "Logging/RollingFileSink.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include <fmt/chrono.h>
#include <spdlog/pattern_formatter.h>

namespace {

constexpr std::string_view kPrefix = "folivo-scan ";
constexpr std::string_view kSuffix = ".log";

// File names carry their start time in a form that sorts by name, so the oldest is found without
// trusting modification dates.
std::string fileNameFor(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{}{:%Y-%m-%d--%H-%M-%S}-{:03d}{}", kPrefix, local, ms, kSuffix);
}

bool isLogFileName(const std::string& name) {
    return name.size() > kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix);
}

}  // namespace

RollingFileSink::RollingFileSink(std::filesystem::path directory, double rollingFrequencySeconds,
                                 size_t maximumNumberOfLogFiles)
    : directory_(std::move(directory)), rollingSeconds_(rollingFrequencySeconds), maxFiles_(maximumNumberOfLogFiles) {
    set_formatter_(std::make_unique<spdlog::pattern_formatter>(kLinePattern));
}

std::vector<std::filesystem::path> RollingFileSink::sortedLogFilePaths() const {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
        if (entry.is_regular_file(ec) && isLogFileName(entry.path().filename().string())) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.filename() > b.filename(); });
    return files;
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    const auto period = std::chrono::duration_cast<std::chrono::system_clock::duration>(
        std::chrono::duration<double>(rollingSeconds_));
    if (!file_.is_open() || msg.time >= currentStart_ + period || msg.time < currentStart_) openFileFor(msg.time);
    if (!file_.is_open()) return;
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    file_.write(formatted.data(), static_cast<std::streamsize>(formatted.size()));
}

void RollingFileSink::flush_() {
    if (file_.is_open()) file_.flush();
}

void RollingFileSink::openFileFor(std::chrono::system_clock::time_point time) {
    file_.close();
    std::error_code ec;
    std::filesystem::create_directories(directory_, ec);
    currentStart_ = time;
    currentPath_ = directory_ / fileNameFor(time);
    file_.open(currentPath_, std::ios::app | std::ios::binary);
    deleteOldFiles();
}

void RollingFileSink::deleteOldFiles() {
    const auto files = sortedLogFilePaths();
    for (size_t i = maxFiles_; i < files.size(); ++i) {
        if (files[i] == currentPath_) continue;
        std::error_code ec;
        std::filesystem::remove(files[i], ec);
    }
}
