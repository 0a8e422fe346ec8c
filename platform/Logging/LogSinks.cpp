/*
 * Makes the two sinks the logging facility writes to: the system log, tagged with the process id,
 * and standard error in colour.
 */
#include "Logging/LogSinks.h"

#include <syslog.h>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/sinks/syslog_sink.h>

#include "Logging/Logging.h"

namespace LogSinks {

std::shared_ptr<spdlog::sinks::sink> systemLog() {
    auto sink = std::make_shared<spdlog::sinks::syslog_sink_mt>("folivo-scan", LOG_PID, LOG_USER, true);
    // No time or level in the line itself: each line gives the source file, line and function,
    // then the text.
    sink->set_pattern("%s:%# %!: %v");
    return sink;
}

std::shared_ptr<spdlog::sinks::sink> console() {
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
    sink->set_pattern(std::string(kLogConsolePattern));
    return sink;
}

}  // namespace LogSinks
