#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "Logging/Logging.h"
#include "Logging/RollingFileSink.h"
#include "support/TempDir.h"

namespace {

using namespace std::chrono;

class RecordingSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        lines_.emplace_back(msg.payload.data(), msg.payload.size());
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Logging::removeAllSinks();
        Logging::setClock([this] { return now_; });
    }
    void TearDown() override {
        Logging::removeAllSinks();
        Logging::setClock(nullptr);
    }

    system_clock::time_point now_ = system_clock::from_time_t(1'700'000'000) + milliseconds(42);
};

TEST_F(LoggingTest, ErrorIsWrittenBeforeTheCallReturnsAndInfoKeepsItsOrder) {
    auto sink = std::make_shared<RecordingSink>();
    Logging::addSink(sink);
    FVLogInfo("first {}", 1);
    FVLogWarn("second");
    FVLogError("third");
    EXPECT_EQ(sink->lines(), (std::vector<std::string>{"first 1", "second", "third"}));
    FVLogDebug("never");
    Logging::flush();
    EXPECT_EQ(sink->lines().size(), 3u);
}

TEST_F(LoggingTest, TextFromOutsideIsLoggedVerbatim) {
    auto sink = std::make_shared<RecordingSink>();
    Logging::addSink(sink);
    const std::string hostile = "name {} with %@ and %d and {0} and %s%n";
    FVLogError("Saved {}", hostile);
    ASSERT_EQ(sink->lines().size(), 1u);
    EXPECT_EQ(sink->lines()[0], "Saved " + hostile);
}

TEST_F(LoggingTest, FileLinesHaveTheTimeStampTwoBlanksAndTheMessage) {
    folivo::test::TempDir dir;
    auto sink = std::make_shared<RollingFileSink>(dir.path() / "Logs", 86400, 7);
    Logging::addSink(sink);
    FVLogError("hello {}", "world");
    const auto files = sink->sortedLogFilePaths();
    ASSERT_EQ(files.size(), 1u);
    const std::time_t t = system_clock::to_time_t(now_);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S", &local);
    EXPECT_EQ(readFile(files[0]), std::string(stamp) + ":042  hello world\n");
}

TEST_F(LoggingTest, FileLogRollsDailyAndKeepsSevenFiles) {
    folivo::test::TempDir dir;
    auto sink = std::make_shared<RollingFileSink>(dir.path() / "Logs", 86400, 7);
    Logging::addSink(sink);
    for (int day = 0; day < 10; ++day) {
        FVLogError("day {} morning", day);
        now_ += hours(12);
        FVLogError("day {} evening", day);
        now_ += hours(12);
    }
    const auto files = sink->sortedLogFilePaths();
    ASSERT_EQ(files.size(), 7u);
    EXPECT_EQ(readFile(files.front()).find("day 9 morning") != std::string::npos, true);
    EXPECT_NE(readFile(files.front()).find("day 9 evening"), std::string::npos);
    EXPECT_NE(readFile(files.back()).find("day 3 morning"), std::string::npos);
}

}  // namespace
