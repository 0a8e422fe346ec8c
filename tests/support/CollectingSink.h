#pragma once
// A log sink that keeps every message's text, for tests that check what was logged (header only:
// only binaries that link the logging library use it).

#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

namespace folivo::test {

class CollectingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    bool contains(const std::string& text) {
        for (const auto& line : lines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }
    // Whether a message holding the text was logged at that level.
    bool containsAtLevel(spdlog::level::level_enum level, const std::string& text) {
        std::lock_guard lock(mutex_);
        for (std::size_t i = 0; i < lines_.size(); ++i)
            if (levels_[i] == level && lines_[i].find(text) != std::string::npos) return true;
        return false;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        lines_.emplace_back(message.payload.data(), message.payload.size());
        levels_.push_back(message.level);
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
    std::vector<spdlog::level::level_enum> levels_;
};

}  // namespace folivo::test
