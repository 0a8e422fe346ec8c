#include "Logging/RollingFileSink.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <system_error>

#include <fmt/chrono.h>
#include <spdlog/pattern_formatter.h>

#include "Foundation/UTF8.h"
#include "Logging/Logging.h"

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "folivo-scan ";
constexpr std::string_view kSuffix = ".log";
// Where the start time stands in a name; 'd' is a digit.
constexpr std::string_view kStampShape = "dddd-dd-dd--dd-dd-dd-ddd";

// Only the names this sink gives are its own: anything else in the folder is neither listed,
// counted nor removed.
bool isLogFileName(const std::string& name) {
    if (name.size() != kPrefix.size() + kStampShape.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix))
        return false;
    for (size_t i = 0; i < kStampShape.size(); ++i) {
        const char c = name[kPrefix.size() + i];
        if (kStampShape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(c)) : c != kStampShape[i]) return false;
    }
    return true;
}

// The start time a file's name carries; none for a name this sink did not make.
std::optional<std::chrono::system_clock::time_point> startTimeOf(const fs::path& path) {
    const std::string name = path.filename().string();
    if (!isLogFileName(name)) return std::nullopt;
    std::tm local{};
    int ms = 0;
    char tail = 0;
    const std::string stamp = name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    if (std::sscanf(stamp.c_str(), "%4d-%2d-%2d--%2d-%2d-%2d-%3d%c", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &local.tm_sec, &ms, &tail) != 7)
        return std::nullopt;
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    local.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&local);
    if (seconds == -1) return std::nullopt;
    return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(ms);
}

// Says what stood in the way in plain words: a FIFO or a folder refuses with the system's own
// reason ("No such device or address", "Is a directory"), which would puzzle a reader.
std::string describe(const fs::path& path, const SafeFile::Refusal& refusal) {
    std::error_code ec;
    switch (fs::symlink_status(path, ec).type()) {
    case fs::file_type::symlink: return "is a symbolic link";
    case fs::file_type::regular:
    case fs::file_type::not_found:
    case fs::file_type::none: return refusal.reason;
    default: return "is not a regular file";
    }
}

bool isRegularFile(const fs::directory_entry& entry) {
    std::error_code ec;
    return entry.symlink_status(ec).type() == fs::file_type::regular;
}

}  // namespace

RollingFileSink::RollingFileSink(fs::path directory, double rollingFrequencySeconds, size_t maximumNumberOfLogFiles,
                                 std::uint64_t maximumFileSize)
    : directory_(std::move(directory)),
      rollingSeconds_(rollingFrequencySeconds),
      maxFiles_(maximumNumberOfLogFiles),
      maxFileSize_(std::max<std::uint64_t>(maximumFileSize, 1)) {
    set_formatter_(std::make_unique<spdlog::pattern_formatter>(kLinePattern));
}

// File names carry their start time in a form that sorts by name, so the oldest is found without
// trusting modification dates.
std::string RollingFileSink::fileNameFor(std::chrono::system_clock::time_point time) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000;
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&seconds, &local);
    return fmt::format("{}{:%Y-%m-%d--%H-%M-%S}-{:03d}{}", kPrefix, local, ms, kSuffix);
}

std::vector<fs::path> RollingFileSink::sortedLogFilePaths() const {
    std::vector<fs::path> files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(directory_, ec)) {
        if (isRegularFile(entry) && isLogFileName(entry.path().filename().string())) files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.filename() > b.filename(); });
    return files;
}

void RollingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    std::string_view line(formatted.data(), formatted.size());
    std::string cut;
    if (line.size() > maxFileSize_) {
        cut = UTF8::truncated(std::string(line), static_cast<size_t>(maxFileSize_ - 1)) + "\n";
        line = cut;
    }
    if (!periodHolds(msg.time) || (file_.isOpen() && !hasRoomFor(line.size()))) openFileFor(msg.time);
    if (!file_.isOpen()) return;
    file_.write(line);
    // Counted even when the write fails part way: the file may hold some of it.
    currentSize_ += line.size();
}

bool RollingFileSink::periodHolds(TimePoint time) const {
    const auto period =
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(rollingSeconds_));
    return currentStart_ && time >= *currentStart_ && time < *currentStart_ + period;
}

bool RollingFileSink::hasRoomFor(std::size_t bytes) const { return currentSize_ + bytes <= maxFileSize_; }

void RollingFileSink::openFileFor(TimePoint time) {
    const bool firstLine = !currentStart_;
    file_.close();
    currentSize_ = 0;
    // A refused folder or file is not tried again before the next period, so that one bad file
    // does not fill the console with the same complaint.
    currentStart_ = time;
    if (!directoryIsUsable()) return;
    if (!(firstLine && continueNewestFile(time))) startFile(time);
    deleteOldFiles();
}

// A relaunch on the same day goes on with the day's file, rather than using up one of the kept
// files per launch; a full one is left as it is.
bool RollingFileSink::continueNewestFile(TimePoint time) {
    const auto files = sortedLogFilePaths();
    if (files.empty()) return false;
    const auto start = startTimeOf(files.front());
    currentStart_ = start;
    if (start && periodHolds(time) && openFile(files.front(), false)) {
        if (currentSize_ < maxFileSize_) return true;
        file_.close();
        currentSize_ = 0;
    }
    currentStart_ = time;
    return false;
}

void RollingFileSink::startFile(TimePoint time) {
    // Files begun within one millisecond (a burst of lines past the size limit) would share a
    // name: the later one takes the next millisecond, so that the names keep the files' order.
    std::chrono::sys_time<std::chrono::milliseconds> name = std::chrono::floor<std::chrono::milliseconds>(time);
    const auto files = sortedLogFilePaths();
    if (!files.empty()) {
        const auto newest = startTimeOf(files.front());
        if (newest && *newest >= name && *newest - name < std::chrono::seconds(1))
            name = std::chrono::floor<std::chrono::milliseconds>(*newest) + std::chrono::milliseconds(1);
    }
    openFile(directory_ / fileNameFor(name), true);
}

bool RollingFileSink::openFile(const fs::path& path, bool reportRefusal) {
    SafeFile::Refusal refusal;
    file_ = SafeFile::Appender(path, &refusal);
    if (file_.isOpen()) {
        currentPath_ = path;
        currentSize_ = file_.size().value_or(0);
        return true;
    }
    if (reportRefusal)
        Logging::log(LogLevel::Warning, __FILE__, __func__, __LINE__,
                     fmt::format("The log file {} is refused: {}; lines go to the other logs only", path.string(),
                                 describe(path, refusal)));
    return false;
}

bool RollingFileSink::directoryIsUsable() {
    std::error_code ec;
    fs::create_directories(directory_, ec);
    const auto type = fs::symlink_status(directory_, ec).type();
    if (type == fs::file_type::directory) return true;
    Logging::log(LogLevel::Warning, __FILE__, __func__, __LINE__,
                 fmt::format("The log folder {} is refused: {}; lines go to the other logs only", directory_.string(),
                             type == fs::file_type::symlink ? "is a symbolic link" : "is not a folder"));
    return false;
}

// The open file and the newest others are kept while they fit both in the number of files and in
// the bytes of that many full files; everything older goes. So a big file left from before the
// size limit cannot hold the folder above its bound either.
void RollingFileSink::deleteOldFiles() {
    const std::uint64_t maxBytes =
        maxFiles_ > 0 && maxFileSize_ > UINT64_MAX / maxFiles_ ? UINT64_MAX : maxFileSize_ * maxFiles_;
    size_t count = file_.isOpen() ? 1 : 0;
    std::uint64_t bytes = file_.isOpen() ? currentSize_ : 0;
    bool keeping = true;
    for (const auto& path : sortedLogFilePaths()) {
        if (file_.isOpen() && path == currentPath_) continue;
        std::error_code ec;
        std::uint64_t size = fs::file_size(path, ec);
        if (ec) size = 0;  // gone meanwhile
        keeping = keeping && count < maxFiles_ && bytes + size <= maxBytes;
        if (keeping) {
            ++count;
            bytes += size;
            continue;
        }
        fs::remove(path, ec);
    }
}
