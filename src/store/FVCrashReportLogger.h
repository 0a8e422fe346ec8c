#pragma once
// The log sink that copies every log line into the crash-report client's log.

#include <memory>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

class FVCrashReportLogger : public spdlog::sinks::base_sink<std::mutex> {
public:
    static std::shared_ptr<FVCrashReportLogger> sharedInstance();
    FVCrashReportLogger();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}
};
