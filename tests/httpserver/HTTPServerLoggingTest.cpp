/*
 * Checks that the server folds repeated refusals of malformed requests into one log line followed
 * by a count. A sink collects log payloads, and a fake clock driven by the fixture's nowMs lets
 * the test jump time forward without waiting. The test then compares the exact sequence of server
 * lines.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "HTTPServer/HTTPServer.h"
#include "Logging/Logging.h"
#include "httpserver/HTTPClient.h"

namespace {

using namespace std::chrono;

// Keeps each payload unformatted so lines compare as exact strings; base_sink calls sink_it_ under
// mutex_, which fromServer also takes.
class HTTPLogLines : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> fromServer() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> found;
        for (const auto& line : lines_)
            if (line.starts_with("HTTP server: ")) found.push_back(line);
        return found;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override { lines_.emplace_back(msg.payload.data(), msg.payload.size()); }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

class HTTPServerLogging : public ::testing::Test {
protected:
    void SetUp() override {
        Logging::removeAllSinks();
        Logging::addSink(lines);
        // The log clock reads nowMs, so time moves only when the test adds to it.
        Logging::setClock([this] { return system_clock::time_point(milliseconds(nowMs.load())); });
    }
    void TearDown() override {
        Logging::removeAllSinks();
        Logging::setClock(nullptr);
    }

    std::shared_ptr<HTTPLogLines> lines = std::make_shared<HTTPLogLines>();
    // Milliseconds since the epoch reported by the fake clock; atomic so reads through the clock
    // and the test's additions do not tear.
    std::atomic<std::int64_t> nowMs{1'700'000'000'000};
};

// A peer that sends malformed request after malformed request gets a line and then a count in the
// log, never a line per request.
TEST_F(HTTPServerLogging, AFloodOfMalformedRequestsIsLoggedAsACount) {
    HTTPServer::Options options;
    options.listenAddress = "127.0.0.1";
    HTTPServer server(options);
    ASSERT_TRUE(server.start());
    const int port = server.port();
    const auto refuse = [&](int times) {
        // A request line with no HTTP version is malformed, so each exchange expects 400.
        for (int i = 0; i < times; ++i) EXPECT_EQ(folivo::test::rawExchange(port, "GET /\r\n\r\n").status, 400);
    };
    refuse(20);
    Logging::flush();
    auto logged = lines->fromServer();
    // Twenty refusals at one clock instant give one line; the other 19 are held as a count.
    ASSERT_EQ(logged.size(), 1u) << ::testing::PrintToString(logged);
    const std::string refusal = logged[0];
    EXPECT_NE(refusal.find("400"), std::string::npos) << refusal;

    // 61 s later the next refusal first reports the held 19 and is then logged anew; the two after
    // it, 2 s later, form the next count, told at stop.
    nowMs += duration_cast<milliseconds>(seconds(61)).count();
    refuse(1);
    nowMs += 2000;
    refuse(2);
    server.stop();  // tells the count not told yet
    Logging::flush();
    EXPECT_EQ(lines->fromServer(), (std::vector<std::string>{
                                       refusal,
                                       refusal + " (19 more like this within 1 s)",
                                       refusal,
                                       refusal + " (2 more like this within 2 s)",
                                   }));
}

}  // namespace
