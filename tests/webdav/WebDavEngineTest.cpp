// The WebDAV connector against a scripted server on 127.0.0.1: the requests it makes, the folders
// it lists, and how every listing and upload ends.

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "Foundation/NSUserDefaults.h"
#include "Network/NSURLError.h"
#include "support/LocalHTTPServer.h"
#include "webdav/WebDavTestSupport.h"

namespace {

using folivo::test::HTTPAnswer;
using folivo::test::HTTPRequestSeen;
using folivo::test::LocalHTTPServer;

// Builds one response with a single 200 propstat; a collection adds collection to resourcetype,
// and the displayname element is always written, empty when no name is given.
std::string davResponse(const std::string& href, bool collection, const std::string& displayName = "") {
    return "<D:response><D:href>" + href + "</D:href><D:propstat><D:prop><D:resourcetype>" +
           (collection ? "<D:collection/>" : "") + "</D:resourcetype><D:displayname>" + displayName +
           "</D:displayname></D:prop><D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>";
}

// Wraps the responses in a DAV: multistatus under any status, so the same body can go with 207 or
// another code.
HTTPAnswer davAnswer(int status, const std::string& responses) {
    return HTTPAnswer{status, "application/xml; charset=utf-8",
                      "<?xml version=\"1.0\" encoding=\"utf-8\"?><D:multistatus xmlns:D=\"DAV:\">" + responses + "</D:multistatus>"};
}

class WebDavEngineTest : public folivo::test::WebDavTest {};

TEST_F(WebDavEngineTest, AListingAsksWithTheExactPropfindAndGivesTheSubfoldersSorted) {
    // Every request gets the same answer: the folder itself, three subfolders out of order, and
    // two files that the listing must leave out.
    LocalHTTPServer server([](const HTTPRequestSeen&) {
        return davAnswer(207, davResponse("/dav/", true, "dav") + davResponse("/dav/b/", true, "b") +
                                  davResponse("/dav/A/", true, "A") + davResponse("/dav/c%20d/", true, "") +
                                  davResponse("/dav/scan.pdf", false, "scan.pdf") + davResponse("/dav/note.txt", false));
    });
    // Spaces around the address are dropped, as the request target "/dav/" below shows.
    auto engine = signIn(" " + server.baseURL() + "/dav/ ");
    auto events = list(engine, nullptr);
    ASSERT_TRUE(events->failures.empty()) << events->failures[0].description();
    // Only collections other than the listed folder appear, sorted; "c d" comes from the
    // percent-decoded href, because its displayname is empty.
    EXPECT_EQ(events->titles(), (std::vector<std::string>{"A", "b", "c d"}));
    // The engine object keeps the href as the server sent it, still percent-encoded, so it can be
    // sent back unchanged.
    EXPECT_EQ(events->contents[0][2]->engineObject().asString(), "/dav/c%20d/");
    EXPECT_TRUE(events->contents[0][0]->isDirectory());
    // The listed folder itself becomes the directory entry, titled by its displayname.
    EXPECT_EQ(events->directories[0]->displayTitle(), "dav");
    EXPECT_EQ(events->directories[0]->engineObject().asString(), "/dav/");

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "PROPFIND");
    EXPECT_EQ(requests[0].target, "/dav/");
    EXPECT_EQ(requests[0].headers.at("content-type"), "text/xml");
    EXPECT_EQ(requests[0].headers.at("depth"), "1");
    // The body is compared byte for byte, including the newline after the XML declaration and the
    // order of the eight properties.
    EXPECT_EQ(requests[0].body,
              "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
              "<D:propfind xmlns:D=\"DAV:\"><D:prop><D:resourcetype/><D:creationdate/><D:getlastmodified/>"
              "<D:displayname/><D:getcontentlength/><D:getcontenttype/><D:lockdiscovery/><D:supportedlock/>"
              "</D:prop></D:propfind>");

    // A listed folder is asked for by its href, which already carries the address's path.
    events = list(engine, events->contents[0][2]);
    ASSERT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(server.requests()[1].target, "/dav/c%20d/");
}

TEST_F(WebDavEngineTest, AnHrefNamingAnotherServerIsOnlyAPathOnThisOne) {
    LocalHTTPServer server([](const HTTPRequestSeen&) {
        // The second href is a full URL on another host.
        return davAnswer(207, davResponse("/dav/", true, "dav") + davResponse("http://127.0.0.2:9/dav/steal/", true, "elsewhere"));
    });
    auto engine = signIn(server.baseURL() + "/dav");
    auto events = list(engine, nullptr);
    ASSERT_TRUE(events->failures.empty());
    ASSERT_EQ(events->titles(), (std::vector<std::string>{"elsewhere"}));
    // Only the path of that URL is kept, so listing it asks this server for "/dav/steal/".
    EXPECT_EQ(events->contents[0][0]->engineObject().asString(), "/dav/steal/");
    list(engine, events->contents[0][0]);
    ASSERT_EQ(server.requests().size(), 2u) << "the password's server is the only one asked";
    EXPECT_EQ(server.requests()[1].target, "/dav/steal/");
}

TEST_F(WebDavEngineTest, EveryListingEndsWithAnItemListOrAnError) {
    struct Case {
        const char* name;
        HTTPAnswer answer;
        std::string domain;
        long code;
    };
    // An HTTP error keeps its status as the code under "WebDAV client error". A readable answer
    // that names no folder first gives code 1. An answer that cannot be read, including any DTD or
    // a namespace other than DAV:, gives code 2.
    const Case cases[] = {
        {"404", HTTPAnswer{404, "text/html", "missing"}, "WebDAV client error", 404},
        {"a page, not a listing", HTTPAnswer{200, "text/html", "<html><body>Welcome</body></html>"}, "WebDAV", 1},
        {"no items", davAnswer(207, ""), "WebDAV", 1},
        {"a file where a folder was asked", davAnswer(207, davResponse("/scan.pdf", false) + davResponse("/a/", true)), "WebDAV", 1},
        {"malformed", HTTPAnswer{207, "application/xml", "<D:multistatus xmlns:D=\"DAV:\"><D:response>"}, "WebDAV", 2},
        {"a DTD", HTTPAnswer{207, "application/xml", "<!DOCTYPE m [<!ENTITY e \"x\">]><D:multistatus xmlns:D=\"DAV:\"/>"}, "WebDAV", 2},
        {"the wrong namespace",
         HTTPAnswer{207, "application/xml", "<D:multistatus xmlns:D=\"urn:other\">" + davResponse("/", true) + "</D:multistatus>"}, "WebDAV", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own server and engine, so no case sees requests or state left by
        // another.
        LocalHTTPServer server([&](const HTTPRequestSeen&) { return c.answer; });
        auto engine = signIn(server.baseURL());
        auto events = list(engine, nullptr);
        ASSERT_EQ(events->failures.size(), 1u);
        EXPECT_EQ(events->failures[0].domain(), c.domain);
        EXPECT_EQ(events->failures[0].code(), c.code);
        // The code 1 message names the address the user signed in with.
        if (c.code == 1) {
            EXPECT_EQ(events->failures[0].localizedDescription(),
                      "Unable to find a WebDAV folder at this address. Make sure the host " + server.baseURL() + " is correct");
        }
        if (c.code == 2) {
            EXPECT_EQ(events->failures[0].localizedDescription(), "The WebDAV server's answer could not be read.");
        }
    }
}

TEST_F(WebDavEngineTest, AWrongPasswordAndAnUnreachableServerEndTheListing) {
    LocalHTTPServer server([](const HTTPRequestSeen&) {
        // Every request is refused with a Basic challenge, whatever credentials it carries.
        return HTTPAnswer{401, "text/plain", "no", {{"WWW-Authenticate", "Basic realm=\"dav\""}}};
    });
    auto events = list(signIn(server.baseURL(), "anna", "wrong"), nullptr);
    ASSERT_EQ(events->failures.size(), 1u);
    EXPECT_EQ(events->failures[0].domain(), "WebDAV client error");
    EXPECT_EQ(events->failures[0].code(), 401);
    // The first request goes without credentials and the second with them; the second 401 ends the
    // listing with no further attempt.
    EXPECT_EQ(server.requests().size(), 2u) << "the password is sent once, in answer to the first challenge";

    // Nothing listens on closedPort, so the connection itself is refused.
    events = list(signIn("http://127.0.0.1:" + std::to_string(LocalHTTPServer::closedPort())), nullptr);
    ASSERT_EQ(events->failures.size(), 1u);
    EXPECT_EQ(events->failures[0].domain(), NSURLErrorDomain);
    EXPECT_EQ(events->failures[0].code(), NSURLErrorCannotConnectToHost);

    // No scheme is added to what the user typed: such an address reaches no server.
    events = list(signIn("127.0.0.1:" + std::to_string(server.port())), nullptr);
    ASSERT_EQ(events->failures.size(), 1u);
    EXPECT_EQ(events->failures[0].domain(), NSURLErrorDomain);
}

TEST_F(WebDavEngineTest, OfBasicAndDigestTheAnswerIsDigest) {
    LocalHTTPServer server([](const HTTPRequestSeen& request) {
        // A request with credentials gets the listing; any other gets the double challenge.
        if (request.headers.count("authorization")) return davAnswer(207, davResponse("/", true, "top"));
        // Two challenges in one answer, Basic first.
        return HTTPAnswer{401, "text/plain", "no",
                          {{"WWW-Authenticate", "Basic realm=\"dav\"\r\nWWW-Authenticate: Digest realm=\"dav\", nonce=\"abc\", qop=\"auth\""}}};
    });
    auto events = list(signIn(server.baseURL()), nullptr);
    ASSERT_TRUE(events->failures.empty());
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 2u);
    // rfind with position 0 is a prefix test: every request with credentials must use Digest.
    for (const auto& request : requests) {
        if (request.headers.count("authorization")) {
            EXPECT_EQ(request.headers.at("authorization").rfind("Digest ", 0), 0u) << "the password never goes as Basic";
        }
    }
    // The last request carried credentials, so the listing was answered after authenticating.
    EXPECT_TRUE(requests.back().headers.count("authorization"));
}

TEST_F(WebDavEngineTest, UploadsPutTheFileWithItsTypeAndEverySuccessStatusTakesIt) {
    const auto file = makeFile("scan.pdf", 70000);
    struct Case {
        const char* name;
        HTTPAnswer answer;
        bool taken;
    };
    // Every 2xx status counts as done, whatever body follows, even a 3 MiB page. 403 and 302 fail
    // with their own status, so the redirect is not followed.
    const Case cases[] = {
        {"201", HTTPAnswer{201, "text/plain", ""}, true},
        {"204", HTTPAnswer{204, "text/plain", ""}, true},
        {"200, a file replaced", HTTPAnswer{200, "text/plain", ""}, true},
        {"201 with a long page", HTTPAnswer{201, "text/html", std::string(3 * 1024 * 1024, 'x')}, true},
        {"201 with an endless page", HTTPAnswer{201, "text/html", "", {}, [](std::string& piece) {
                                                    // The generator fills each piece with 64 KiB and
                                                    // always returns true, so the server keeps sending
                                                    // body after the status.
                                                    piece.assign(64 * 1024, 'x');
                                                    return true;
                                                }},
         true},
        {"403", HTTPAnswer{403, "text/plain", ""}, false},
        {"302", HTTPAnswer{302, "text/plain", "", {{"Location", "/elsewhere"}}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHTTPServer server([&](const HTTPRequestSeen&) { return c.answer; });
        auto engine = signIn(server.baseURL() + "/dav");
        // The title holds spaces, '#', '?', a non-ASCII letter and '%'. In the target each is
        // percent-encoded: space as %20, '#' as %23, '?' as %3F, Ä as its UTF-8 bytes %C3%84, and
        // '%' as %25. ".pdf" is appended after the encoded title.
        auto ends = upload(engine, file, "Tax 2026 #3? Ärger 100%", "/dav/Scans/");
        const auto requests = server.requests();
        // Exactly one request per case: no retry after a failure and no request to the redirect's
        // Location.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "PUT");
        EXPECT_EQ(requests[0].target, "/dav/Scans/Tax%202026%20%233%3F%20%C3%84rger%20100%25.pdf");
        EXPECT_EQ(requests[0].headers.at("content-type"), "application/pdf");
        EXPECT_TRUE(requests[0].body == contentOf(file));
        EXPECT_EQ(ends->progress, 0) << "a WebDAV export shows no progress";
        if (c.taken) {
            EXPECT_EQ(ends->done, 1) << (ends->failures.empty() ? "" : ends->failures[0].description());
        } else {
            ASSERT_EQ(ends->failures.size(), 1u);
            EXPECT_EQ(ends->failures[0].domain(), "WebDAV client error");
            EXPECT_EQ(ends->failures[0].code(), c.answer.status);
        }
    }
}

TEST_F(WebDavEngineTest, AMultiStatusAnswerToAnUploadTakesItOnlyWhenEveryStatusItCarriesIsASuccess) {
    const auto file = makeFile("scan.pdf", 5000);
    // statusOnly puts the status straight under response; propstat puts it inside a propstat and
    // prefixes "HTTP/1.1 ".
    const auto statusOnly = [](const std::string& status) {
        return "<D:response><D:href>/dav/scan.pdf</D:href><D:status>" + status + "</D:status></D:response>";
    };
    const auto propstat = [](const std::string& status) {
        return "<D:response><D:href>/dav/scan.pdf</D:href><D:propstat><D:prop><D:getetag/></D:prop><D:status>HTTP/1.1 " +
               status + "</D:status></D:propstat></D:response>";
    };
    struct Case {
        const char* name;
        HTTPAnswer answer;
        std::string domain;  // of the failure; empty: the file was taken
        long code;
    };
    // One byte beyond the cap in the XML comment alone, so the whole answer with its wrapper is
    // over the limit.
    const std::string tooLarge(WebDavMultistatus::kMaximumBytes + 1, ' ');
    // A 207 takes the file only when it carries at least one status and every status is 2xx.
    // Otherwise the first failing status becomes the code, as with 423 after 204 and 424 after
    // 200. Any response or propstat without a status, a status line without a number, or an
    // unreadable or oversized body gives code 2.
    const Case cases[] = {
        {"507 inside", davAnswer(207, statusOnly("HTTP/1.1 507 Insufficient Storage")), "WebDAV client error", 507},
        {"a plain 507", HTTPAnswer{507, "text/plain", ""}, "WebDAV client error", 507},
        {"201 inside", davAnswer(207, statusOnly("HTTP/1.1 201 Created")), "", 0},
        {"a success, then a locked resource", davAnswer(207, statusOnly("HTTP/1.1 204 No Content") + statusOnly("HTTP/1.1 423 Locked")),
         "WebDAV client error", 423},
        {"a failing propstat", davAnswer(207, propstat("200 OK") + propstat("424 Failed Dependency")), "WebDAV client error", 424},
        {"no status at all", davAnswer(207, ""), "WebDAV", 2},
        {"a propstat without a status",
         davAnswer(207, "<D:response><D:href>/dav/scan.pdf</D:href><D:propstat><D:prop><D:getetag/></D:prop></D:propstat></D:response>"),
         "WebDAV", 2},
        {"a response without a status beside one with", davAnswer(207, statusOnly("HTTP/1.1 201 Created") +
                                                                          "<D:response><D:href>/dav/scan.pdf</D:href></D:response>"),
         "WebDAV", 2},
        {"a status that is no status line", davAnswer(207, statusOnly("HTTP/1.1 full") + statusOnly("HTTP/1.1 201 Created")), "WebDAV", 2},
        {"malformed", HTTPAnswer{207, "application/xml", "<D:multistatus xmlns:D=\"DAV:\"><D:response>"}, "WebDAV", 2},
        {"empty", HTTPAnswer{207, "application/xml", ""}, "WebDAV", 2},
        {"a DTD", HTTPAnswer{207, "application/xml", "<!DOCTYPE m [<!ENTITY e \"x\">]><D:multistatus xmlns:D=\"DAV:\"/>"}, "WebDAV", 2},
        {"the wrong namespace",
         HTTPAnswer{207, "application/xml", "<D:multistatus xmlns:D=\"urn:other\">" + statusOnly("HTTP/1.1 507 Insufficient Storage") +
                                                "</D:multistatus>"},
         "WebDAV", 2},
        {"beyond the size cap",
         davAnswer(207, statusOnly("HTTP/1.1 201 Created") + "<!--" + tooLarge + "-->"), "WebDAV", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHTTPServer server([&](const HTTPRequestSeen&) { return c.answer; });
        auto ends = upload(signIn(server.baseURL() + "/dav"), file, "scan", "/dav/");
        ASSERT_EQ(server.requests().size(), 1u);
        if (c.domain.empty()) {
            EXPECT_EQ(ends->done, 1) << (ends->failures.empty() ? "" : ends->failures[0].description());
            // A taken file has no failure to check.
            continue;
        }
        ASSERT_EQ(ends->failures.size(), 1u);
        EXPECT_EQ(ends->failures[0].domain(), c.domain);
        EXPECT_EQ(ends->failures[0].code(), c.code);
        if (c.domain == "WebDAV") {
            EXPECT_EQ(ends->failures[0].localizedDescription(), "The WebDAV server's answer could not be read.");
        }
    }
}

TEST_F(WebDavEngineTest, TheRootFolderIsTheStoredRootPathWithALeadingSlash) {
    // The stored root "Scans/In" has no leading slash; the root folder gets one, and an empty root
    // becomes "/".
    auto engine = signIn("https://h/dav", "anna", "secret", "Scans/In");
    EXPECT_EQ(engine->rootDirectory()->displayTitle(), "Root");
    EXPECT_EQ(engine->rootDirectory()->engineObject().asString(), "/Scans/In");
    engine = signIn("https://h/dav", "anna", "secret", "");
    EXPECT_EQ(engine->rootDirectory()->engineObject().asString(), "/");
}

TEST_F(WebDavEngineTest, ASilentServerEndsTheListingAndTheUploadWithATimeOut) {
    // With a short idle timeout, the server below stays silent for longer than the engine waits.
    NSUserDefaults::standardUserDefaults()->setDoubleForKey(1, "NetworkIdleTimeout");
    std::atomic<bool> release{false};
    LocalHTTPServer server([&](const HTTPRequestSeen&) {
        // The handler holds each request up to 300 × 100 ms, that is 30 s, checking release
        // between sleeps.
        for (int i = 0; i < 300 && !release; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return HTTPAnswer{207, "text/plain", ""};
    });
    auto engine = signIn(server.baseURL());
    auto events = list(engine, nullptr, 20);
    ASSERT_EQ(events->failures.size(), 1u);
    EXPECT_EQ(events->failures[0].code(), NSURLErrorTimedOut);
    // Releasing lets the listing's held handler return. The 200 ms sleep covers its 100 ms check
    // interval before release is reset for the upload.
    release = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    release = false;
    auto ends = upload(engine, makeFile("scan.pdf", 1000), "scan", "/", 20);
    ASSERT_EQ(ends->failures.size(), 1u);
    EXPECT_EQ(ends->failures[0].code(), NSURLErrorTimedOut);
    // Releasing again lets the upload's handler return at once instead of holding the server for
    // up to 30 s.
    release = true;
}

}  // namespace
