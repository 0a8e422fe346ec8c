// The client against pyftpdlib on 127.0.0.1: STOR and LIST with a login.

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

// Debian's modules belong to the system's interpreter, not to whichever python3 comes first.
const char* kPython = "/usr/bin/python3";

class FTPTest : public ::testing::Test {
protected:
    // Skips the test when the system interpreter cannot import pyftpdlib, then creates ftp/Scans
    // before the server starts so the STOR below has an existing folder to write into; the server
    // serves ftp as its root, with the one login anna/secret and -w for write access.
    void SetUp() override {
        if (std::system("/usr/bin/python3 -c 'import pyftpdlib' >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "python3-pyftpdlib is not installed (scripts/setup installs it)";
        fs::create_directories(dir_.path() / "ftp" / "Scans");
        port_ = folivo::test::ServerProcess::freePort();
        std::string error;
        ASSERT_TRUE(server_.start({kPython, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port_), "-d",
                                   (dir_.path() / "ftp").string(), "-u", "anna", "-P", "secret", "-w"},
                                  port_, (dir_.path() / "ftp.log").string(), &error))
            << error;
    }

    // Each call builds its own URLClient and spins the main run loop for at most 30 until the
    // completion handler fills result; on a timeout the expectation fails and an empty
    // URLClientResult comes back, so the caller's checks fail instead of hanging.
    URLClientResult run(URLClientRequest request) {
        URLClientConfiguration configuration;
        configuration.requestTimeout = 20;
        configuration.idleTimeout = 10;
        URLClient client(configuration);
        std::optional<URLClientResult> result;
        URLClientHandlers handlers;
        handlers.completion = [&](const URLClientResult& r) { result = r; };
        client.start(std::move(request), handlers);
        EXPECT_TRUE(RunLoop::main().runUntil([&] { return result.has_value(); }, 30));
        return result.value_or(URLClientResult{});
    }
    std::string url(const std::string& path) const { return "ftp://127.0.0.1:" + std::to_string(port_) + path; }

    folivo::test::TempDir dir_;
    folivo::test::ServerProcess server_;
    int port_ = 0;
};

TEST_F(FTPTest, StoreThenListWithTheLogin) {
    const fs::path file = dir_.path() / "scan.pdf";
    std::string content(300000, '\0');
    // The bytes repeat every 253, so a lost, doubled or reordered block in the transfer changes
    // the file and the comparison below fails.
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i % 253);
    std::ofstream(file, std::ios::binary) << content;

    NSURLRequest stor(*NSURL::URLWithString(url("/Scans/scan.pdf")));
    stor.setHTTPMethod("STOR");
    URLClientRequest upload(stor);
    upload.bodyFile = file;
    upload.credential = URLCredential{"anna", "secret"};
    URLClientResult stored = run(upload);
    ASSERT_FALSE(stored.error) << stored.error->description();
    // Reads the stored file from the server's folder rather than through FTP, so the check covers
    // what the server wrote to disk.
    std::ifstream arrived(dir_.path() / "ftp" / "Scans" / "scan.pdf", std::ios::binary);
    std::stringstream bytes;
    bytes << arrived.rdbuf();
    EXPECT_TRUE(bytes.str() == content);

    NSURLRequest list(*NSURL::URLWithString(url("/Scans/")));
    list.setHTTPMethod("LIST");
    URLClientRequest listing(list);
    listing.credential = URLCredential{"anna", "secret"};
    URLClientResult listed = run(listing);
    ASSERT_FALSE(listed.error);
    EXPECT_NE(std::string(listed.data.begin(), listed.data.end()).find("scan.pdf"), std::string::npos);

    // The same LIST with a wrong password must fail as NSURLErrorUserAuthenticationRequired, and
    // the error text must not carry the password.
    listing.credential = URLCredential{"anna", "wrong"};
    URLClientResult refused = run(listing);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->code(), NSURLErrorUserAuthenticationRequired);
    EXPECT_EQ(refused.error->description().find("wrong"), std::string::npos);
}

}  // namespace
