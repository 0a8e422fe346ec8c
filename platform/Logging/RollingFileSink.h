#pragma once
// A file log that starts a new file every rolling period, or sooner when the file would grow past
// its size limit, and keeps only the newest files: at most `maximumNumberOfLogFiles`, and no more
// bytes in all than that many full files, so the folder's share of the disk is bounded whatever is
// logged. Only files named as this sink names them count as its own; nothing else in the folder is
// counted or removed.
// Lines read "yyyy/MM/dd HH:mm:ss:SSS", two blanks, then the message; a line longer than a file
// may hold is cut. Each line is written to the file as it comes, so the file is complete whenever
// it is read. A new process goes on with the newest file while that file is younger than the
// rolling period and not full. Files are opened without following a symbolic link and only when
// they are regular files.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "Foundation/SafeFile.h"

class RollingFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    static constexpr const char* kLinePattern = "%Y/%m/%d %H:%M:%S:%e  %v";

    RollingFileSink(std::filesystem::path directory, double rollingFrequencySeconds, size_t maximumNumberOfLogFiles,
                    std::uint64_t maximumFileSize);

    const std::filesystem::path& logsDirectory() const { return directory_; }
    double rollingFrequency() const { return rollingSeconds_; }
    size_t maximumNumberOfLogFiles() const { return maxFiles_; }
    std::uint64_t maximumFileSize() const { return maxFileSize_; }
    // The log files (regular files only, never links), newest first.
    std::vector<std::filesystem::path> sortedLogFilePaths() const;
    // The file that takes the lines of `time` when nothing is open yet (tests).
    static std::string fileNameFor(std::chrono::system_clock::time_point time);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    using TimePoint = std::chrono::system_clock::time_point;

    bool periodHolds(TimePoint time) const;
    bool hasRoomFor(std::size_t bytes) const;
    void openFileFor(TimePoint time);
    bool continueNewestFile(TimePoint time);
    void startFile(TimePoint time);
    bool openFile(const std::filesystem::path& path, bool reportRefusal);
    bool directoryIsUsable();
    void deleteOldFiles();

    std::filesystem::path directory_;
    double rollingSeconds_;
    size_t maxFiles_;
    std::uint64_t maxFileSize_;
    SafeFile::Appender file_;
    // Bytes in the open file.
    std::uint64_t currentSize_ = 0;
    std::filesystem::path currentPath_;
    // When the current period began; unset until the first line.
    std::optional<TimePoint> currentStart_;
};
