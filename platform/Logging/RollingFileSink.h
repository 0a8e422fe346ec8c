#pragma once
// A file log that starts a new file every rolling period and keeps only the newest files.
// Lines read "yyyy/MM/dd HH:mm:ss:SSS", two blanks, then the message.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include <spdlog/sinks/base_sink.h>

class RollingFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr const char* kLinePattern = "%Y/%m/%d %H:%M:%S:%e  %v";

    RollingFileSink(std::filesystem::path directory, double rollingFrequencySeconds, size_t maximumNumberOfLogFiles);

    const std::filesystem::path& logsDirectory() const { return directory_; }
    double rollingFrequency() const { return rollingSeconds_; }
    size_t maximumNumberOfLogFiles() const { return maxFiles_; }
    // The log files, newest first.
    std::vector<std::filesystem::path> sortedLogFilePaths() const;

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    void openFileFor(std::chrono::system_clock::time_point time);
    void deleteOldFiles();

    std::filesystem::path directory_;
    double rollingSeconds_;
    size_t maxFiles_;
    std::ofstream file_;
    std::filesystem::path currentPath_;
    std::chrono::system_clock::time_point currentStart_{};
};
