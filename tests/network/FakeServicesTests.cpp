// The client against the fake cloud service, run as its own process on 127.0.0.1.

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Network/NSURLError.h"
#include "Network/URLClient.h"
#include "support/ServerProcess.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

class FakeServicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The fake service runs as a separate process from the FOLIVO_FAKESERVICES binary,
        // answering as the Box service on a free port and keeping its files under fake in the
        // test's temporary folder.
        port_ = folivo::test::ServerProcess::freePort();
        std::string error;
        ASSERT_TRUE(server_.start({FOLIVO_FAKESERVICES, "--service", "Box", "--port", std::to_string(port_), "--root",
                                   (dir_.path() / "fake").string()},
                                  port_, (dir_.path() / "fake.log").string(), &error))
            << error;
    }

    // A caller's configuration keeps its own idle timeout unless it is 60, which is replaced by 1
    // so the stall case below ends in NSURLErrorTimedOut well before the 30 the run loop waits;
    // the request timeout is always set to 20.
    URLClientResult run(URLClientRequest request, URLClientConfiguration configuration = {}) {
        configuration.requestTimeout = 20;
        if (configuration.idleTimeout == 60) configuration.idleTimeout = 1;
        URLClient client(configuration);
        std::optional<URLClientResult> result;
        URLClientHandlers handlers;
        handlers.completion = [&](const URLClientResult& r) { result = r; };
        client.start(std::move(request), handlers);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 30));
        return result.value_or(URLClientResult{});
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    folivo::test::TempDir dir_;
    folivo::test::ServerProcess server_;
    int port_ = 0;
};

TEST_F(FakeServicesTest, StatusStallAndCutAreAnsweredAsAsked) {
    const struct {
        std::string path;
        long status;
        long error;
    } cases[] = {{"/_status/503/x", 503, 0}, {"/_stall/x", 0, NSURLErrorTimedOut}, {"/_cut/x", 200, NSURLErrorNetworkConnectionLost}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        URLClientResult result = run(URLClientRequest(NSURLRequest(*NSURL::URLWithString(base() + c.path))));
        if (c.error) {
            ASSERT_TRUE(result.error);
            EXPECT_EQ(result.error->code(), c.error);
        } else {
            EXPECT_FALSE(result.error);
            EXPECT_EQ(result.response.statusCode, c.status);
        }
    }
}

TEST_F(FakeServicesTest, AllowSendsTheSameStateBackToTheRedirectAddress) {
    // The state is percent-encoded as s%2B1%262, and the log must show it decoded to s+1&2, so the
    // client has to send %2B and %26 unchanged.
    const std::string allow = base() + "/oauth/allow?redirect_uri=folivo%3A%2F%2Foauth%2Fbox&state=s%2B1%262";
    URLClientResult result = run(URLClientRequest(NSURLRequest(*NSURL::URLWithString(allow))));
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.response.statusCode, 302);

    // The redirect is not followed: the request log holds the one request, recorded.
    std::ifstream log(dir_.path() / "fake" / "requests.jsonl");
    std::stringstream text;
    text << log.rdbuf();
    // Both the path and the decoded state are looked for as JSON fields in requests.jsonl, with
    // the whole log printed on a failure.
    EXPECT_NE(text.str().find("\"path\":\"/oauth/allow\""), std::string::npos) << text.str();
    EXPECT_NE(text.str().find("\"state\":\"s+1&2\""), std::string::npos) << text.str();
}

TEST_F(FakeServicesTest, AStreamedUploadArrivesByteExact) {
    const fs::path file = dir_.path() / "scan.pdf";
    // Three bytes past one mebibyte, so the body does not end on a round size, filled with a
    // pattern that repeats every 251 bytes.
    std::string content(1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 31 % 251);
    std::ofstream(file, std::ios::binary) << content;
    NSURLRequest put(*NSURL::URLWithString(base() + "/files/scan.pdf"));
    put.setHTTPMethod("PUT");
    URLClientRequest request(put);
    request.bodyFile = file;
    URLClientResult result = run(request);
    EXPECT_FALSE(result.error);
    // This fresh server has received exactly one upload, read back from bodies/1 and compared byte
    // for byte; its size is printed on a mismatch.
    std::ifstream body(dir_.path() / "fake" / "bodies" / "1", std::ios::binary);
    std::stringstream received;
    received << body.rdbuf();
    EXPECT_TRUE(received.str() == content) << received.str().size();
}

}  // namespace
