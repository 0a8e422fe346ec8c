#pragma once
// The shared environment of the process: version, JPEG quality, the two operation queues for heavy
// work, the system-version test, the rolling file logger and the shared geocoder.

#include <cstdint>
#include <memory>
#include <string>

#include "Dispatch/NSOperation.h"
#include "Logging/RollingFileSink.h"

class FVGeocoder;

class FVEnvironment {
public:
    static constexpr double kJpegQuality = 0.75;
    static constexpr double kLogRollingFrequency = 86400;
    static constexpr size_t kMaximumNumberOfLogFiles = 7;
    // A file that would grow past 512 KiB rolls to a new one before its day is over, so the log
    // folder holds at most 7 x 512 KiB = 3.5 MiB whatever is logged: a week of ordinary use fits
    // easily, and a flood cannot take the disk the user's saves need.
    static constexpr std::uint64_t kMaximumLogFileSize = 512 * 1024;

    static FVEnvironment& sharedFVEnvironment();

    std::string version() const;
    std::string versionString() const;
    // YES exactly once per version, and only for the version that is running.
    bool firstLaunchWithVersion(const std::string& version);
    double jpegQuality() const { return kJpegQuality; }
    bool isRetina() const;
    // Imports and the warp run here, one at a time, in the order added.
    std::shared_ptr<NSOperationQueue> operationQueue();
    std::shared_ptr<NSOperationQueue> fileOperationQueue();
    void setFileOperationQueue(std::shared_ptr<NSOperationQueue> queue);
    // YES when the system version is not lower than the given dotted version, part by part.
    bool isRequiredIOSVersion(const std::string& version) const;
    static int compareVersions(const std::string& a, const std::string& b);
    std::shared_ptr<RollingFileSink> fileLogger();
    void setFileLogger(std::shared_ptr<RollingFileSink> logger);
    std::shared_ptr<FVGeocoder> geocoder() const { return geocoder_; }
    void setGeocoder(std::shared_ptr<FVGeocoder> geocoder) { geocoder_ = std::move(geocoder); }

    // Waits for the queues' work, then drops the queues and logger so that the next use makes them
    // afresh, and makes a new geocoder as a new environment would (tests).
    static void resetForTesting();

private:
    FVEnvironment();

    std::shared_ptr<NSOperationQueue> operationQueue_;
    std::shared_ptr<NSOperationQueue> fileOperationQueue_;
    std::shared_ptr<RollingFileSink> fileLogger_;
    std::shared_ptr<FVGeocoder> geocoder_;
};
