#pragma once
// The system log and console sinks of the logging facility.

#include <memory>

#include <spdlog/sinks/sink.h>

namespace LogSinks {
std::shared_ptr<spdlog::sinks::sink> systemLog();
std::shared_ptr<spdlog::sinks::sink> console();
}  // namespace LogSinks
