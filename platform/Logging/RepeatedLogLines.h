#pragma once
// Keeps a flood of like lines out of the log. A line of a kind is logged in full and opens a
// window; like lines within the window are only counted, and the count is logged as one line with
// the first line's text when the kind next comes after the window, or at `flush`. So a kind that
// keeps coming costs two lines a window, however often it comes.
//
// The caller names the kinds, and a kind's entry is kept for the object's life: kinds must come
// from a set the caller bounds (its own fixed texts, a library's formats), never from outside text.

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Logging/Logging.h"

class RepeatedLogLines {
public:
    explicit RepeatedLogLines(std::chrono::seconds window) : window_(window) {}

    // Logs `text()` at `level`, or counts it when a line of `kind` was logged within the window.
    // `text` is called only for a line that is logged. Time is the logging facility's clock.
    void log(const std::string& kind, LogLevel level, const char* file, const char* function, int line,
             const std::function<std::string()>& text);
    // Logs the counts not told yet.
    void flush();

private:
    using TimePoint = std::chrono::system_clock::time_point;
    struct Kind {
        TimePoint windowStart;
        TimePoint lastCounted;
        std::uint64_t count = 0;
        std::string text;
        LogLevel level = LogLevel::Warning;
        const char* file = "";
        const char* function = "";
        int line = 0;
    };
    struct Pending {
        LogLevel level;
        const char* file;
        const char* function;
        int line;
        std::string text;
    };

    static Pending summary(const Kind& kind);
    static void write(const std::vector<Pending>& lines);

    const std::chrono::seconds window_;
    std::mutex mutex_;
    std::unordered_map<std::string, Kind> kinds_;
};
