#pragma once
// The logging facility: levels, several sinks, errors delivered before the call returns and
// everything else handed to a logging thread. Messages are fmt-style ("{}"): text that comes from
// users, documents or servers is always an argument, never the format itself.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <fmt/format.h>

// Most files that log never touch a sink: they do without spdlog's headers.
namespace spdlog::sinks {
class sink;
}

enum class LogLevel { Error, Warning, Info, Debug, Verbose };

class Logging {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    // Sinks receive messages in the order they were added.
    static void addSink(std::shared_ptr<spdlog::sinks::sink> sink);
    static void removeAllSinks();

    // Error messages are written by every sink before this returns; warnings and info messages are
    // queued, in order, for the logging thread. Debug and more verbose messages are dropped.
    static void log(LogLevel level, const char* file, const char* function, int line, std::string message);
    // Waits until every queued message has reached the sinks, then flushes them. Also run when the
    // process ends through exit or quick_exit.
    static void flush();

    // The time stamped on messages; tests replace it to roll the file log without waiting a day.
    static void setClock(Clock clock);
    static std::chrono::system_clock::time_point now();
};

// The console pattern: time, level, where, message.
inline constexpr std::string_view kLogConsolePattern = "%Y-%m-%d %H:%M:%S.%e %^%l%$ %s:%# %!: %v";

#define FV_LOG_AT(level, ...) ::Logging::log(level, __FILE__, __func__, __LINE__, ::fmt::format(__VA_ARGS__))
#define FVLogError(...) FV_LOG_AT(::LogLevel::Error, __VA_ARGS__)
#define FVLogWarn(...) FV_LOG_AT(::LogLevel::Warning, __VA_ARGS__)
#define FVLogInfo(...) FV_LOG_AT(::LogLevel::Info, __VA_ARGS__)
#define FVLogDebug(...) FV_LOG_AT(::LogLevel::Debug, __VA_ARGS__)
