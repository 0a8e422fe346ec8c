// A large file streamed by the client keeps the process's memory flat: the body goes from the file
// to the socket piece by piece, never whole into memory.

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Network/URLClient.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// The process's peak resident size (kB), from /proc/self/status.
long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Starts the peak anew (Linux 4.0 and later), so that what came before does not hide the transfer's.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

TEST(StreamingMemoryTest, ALargeUploadIsStreamedWithFlatMemory) {
    folivo::test::TempDir dir;
    const int port = folivo::test::ServerProcess::freePort();
    folivo::test::ServerProcess server;
    std::string error;
    ASSERT_TRUE(server.start({FOLIVO_FAKESERVICES, "--service", "box", "--port", std::to_string(port), "--root", (dir.path() / "fake").string()},
                             port, (dir.path() / "fake.log").string(), &error))
        << error;
    // A file of holes: it costs no disk, and reads as zeros.
    constexpr std::uintmax_t kSize = 160u * 1024 * 1024;
    const fs::path file = dir.path() / "large.pdf";
    std::ofstream(file).close();
    fs::resize_file(file, kSize);

    NSURLRequest put(*NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/files/large.pdf"));
    put.setHTTPMethod("PUT");
    URLClientRequest request(put);
    request.bodyFile = file;
    URLClientConfiguration configuration;
    configuration.requestTimeout = 120;
    configuration.idleTimeout = 30;
    URLClient client(configuration);
    std::optional<URLClientResult> result;
    double lastProgress = 0;
    URLClientHandlers handlers;
    handlers.progress = [&](double fraction) { lastProgress = fraction; };
    handlers.completion = [&](const URLClientResult& r) { result = r; };

    resetPeak();
    const long before = peakResidentKilobytes();
    ASSERT_GT(before, 0);
    client.start(std::move(request), handlers);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 150));
    const long grown = peakResidentKilobytes() - before;

    ASSERT_FALSE(result->error) << result->error->description();
    EXPECT_EQ(result->response.statusCode, 200);
    EXPECT_EQ(lastProgress, 1.0);
    EXPECT_EQ(fs::file_size(dir.path() / "fake" / "bodies" / "1"), kSize);
    EXPECT_LT(grown, 32 * 1024) << "the peak grew by " << grown << " kB while " << kSize / 1024 << " kB were sent";
}

}  // namespace
