// How typed addresses and folder paths become request URLs for the server connectors.

#include <gtest/gtest.h>

#include "Foundation/NSURL.h"
#include "plugins/server/ServerAddress.h"

namespace {

// trimmed() strips whitespace and slashes from both ends, so "//h//" becomes "h" and " / " becomes
// empty. origin() keeps the scheme, user, host and port. pathOf() drops the query and fragment and
// gives an empty string for a bare host.
TEST(ServerAddressTest, TrimmingKeepsTheAddressItself) {
    EXPECT_EQ(ServerAddress::trimmed(" \t https://h/dav/ \n"), "https://h/dav");
    EXPECT_EQ(ServerAddress::trimmed("//h//"), "h");
    EXPECT_EQ(ServerAddress::trimmed(" / "), "");
    EXPECT_EQ(ServerAddress::origin("https://anna@h:8443/dav/x?y"), "https://anna@h:8443");
    EXPECT_EQ(ServerAddress::pathOf("https://h:8443/dav/x?y#z"), "/dav/x");
    EXPECT_EQ(ServerAddress::pathOf("h"), "");
}

// requestURLString joins an address and a folder path; a path that already starts with the
// address's own path, matching whole segments, is not repeated.
TEST(ServerAddressTest, PathsBecomeRequestURLs) {
    using E = ServerAddress::Escaping;
    struct Case {
        const char* address;
        const char* path;
        E escaping;
        const char* expected;
    };
    const Case cases[] = {
        // A path below the address, and the same folder as the server names it: one URL.
        {"https://h/dav", "/", E::KeepValidEscapes, "https://h/dav/"},
        {"https://h/dav", "/Scans/", E::KeepValidEscapes, "https://h/dav/Scans/"},
        {"https://h/dav", "/dav/Scans/", E::KeepValidEscapes, "https://h/dav/Scans/"},
        {"https://h/dav", "/dav", E::KeepValidEscapes, "https://h/dav"},
        {"https://h/dav", "Scans", E::KeepValidEscapes, "https://h/dav/Scans"},
        // Whole segments only.
        {"https://h/dav", "/davx/", E::KeepValidEscapes, "https://h/dav/davx/"},
        {"https://h/remote.php/dav", "/remote.php/dav/A/", E::KeepValidEscapes, "https://h/remote.php/dav/A/"},
        {"https://h/my%20dav", "/my dav/A", E::KeepValidEscapes, "https://h/my%20dav/A"},
        {"https://h", "/dav/", E::KeepValidEscapes, "https://h/dav/"},
        // Escapes of the server stay; typed names are escaped; a lone "%" is a character.
        {"https://h", "/My%20Scans/", E::KeepValidEscapes, "https://h/My%20Scans/"},
        {"https://h", "/My Scans/", E::KeepValidEscapes, "https://h/My%20Scans/"},
        {"https://h", "/100%/", E::KeepValidEscapes, "https://h/100%25/"},
        {"https://h", "/a#b?c/", E::KeepValidEscapes, "https://h/a%23b%3Fc/"},
        {"https://h", "/Ärger/", E::KeepValidEscapes, "https://h/%C3%84rger/"},
        // FTP names are plain: "%20" is three characters of a name.
        {"ftp://h", "/100%20/", E::Plain, "ftp://h/100%2520/"},
        // No scheme is added.
        {"h/dav", "/dav/A", E::KeepValidEscapes, "h/dav/A"},
    };
    for (const auto& c : cases) {
        const std::string url = ServerAddress::requestURLString(c.address, c.path, c.escaping);
        EXPECT_EQ(url, c.expected) << c.address << " + " << c.path;
        // Only addresses with a scheme are expected to parse as an NSURL.
        if (std::string(c.address).find("://") != std::string::npos) {
            EXPECT_TRUE(NSURL::URLWithString(url)) << url;
        }
    }
}

TEST(ServerAddressTest, ReferencesAreReducedToPaths) {
    // A full or scheme-relative reference keeps only its path, so a reply cannot point a request
    // at another server.
    EXPECT_EQ(ServerAddress::pathOfReference("https://evil.example/steal/", "/dav/"), "/steal/");
    EXPECT_EQ(ServerAddress::pathOfReference("//evil.example/x", "/dav/"), "/x");
    // The query and fragment are dropped, and a relative reference is resolved against the base
    // folder.
    EXPECT_EQ(ServerAddress::pathOfReference("/dav/A/?q=1#f", "/dav/"), "/dav/A/");
    EXPECT_EQ(ServerAddress::pathOfReference("A/", "/dav/"), "/dav/A/");
    // lastSegment decodes escapes and ignores the trailing slash.
    EXPECT_EQ(ServerAddress::lastSegment("/dav/My%20Scans/"), "My Scans");
    // comparablePath decodes escapes and drops the trailing slash, so the root "/" compares as
    // empty.
    EXPECT_EQ(ServerAddress::comparablePath("/dav/My%20Scans/"), "/dav/My Scans");
    EXPECT_EQ(ServerAddress::comparablePath("/"), "");
    // CR, LF and DEL count as control characters; non-ASCII letters, "%" and "#" do not.
    EXPECT_TRUE(ServerAddress::holdsControlCharacter("a\r\nDELE x"));
    EXPECT_TRUE(ServerAddress::holdsControlCharacter(std::string("a\x7f", 2)));
    EXPECT_FALSE(ServerAddress::holdsControlCharacter("Ärger 100% #1.pdf"));
}

}  // namespace
