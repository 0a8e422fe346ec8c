// Reading a multistatus answer: hrefs as paths, nesting by parent href, display names, and answers
// that are refused before they can cost anything (DTDs, entities, size).

#include <gtest/gtest.h>

#include "plugins/webdav/WebDavMultistatus.h"

namespace {

// Unlike the engine tests' helper, this one omits displayname when it is empty and puts extra
// properties inside the prop.
std::string webDavResponse(const std::string& href, bool collection, const std::string& displayName = "",
                           const std::string& extra = "") {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" +
           (collection ? "<D:collection/>" : "") + "</D:resourcetype>" +
           (displayName.empty() ? "" : "<D:displayname>" + displayName + "</D:displayname>") + extra +
           "</D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

std::string multistatus(const std::string& responses) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>";
}

TEST(WebDavMultistatusTest, ItemsNestUnderTheirParentCollection) {
    // The first href is a full URL; only its path "/dav/" is kept.
    const std::string xml = multistatus(
        webDavResponse("http://127.0.0.1:8080/dav/", true, "dav") + webDavResponse("/dav/b/", true) +
        webDavResponse("/dav/My%20Scans/", true, "") + webDavResponse("/dav/b/inner/", true) +
        webDavResponse("/dav/scan.pdf", false) +
        // Another server's href is only a path here.
        webDavResponse("https://elsewhere.example/steal/", true));
    auto listing = WebDavMultistatus::parse(xml, "/dav/");
    ASSERT_TRUE(listing);
    const WebDavItem* top = listing->firstTopLevelItem();
    ASSERT_TRUE(top);
    EXPECT_EQ(top->href, "/dav/");
    EXPECT_TRUE(top->isCollection);
    EXPECT_EQ(top->displayName(), "dav");
    // Members are nested by direct parent href, in document order: b, My Scans and scan.pdf sit
    // under /dav/, while /dav/b/inner/ sits under /dav/b/, not under the top.
    ASSERT_EQ(top->members.size(), 3u);
    // members holds indices into items(), not the items themselves.
    const auto& items = listing->items();
    EXPECT_EQ(items[top->members[0]].href, "/dav/b/");
    EXPECT_EQ(items[top->members[1]].displayName(), "My Scans") << "an empty displayname falls back to the href, decoded";
    EXPECT_FALSE(items[top->members[2]].isCollection);
    ASSERT_EQ(items[top->members[0]].members.size(), 1u);
    EXPECT_EQ(items[items[top->members[0]].members[0]].href, "/dav/b/inner/");
    // "/steal/" has no parent in the answer, so it becomes a second top-level item beside "/dav/".
    ASSERT_EQ(listing->topLevel().size(), 2u);
    EXPECT_EQ(items[listing->topLevel()[1]].href, "/steal/");
}

// Properties in a propstat whose status is 404 are ignored: the name "ghost" is not taken, and the
// name falls back to the href's "a".
TEST(WebDavMultistatusTest, PropertiesTheServerCouldNotGiveAreNotTheItems) {
    const std::string xml = multistatus(
        "<D:response><D:href>/a/</D:href>"
        "<D:propstat><D:prop><D:resourcetype><D:collection/></D:resourcetype></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat>"
        "<D:propstat><D:prop><D:displayname>ghost</D:displayname></D:prop><D:status>HTTP/1.1 404 Not Found</D:status></D:propstat>"
        "</D:response>");
    auto listing = WebDavMultistatus::parse(xml, "/");
    ASSERT_TRUE(listing && listing->firstTopLevelItem());
    EXPECT_TRUE(listing->firstTopLevelItem()->isCollection);
    EXPECT_EQ(listing->firstTopLevelItem()->displayName(), "a");
}

TEST(WebDavMultistatusTest, AnswersThatCannotBeReadGiveNoItems) {
    struct Case {
        const char* name;
        std::string xml;
    };
    // Each entity level expands the previous one tenfold; the parser must refuse the DTD rather
    // than expand it.
    const std::string bomb =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/&lol3;/</D:href></D:response></D:multistatus>";
    const std::string external =
        "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY secret SYSTEM \"file:///etc/passwd\">]>"
        "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/&secret;/</D:href></D:response></D:multistatus>";
    // Every case must give no listing and a non-empty reason, whether the XML is malformed,
    // carries a DTD or entity, is in another namespace, is empty or is too large.
    const Case cases[] = {
        {"malformed", "<D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/a/</D:response>"},
        {"an entity bomb", bomb},
        {"an external entity", external},
        {"a DTD from the network", "<?xml version=\"1.0\"?><!DOCTYPE m SYSTEM \"http://127.0.0.1:9/m.dtd\"><D:multistatus xmlns:D=\"DAV:\"/>"},
        {"an undeclared entity", multistatus("<D:response><D:href>/&nothing;/</D:href></D:response>")},
        {"not WebDAV", "<html><body>Hello</body></html>"},
        {"another namespace", "<multistatus xmlns=\"urn:other\"><response><href>/a/</href></response></multistatus>"},
        {"empty", ""},
        {"too large", multistatus(std::string(WebDavMultistatus::kMaximumBytes, ' '))},
    };
    for (const auto& c : cases) {
        std::string reason;
        auto listing = WebDavMultistatus::parse(c.xml, "/", &reason);
        EXPECT_FALSE(listing) << c.name;
        EXPECT_FALSE(reason.empty()) << c.name;
    }
    // The predefined entities and character references are text like any other.
    auto listing = WebDavMultistatus::parse(multistatus(webDavResponse("/a%26b/", true, "A &amp; B &#x263A;")), "/");
    ASSERT_TRUE(listing && listing->firstTopLevelItem());
    EXPECT_EQ(listing->firstTopLevelItem()->displayName(), "A & B \xE2\x98\xBA");
}

TEST(WebDavMultistatusTest, AnAnswerWithoutResponsesHasNoListedItem) {
    auto listing = WebDavMultistatus::parse(multistatus(""), "/");
    ASSERT_TRUE(listing);
    // A readable answer with no responses is still a listing, only without items; the engine
    // tests' "no items" case shows that becoming a code 1 failure.
    EXPECT_EQ(listing->firstTopLevelItem(), nullptr);
}

}  // namespace
