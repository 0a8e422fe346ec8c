#include <gtest/gtest.h>

#include "Foundation/NSString+PercentEncoding.h"
#include "Foundation/NSURL.h"

namespace {

using NSStringPercentEncoding::stringByAddingPercentEncodingWithAllowedCharacters;
using NSStringPercentEncoding::stringByRemovingPercentEncoding;

TEST(URLParsing, PartsOfWellFormedURLs) {
    struct Case {
        const char* text;
        const char* scheme;
        const char* host;
        std::optional<int> port;
        const char* path;
        std::optional<std::string> query;
        std::optional<std::string> fragment;
    };
    const Case cases[] = {
        {"https://example.com", "https", "example.com", {}, "", {}, {}},
        {"https://example.com/", "https", "example.com", {}, "/", {}, {}},
        {"http://example.com:8080/a/b/?x=1&y=%20#top", "http", "example.com", 8080, "/a/b", "x=1&y=%20", "top"},
        {"folivo://import?url=file%3A%2F%2F", "folivo", "import", {}, "", "url=file%3A%2F%2F", {}},
        {"http://user:pa%40ss@[::1]:80/caf%C3%A9", "http", "::1", 80, "/caf\u00e9", {}, {}},
        {"file:///tmp/a%20b.pdf", "file", "", {}, "/tmp/a b.pdf", {}, {}},
        {"mailto:someone@example.com", "mailto", "", {}, "someone@example.com", {}, {}},
        {"docs/a.pdf?x", "", "", {}, "docs/a.pdf", "x", {}},
        {"http://h/p?", "http", "h", {}, "/p", "", {}},
        {"http://h/caf%e9", "http", "h", {}, "/caf%e9", {}, {}},  // not UTF-8 once decoded: kept as written
    };
    for (const Case& c : cases) {
        auto url = NSURL::URLWithString(c.text);
        ASSERT_TRUE(url) << c.text;
        EXPECT_EQ(url->absoluteString(), c.text);
        EXPECT_EQ(url->scheme(), c.scheme) << c.text;
        EXPECT_EQ(url->host(), c.host) << c.text;
        EXPECT_EQ(url->port(), c.port) << c.text;
        EXPECT_EQ(url->path(), c.path) << c.text;
        EXPECT_EQ(url->query(), c.query) << c.text;
        EXPECT_EQ(url->fragment(), c.fragment) << c.text;
    }
    auto withUser = NSURL::URLWithString("ftp://user:pa%40ss@host/");
    EXPECT_EQ(withUser->user(), "user");
    EXPECT_EQ(withUser->password(), "pa@ss");
}

TEST(URLParsing, MalformedTextGivesNoURL) {
    for (const char* text : {"", "http://exa mple.com", "http://example.com/a b", "http://h/%", "http://h/%zz",
                             "http://h/%4", "http://h:99999/", "http://h:8a/", "1http://h", "http://h/\xC3\xA9",
                             "http://[::1/", "http://h/<script>", "http://h/#a#b", "http://a:b:c/"})
        EXPECT_FALSE(NSURL::URLWithString(text)) << text;
}

TEST(URLParsing, FileURLs) {
    NSURL url = NSURL::fileURLWithPath("/tmp/My Scans/caf\u00e9 #1.pdf");
    EXPECT_TRUE(url.isFileURL());
    EXPECT_EQ(url.absoluteString(), "file:///tmp/My%20Scans/caf%C3%A9%20%231.pdf");
    EXPECT_EQ(url.path(), "/tmp/My Scans/caf\u00e9 #1.pdf");
    EXPECT_EQ(url.lastPathComponent(), "caf\u00e9 #1.pdf");
    EXPECT_EQ(url.pathExtension(), "pdf");
    EXPECT_EQ(NSURL::URLWithString(url.absoluteString())->path(), url.path());
    EXPECT_TRUE(NSURL::URLWithString("FILE:///x")->isFileURL());
    EXPECT_FALSE(NSURL::URLWithString("https://h/x")->isFileURL());
}

TEST(URLParsing, AppendingAPathComponentKeepsTheQuery) {
    auto base = NSURL::URLWithString("https://h/api?v=2");
    EXPECT_EQ(base->URLByAppendingPathComponent("my file").absoluteString(), "https://h/api/my%20file?v=2");
}

TEST(URLParsing, AssociatedObjectsFollowCopiesOfTheSameURL) {
    auto url = NSURL::URLWithString("https://h/?a=1");
    NSURL copy = *url;
    copy.setAssociatedObject("parameters", std::string("parsed"));
    EXPECT_EQ(std::any_cast<std::string>(url->associatedObject("parameters")), "parsed");
    EXPECT_FALSE(NSURL::URLWithString("https://h/?a=1")->associatedObject("parameters").has_value());
}

TEST(PercentDecoding, DecodesUTF8AndRefusesMalformedEscapes) {
    struct Case {
        const char* text;
        std::optional<std::string> decoded;
    };
    const Case cases[] = {
        {"x%20y", "x y"},
        {"caf%C3%A9", "caf\u00e9"},
        {"caf%c3%a9", "caf\u00e9"},
        {"a+b", "a+b"},
        {"100%25", "100%"},
        {"", ""},
        {"%", std::nullopt},
        {"abc%", std::nullopt},
        {"%4", std::nullopt},
        {"%zz", std::nullopt},
        {"%g0", std::nullopt},
        {"%e9", std::nullopt},      // Latin-1, not UTF-8
        {"%C3", std::nullopt},      // a sequence cut short
        {"%C0%80", std::nullopt},   // overlong
        {"%ED%A0%80", std::nullopt} // surrogate
    };
    for (const Case& c : cases) EXPECT_EQ(stringByRemovingPercentEncoding(c.text), c.decoded) << c.text;
}

TEST(PercentEncoding, EncodesByPartAndRoundTrips) {
    EXPECT_EQ(stringByAddingPercentEncodingWithAllowedCharacters("a b&c=d/\u00e9", NSURLCharacterSet::URLUnreserved),
              "a%20b%26c%3Dd%2F%C3%A9");
    EXPECT_EQ(stringByAddingPercentEncodingWithAllowedCharacters("a b&c=d/?", NSURLCharacterSet::URLQueryAllowed),
              "a%20b&c=d/?");
    EXPECT_EQ(stringByAddingPercentEncodingWithAllowedCharacters("/a b/c?#", NSURLCharacterSet::URLPathAllowed),
              "/a%20b/c%3F%23");
    const std::string anything = "any \u00e9 % & = + / ? # \x7f text";
    EXPECT_EQ(stringByRemovingPercentEncoding(
                  stringByAddingPercentEncodingWithAllowedCharacters(anything, NSURLCharacterSet::URLUnreserved)),
              anything);
}

}  // namespace
