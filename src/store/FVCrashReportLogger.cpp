#include "store/FVCrashReportLogger.h"

#include <spdlog/pattern_formatter.h>

#include "CrashReporting/CrashReporter.h"
#include "store/FVEnvironment.h"

// The copy of the log lines takes no more room than the log folder.
static_assert(CrashReporter::kMaximumLogSize == FVEnvironment::kMaximumNumberOfLogFiles * FVEnvironment::kMaximumLogFileSize);

std::shared_ptr<FVCrashReportLogger> FVCrashReportLogger::sharedInstance() {
    static auto instance = std::make_shared<FVCrashReportLogger>();
    return instance;
}

// Without a pattern of its own the sink passes the bare message on.
FVCrashReportLogger::FVCrashReportLogger() { set_formatter_(std::make_unique<spdlog::pattern_formatter>("%v", spdlog::pattern_time_type::local, "")); }

void FVCrashReportLogger::sink_it_(const spdlog::details::log_msg& msg) {
    if (msg.payload.size() == 0) return;
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    // The text is handed on as data, never read as a format.
    CrashReporter::sharedReporter().log(std::string_view(formatted.data(), formatted.size()));
}
