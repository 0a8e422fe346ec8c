// Reading LIST answers: the Unix and DOS forms servers send, names with blanks, links and noise.

#include <gtest/gtest.h>

#include "plugins/ftp/FTPListing.h"

namespace {

TEST(FTPListingTest, UnixAndDOSLinesGiveNamesAndTypes) {
    struct Case {
        const char* line;
        const char* name;
        int type;
    };
    const Case cases[] = {
        // pyftpdlib, vsftpd, a server without a group column, a year in place of the time.
        {"drwxrwxrwx   2 owner    group        4096 Dec 14 04:40 Scans", "Scans", FTPResourceTypeDirectory},
        {"-rw-r--r--    1 1000     1000       300000 Dec 14 04:40 scan 2026.pdf\r", "scan 2026.pdf", FTPResourceTypeRegularFile},
        {"drwxr-xr-x 3 anna 4096 Jan  2  2025 Old  Files", "Old  Files", FTPResourceTypeDirectory},
        {"lrwxrwxrwx 1 anna staff 9 Mar 10 10:00 latest -> Scans/2026", "latest", FTPResourceTypeSymbolicLink},
        {"drwxr-xr-x 2 anna staff 4096 Mar 10 10:00 100% done", "100% done", FTPResourceTypeDirectory},
        {"-rw-r--r-- 1 anna staff 12 Mar 10 10:00 \xC3\x84rger.pdf", "\xC3\x84rger.pdf", FTPResourceTypeRegularFile},
        {"12-14-26  04:40AM       <DIR>          Tax Papers", "Tax Papers", FTPResourceTypeDirectory},
        {"12-14-2026  16:40            300000 scan.pdf", "scan.pdf", FTPResourceTypeRegularFile},
    };
    for (const auto& c : cases) {
        auto entry = FTPListing::parseLine(c.line);
        ASSERT_TRUE(entry) << c.line;
        EXPECT_EQ(entry->name, c.name);
        EXPECT_EQ(entry->type, c.type);
    }
    for (const char* noise : {"total 12", "", "hello world", "drwx Dec 14 04:40", "12-14-26 <DIR> x"})
        EXPECT_FALSE(FTPListing::parseLine(noise)) << noise;
}

TEST(FTPListingTest, AListingGivesEntriesWithTheirPaths) {
    const std::string listing =
        "total 8\r\n"
        "drwxr-xr-x 2 anna staff 4096 Mar 10 10:00 .\r\n"
        "drwxr-xr-x 2 anna staff 4096 Mar 10 10:00 ..\r\n"
        "drwxr-xr-x 2 anna staff 4096 Mar 10 10:00 b\r\n"
        "drwxr-xr-x 2 anna staff 4096 Mar 10 10:00 A\r\n"
        "-rw-r--r-- 1 anna staff 12 Mar 10 10:00 scan.pdf\r\n";
    auto entries = FTPListing::parse(listing, "/pub/");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 3u);
    EXPECT_EQ((*entries)[0].path, "/pub/b");
    EXPECT_EQ((*entries)[1].name, "A");
    EXPECT_EQ((*entries)[2].path, "/pub/scan.pdf");
    EXPECT_EQ(FTPListing::parse("", "/")->size(), 0u);
    EXPECT_EQ(FTPListing::parse("total 0\r\n", "/")->size(), 0u);
    EXPECT_FALSE(FTPListing::parse("<html>not a listing</html>\n", "/"));
}

}  // namespace
