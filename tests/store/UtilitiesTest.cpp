/*
 * Checks the store's helpers through their results alone: name and file-name sanitizing, UUIDs and
 * SHA-1 digests, query parsing of links, translation of foreign errors into one domain, and paths
 * and emptying of the app folders under a per-test data root.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "Foundation/NSPathUtilities.h"
#include "store/ErrorMatcher.h"
#include "store/FileHelpers.h"
#include "store/NSString+Helpers.h"
#include "store/NSURL+Parameters.h"
#include "support/DataRoot.h"

namespace fs = std::filesystem;

namespace {

// Backslash, slash and colon each become "-", while spaces and non-ASCII letters are kept as they
// are.
TEST(StringHelpers, SanitizesFileNames) {
    EXPECT_EQ(NSStringHelpers::stringBySanitizingFilename("a\\b/c:d"), "a-b-c-d");
    EXPECT_EQ(NSStringHelpers::stringBySanitizingFilename("Résumé 2014.pdf"), "Résumé 2014.pdf");
    EXPECT_EQ(NSStringHelpers::stringBySanitizingFilename(""), "");
}

// Names come from the keyboard, from files and from other apps: whatever arrives, what is stored
// is UTF-8 without control characters, at most 255 bytes, cut between characters.
TEST(StringHelpers, NamesAreHeldToPrintableUTF8OfBoundedLength) {
    struct Case {
        const char* name;
        std::string text;
        std::string expected;
    };
    std::string accents;
    while (accents.size() < 300) accents += "\u00e9";  // two bytes each: byte 255 would split one
    // The C0 text is built with an explicit length of 19 so the embedded NUL stays in it, and the
    // literal is split after \x07 so "c" is not read as a further hex digit. The overlong form
    // gives two replacement characters and the surrogate form three, one per byte.
    const Case cases[] = {
        {"as typed", "Receipts 2014 \u2014 caf\u00e9 \U0001F4C4", "Receipts 2014 \u2014 caf\u00e9 \U0001F4C4"},
        {"C0 controls and DEL", std::string("a\x1b[31mb\x07" "c\rd\ne\tf\x7fg\0h", 19), "a[31mbcdefgh"},
        {"C1 controls", "x\u0085y\u009bz\u0080", "xyz"},
        {"a stray byte", "caf\xe9 ok", "caf\uFFFD ok"},
        {"a cut-off sequence", "a\xe2\x82", "a\uFFFD"},
        {"overlong and surrogate forms", "\xc0\xaf\xed\xa0\x80!", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD!"},
        {"cut between characters", accents, accents.substr(0, 254)},
        {"ten thousand characters", std::string(10000, 'x'), std::string(255, 'x')},
        {"nothing printable", "\x01\x02", ""},
    };
    for (const auto& c : cases) {
        // Names the failing case in the output, since all cases share one EXPECT.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(NSStringHelpers::stringBySanitizingName(c.text), c.expected);
    }
    // The second argument lowers the byte limit from 255.
    EXPECT_EQ(NSStringHelpers::stringBySanitizingName("abcdef", 4), "abcd");
}

TEST(StringHelpers, IdentifiersAndDigests) {
    const std::string uuid = NSStringHelpers::UUIDString();
    ASSERT_EQ(uuid.size(), 36u);
    // 36 characters with dashes at 8, 13, 18 and 23, in upper case, and a second call gives a
    // different value.
    for (size_t i : {8, 13, 18, 23}) EXPECT_EQ(uuid[i], '-');
    for (char c : uuid) EXPECT_FALSE(std::islower(static_cast<unsigned char>(c))) << uuid;
    EXPECT_NE(uuid, NSStringHelpers::UUIDString());
    EXPECT_EQ(NSStringHelpers::sha1("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(NSStringHelpers::sha1(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
}

TEST(URLParameters, ParsesTheQueryAsTheLinksExpect) {
    using P = NSURLParameters::Parameters;
    struct Case {
        const char* url;
        P expected;
    };
    // Expected rules: a piece without "=" is dropped, a repeated key keeps its last value, the
    // value stops at a further "=", and empty pieces are skipped.
    const std::vector<Case> cases = {
        {"folivo://open?a=1&b=x%20y", P{{"a", "1"}, {"b", "x y"}}},
        {"http://h/p?a=1&flag&b=2", P{{"a", "1"}, {"b", "2"}}},
        {"http://h/p?a=1&a=2", P{{"a", "2"}}},
        {"http://h/p?a=1=2=3", P{{"a", "1"}}},
        {"http://h/p?&&a=1&?b=2&", P{{"a", "1"}, {"b", "2"}}},
        // Only "&" ends a parameter: a "?" inside stays in the value.
        {"folivo://open?next=why?&b=2", P{{"next", "why?"}, {"b", "2"}}},
        {"http://h/p?a=1??b=2", P{{"a", "1??b"}}},
        {"http://h/p", P{}},
    };
    for (const auto& c : cases) {
        const auto url = NSURL::URLWithString(c.url);
        // ASSERT rather than EXPECT: parameters() is called on the dereferenced URL, which would
        // not exist if parsing failed.
        ASSERT_TRUE(url) << c.url;
        EXPECT_EQ(NSURLParameters::parameters(*url), c.expected) << c.url;
    }
    // Links that the URL parser itself refuses can still reach the query parser as text.
    EXPECT_EQ(NSURLParameters::parseQuery("x://h/p?bad=%zz&cut=%e9&ok=%C3%A9&pct=%"),
              (P{{"bad", "%zz"}, {"cut", "%e9"}, {"ok", "é"}, {"pct", "%"}}));
    // A file URL yields no map at all (nullopt), unlike an http URL with no query, which yields an
    // empty one.
    EXPECT_EQ(NSURLParameters::parameters(NSURL::fileURLWithPath("/tmp/x?a=1")), std::nullopt);
    const auto url = NSURL::URLWithString("http://h/p?a=1");
    EXPECT_EQ(NSURLParameters::objectForKeyedSubscript(*url, "a"), "1");
    EXPECT_EQ(NSURLParameters::parameterForKey(*url, "b"), std::nullopt);
    // A parameter set here is read back by key on the next line.
    NSURLParameters::setParameters(*url, {{"b", "2"}});
    EXPECT_EQ(NSURLParameters::parameterForKey(*url, "b"), "2");
}

TEST(ErrorMatcherTest, TranslatesRegisteredCodesFromAnyDomain) {
    // Unregistered codes translate to the domain and default code given here (0).
    ErrorMatcher matcher("ExportErrorDomain", 0);
    matcher.setMessageCodeForErrorCode("Quota exceeded", 3, 400);
    matcher.setMessageCodeForErrorCode("Gone", 0, -3000);
    matcher.setMessageCodeForErrorCode(std::nullopt, 2, 500);

    // The registered message replaces the source error's description, and the domain becomes the
    // matcher's.
    const NSError quota = matcher.translate(NSError("Box", 400, {{"NSLocalizedDescription", Value("raw")}}));
    EXPECT_EQ(quota, NSError("ExportErrorDomain", 3, {{"NSLocalizedDescription", Value("Quota exceeded")}}));
    // Matching goes by source code alone, so 400 from another domain also maps to 3.
    EXPECT_EQ(matcher.translate(NSError("WebDAV", 400)).code(), 3);
    EXPECT_EQ(matcher.translate(NSError("Other", -3000)).localizedDescription(), "Gone");
    EXPECT_EQ(matcher.translate(NSError("Other", -3000)).code(), 0);

    const Value::Dictionary info{{"NSLocalizedDescription", Value("server said no")}, {"extra", Value(7)}};
    // 401 was never registered, and 500 was registered without a message; both are expected to
    // come out as the default code with the source's user info unchanged.
    for (long code : {401L, 500L}) {
        const NSError unknown = matcher.translate(NSError("Box", code, info));
        EXPECT_EQ(unknown, NSError("ExportErrorDomain", 0, info)) << code;
    }
    // With default code 4, an unregistered source code yields 4.
    EXPECT_EQ(ErrorMatcher("ExportErrorDomain", 4).translate(NSError("x", 1)).code(), 4);
    EXPECT_EQ(ErrorMatcher::keyForCode(-3000), "-3000");
}

class FileHelpersTest : public folivo::test::DataRootTest {};

TEST_F(FileHelpersTest, PathsLieInTheAppFolders) {
    EXPECT_EQ(FileHelpers::filepathForFileInDirectory("Archive.sqlite", NSDocumentDirectory),
              dataRoot() / "Documents" / "Archive.sqlite");
    EXPECT_EQ(FileHelpers::filepathForFileInTempDirectory("tmp.jpg"), dataRoot() / "tmp" / "tmp.jpg");
    const fs::path exports = FileHelpers::filepathForFileInExportsDirectory("a.pdf");
    EXPECT_EQ(exports, dataRoot() / "Library" / "Caches" / "Exports" / "a.pdf");
    // Asking for an export path is expected to create its folder.
    EXPECT_TRUE(fs::is_directory(exports.parent_path()));
}

TEST_F(FileHelpersTest, EmptyingTheTemporaryFolderNeverReachesOutside) {
    const fs::path tmp = NSTemporaryDirectory();
    const fs::path outside = dataRoot() / "Documents" / "keep";
    fs::create_directories(outside);
    std::ofstream(outside / "precious.jpg") << "x";
    std::ofstream(tmp / "tmp.jpg") << "x";
    fs::create_directories(tmp / "wifi-server-files" / "deeper");
    std::ofstream(tmp / "wifi-server-files" / "deeper" / "a.pdf") << "x";
    // Links inside tmp point at Documents; emptying must remove the links without following them,
    // so precious.jpg survives.
    fs::create_directory_symlink(outside, tmp / "link-to-documents");
    fs::create_symlink(outside / "precious.jpg", tmp / "link-to-file");

    FileHelpers::emptyTemporaryDirectory();

    EXPECT_TRUE(fs::is_empty(tmp));
    EXPECT_TRUE(fs::exists(outside / "precious.jpg"));

    // The empty path, the root and "/." must be refused; calling them here means a removal would
    // hit the whole filesystem.
    for (const fs::path& refused : {fs::path(), fs::path("/"), fs::path("/.")}) {
        FileHelpers::emptyDirectory(refused);
    }
    fs::create_directory_symlink(outside, dataRoot() / "tmp-link");
    // A link to a folder given as the folder to empty must leave its target's contents alone.
    FileHelpers::emptyDirectory(dataRoot() / "tmp-link");
    EXPECT_TRUE(fs::exists(outside / "precious.jpg"));
}

}  // namespace
