// The FTP client's rules without a server: the URLs it makes, the reply texts it reports, and the
// names it refuses to send.

#include <gtest/gtest.h>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSURL.h"
#include "plugins/ftp/FTPClient.h"
#include "support/LocalHTTPServer.h"

namespace {

struct FTPClientEvents : FTPClientDelegate {
    std::vector<std::pair<bool, NSError>> failures;
    int ends = 0;
    void ftpClientDidListDirectory(FTPClient&, const std::vector<FTPListingEntry>&, const std::string&, const std::string&) override { ++ends; }
    void ftpClientDidUploadFile(FTPClient&) override { ++ends; }
    void ftpClientRequestFailed(FTPClient&, bool listing, const NSError& error) override {
        ++ends;
        failures.emplace_back(listing, error);
    }
};

TEST(FTPClientTest, DirectoriesBecomeFTPURLs) {
    struct Case {
        const char* address;
        const char* path;
        const char* url;
    };
    const Case cases[] = {
        {"ftp.example.org", "/", "ftp://ftp.example.org/"},
        {"ftp.example.org:2121", "Scans", "ftp://ftp.example.org:2121/Scans/"},
        {" ftp://h/ ", "/Scans/In/", "ftp://h/Scans/In/"},
        // Paths from a listing carry the address's own path; typed ones are below it.
        {"ftp://h/pub", "/pub/Scans", "ftp://h/pub/Scans/"},
        {"ftp://h/pub", "/Scans", "ftp://h/pub/Scans/"},
        {"ftp://h/pub", "/public", "ftp://h/pub/public/"},
        // Names are plain: "%" and blanks are characters, "#" and "?" too.
        {"ftp://h", "/100%/a b", "ftp://h/100%25/a%20b/"},
        {"ftp://h", "/#1?/\xC3\x84", "ftp://h/%231%3F/%C3%84/"},
    };
    for (const auto& c : cases) {
        FTPClient client(c.address, "anna", "secret");
        EXPECT_EQ(client.directoryURLString(c.path), c.url) << c.address << " + " << c.path;
        EXPECT_TRUE(NSURL::URLWithString(client.directoryURLString(c.path)));
    }
}

TEST(FTPClientTest, ReplyCodesCarryTheirMeaning) {
    EXPECT_EQ(FTPClient::errorForReplyCode(530).localizedDescription(), "User not logged in.");
    EXPECT_EQ(FTPClient::errorForReplyCode(530).code(), 530);
    EXPECT_EQ(FTPClient::errorForReplyCode(550).localizedDescription(),
              "Requested action not taken. File unavailable (e.g., file not found, no access).");
    EXPECT_EQ(FTPClient::errorForReplyCode(599).localizedDescription(), "Undefined error has occurred");
    const NSError refused = FTPClient::refusal("Invalid FTP filename");
    EXPECT_EQ(refused.code(), 502);
    EXPECT_EQ(refused.userInfo().at("reason").asString(), "Invalid FTP filename");
}

TEST(FTPClientTest, ControlCharactersAreRefusedBeforeAnythingIsSent) {
    // A server that would take the connection: nothing may reach it.
    folivo::test::LocalHTTPServer server([](const folivo::test::HTTPRequestSeen&) { return folivo::test::HTTPAnswer{}; });
    auto client = std::make_shared<FTPClient>("127.0.0.1:" + std::to_string(server.port()), "anna", "secret");
    auto events = std::make_shared<FTPClientEvents>();
    client->setDelegate(events);
    client->listDirectory("/Scans\r\nDELE important.pdf");
    client->uploadFile("/dev/null", "scan\nDELE x.pdf", "/");
    client->uploadFile("/dev/null", "scan.pdf", std::string("/a\0b", 4));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return events->ends == 3; }, 10));
    EXPECT_TRUE(events->failures[0].first);
    EXPECT_EQ(events->failures[0].second.userInfo().at("reason").asString(), "Invalid FTP location");
    EXPECT_EQ(events->failures[1].second.userInfo().at("reason").asString(), "Invalid FTP filename");
    EXPECT_EQ(events->failures[2].second.userInfo().at("reason").asString(), "Invalid FTP destination");
    for (const auto& [listing, error] : events->failures) EXPECT_EQ(error.code(), 502);
    EXPECT_TRUE(server.requests().empty());
}

}  // namespace
