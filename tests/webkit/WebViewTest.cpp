/*
 * Drives a UIWebView against a local HTTP server whose answers come from webTestSite, with a
 * recorder delegate that writes each callback down as a string. The fixture's load starts a
 * request and spins the main run loop until the recorder's last entry is a finish or a fail. For
 * that reason, tests clear the recorded calls before a later step and then wait again. Redirects,
 * refusals, failures, file pages and a load that replaces another are checked through that call
 * sequence and the parsed page. The last tests call URLTransfer and HTMLPage directly, with no web
 * view.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "WebKit/HTMLPage.h"
#include "Network/NSURLError.h"
#include "WebKit/UIWebView.h"
#include "Network/URLTransfer.h"
#include "support/LocalHTTPServer.h"
#include "support/TempDir.h"

namespace {

using folivo::test::HTTPAnswer;
using folivo::test::HTTPRequestSeen;
using folivo::test::LocalHTTPServer;

// Writes down what the web view tells it, in order; refuses the addresses it is told to.
class WebViewRecorder : public UIWebViewDelegate {
public:
    // Each entry is "should " plus the request path, or start, finish or fail; the path alone
    // keeps entries free of the server's changing port.
    std::vector<std::string> calls;
    std::vector<UIWebViewNavigationType> types;
    std::optional<NSError> lastError;
    std::string refused;

    bool webViewShouldStartLoadWithRequestNavigationType(UIWebView&, const NSURLRequest& request,
                                                         UIWebViewNavigationType type) override {
        calls.push_back("should " + request.URL().path());
        types.push_back(type);
        // An empty refused string allows every load; otherwise only a request whose full address
        // equals it is refused.
        return refused.empty() || request.URL().absoluteString() != refused;
    }
    void webViewDidStartLoad(UIWebView&) override { calls.push_back("start"); }
    void webViewDidFinishLoad(UIWebView&) override { calls.push_back("finish"); }
    void webViewDidFailLoadWithError(UIWebView&, const NSError& error) override {
        calls.push_back("fail");
        lastError = error;
    }
    // True only when the last entry is an ending, so after calls.clear() it stays false until the
    // next load ends.
    bool ended() const { return !calls.empty() && (calls.back() == "finish" || calls.back() == "fail"); }
};

// /start has a title padded with spaces and a newline, plus a script that would set another title
// and four kinds of link: relative, rooted, fragment and script. /hop redirects twice before
// reaching /start, /big is 5000 bytes, and any unknown path gets 404.
HTTPAnswer webTestSite(const HTTPRequestSeen& request) {
    if (request.target == "/start")
        return {200, "text/html; charset=utf-8",
                "<html><head><title>  Start\n page </title><script>document.title='no';</script></head><body>"
                "<h1>Welcome</h1><p>Read <a href='next'>Next</a> or <a href='/contact'>Contact us</a>.</p>"
                "<a href='#top'>Top</a><a href='javascript:void(0)'>Script</a></body></html>"};
    if (request.target == "/next") return {200, "text/html", "<title>Next page</title><a href='file:///etc/hostname'>Local</a>"};
    if (request.target == "/hop") return {302, "text/html", "", {{"Location", "/hop2"}}};
    if (request.target == "/hop2") return {303, "text/html", "", {{"Location", "/start"}}};
    if (request.target == "/big") return {200, "text/html", std::string(5000, 'x')};
    if (request.target == "/broken") return {500, "text/html", "<title>Oops</title>"};
    return {404, "text/html", "<title>Not here</title>"};
}

class WebViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        webView = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
        webView->setDelegate(recorder);
    }
    void TearDown() override {
        // Restores 8 MiB (8 * 1024 * 1024 bytes), since the failure tests lower this static limit
        // to 1000 and it would otherwise carry over to later tests.
        UIWebView::setMaximumPageBytes(8 * 1024 * 1024);
        // The view is released first so loads under way end before background work and pending
        // calls are drained.
        webView.reset();
        RunLoop::main().runUntilBackgroundWorkEnds();
        RunLoop::main().runUntilIdle();
    }

    void load(const std::string& address) {
        webView->loadRequest(NSURLRequest(*NSURL::URLWithString(address)));
        waitForEnd();
    }
    // ASSERT only returns from this helper; after the 20-second timeout the test body carries on.
    void waitForEnd() { ASSERT_TRUE(RunLoop::main().runUntil([this] { return recorder->ended(); }, 20)); }

    LocalHTTPServer server{webTestSite};
    std::shared_ptr<WebViewRecorder> recorder = std::make_shared<WebViewRecorder>();
    std::shared_ptr<UIWebView> webView;
};

TEST_F(WebViewTest, APageLoadsInThePlatformsOrderWithItsTitleAndResolvedLinks) {
    load(server.baseURL() + "/start");

    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"should /start", "start", "finish"}));
    // Expects the spaces and line break folded into one space, and not the value the page's script
    // would set.
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("document.title"), "Start page") << "the script did not run";
    // alert(1) is expected to give an empty string.
    EXPECT_EQ(webView->stringByEvaluatingJavaScriptFromString("alert(1)"), "");
    // Of the four anchors on /start, the fragment and javascript: ones are dropped, and the
    // relative "next" resolves against the page's address.
    ASSERT_EQ(webView->page().links.size(), 2u) << "fragment and script links lead nowhere";
    EXPECT_EQ(webView->page().links[0].url.absoluteString(), server.baseURL() + "/next");
    EXPECT_EQ(webView->page().links[1].url.absoluteString(), server.baseURL() + "/contact");
    EXPECT_FALSE(webView->isLoading());
}

TEST_F(WebViewTest, FollowingALinkAsksFirstAndGoingBackReturns) {
    load(server.baseURL() + "/start");
    recorder->calls.clear();

    ASSERT_TRUE(webView->followLink("Next"));
    waitForEnd();
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"should /next", "start", "finish"}));
    // The back navigation below is told apart from this click by its navigation type.
    EXPECT_EQ(recorder->types.back(), UIWebViewNavigationType::LinkClicked);
    EXPECT_EQ(webView->page().title, "Next page");
    ASSERT_TRUE(webView->canGoBack());

    recorder->calls.clear();
    webView->goBack();
    waitForEnd();
    EXPECT_EQ(recorder->types.back(), UIWebViewNavigationType::BackForward);
    EXPECT_EQ(webView->page().title, "Start page");
    EXPECT_TRUE(webView->canGoForward());
}

TEST_F(WebViewTest, ARefusedLoadFetchesNothingAndTellsNothingMore) {
    recorder->refused = server.baseURL() + "/start";
    webView->loadRequest(NSURLRequest(*NSURL::URLWithString(recorder->refused)));
    // A refused load reports no ending, so waitForEnd would time out; the test drains background
    // work and the loop instead.
    RunLoop::main().runUntilBackgroundWorkEnds();
    RunLoop::main().runUntilIdle();

    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"should /start"}));
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(webView->isLoading());
}

TEST_F(WebViewTest, EachRedirectHopIsAskedBeforeItIsFetched) {
    load(server.baseURL() + "/hop");
    // The whole chain gets one start: each hop adds a should entry, and the finish comes after the
    // last hop has been asked about.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"should /hop", "start", "should /hop2", "should /start", "finish"}));
    EXPECT_EQ(recorder->types.back(), UIWebViewNavigationType::Other);
    EXPECT_EQ(webView->page().title, "Start page");
    // request() reports the final address after both redirects, not the address that was loaded.
    EXPECT_EQ(webView->request()->URL().absoluteString(), server.baseURL() + "/start");
    std::vector<std::string> fetched;
    for (const auto& request : server.requests()) fetched.push_back(request.target);
    EXPECT_EQ(fetched, (std::vector<std::string>{"/hop", "/hop2", "/start"}));
}

TEST_F(WebViewTest, ARefusedRedirectHopIsNeverFetched) {
    recorder->refused = server.baseURL() + "/hop2";
    load(server.baseURL() + "/hop");
    // Refusing /hop2 in the delegate ends the load as cancelled, before the server ever sees
    // /hop2.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"should /hop", "start", "should /hop2", "fail"}));
    ASSERT_TRUE(recorder->lastError);
    EXPECT_EQ(recorder->lastError->code(), NSURLErrorCancelled);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].target, "/hop");
    EXPECT_FALSE(webView->isLoading());
}

// One failing load: name becomes the test's suffix, and code is the NSURLError code the failure
// must carry.
struct WebFailureCase {
    const char* name;
    std::string path;  // on the test server when it starts with "/", else a whole address
    long code;
};

class WebViewFailureTest : public WebViewTest, public ::testing::WithParamInterface<WebFailureCase> {};

TEST_P(WebViewFailureTest, AFailedLoadEndsInDidFailAndKeepsThePageOnShow) {
    load(server.baseURL() + "/start");
    recorder->calls.clear();
    // Set after /start has loaded, so only the failing load meets the 1000-byte limit, which
    // /big's 5000 bytes exceed.
    UIWebView::setMaximumPageBytes(1000);

    const auto& failure = GetParam();
    // Paths starting with a slash go to the test server; the others, the closed port and the
    // mailto address, are used whole.
    const std::string address = failure.path.starts_with("/") ? server.baseURL() + failure.path : failure.path;
    load(address);

    EXPECT_EQ(recorder->calls.back(), "fail");
    // A failure must not also report a finish, since calls were cleared after /start finished.
    EXPECT_EQ(std::count(recorder->calls.begin(), recorder->calls.end(), "finish"), 0);
    ASSERT_TRUE(recorder->lastError);
    EXPECT_EQ(recorder->lastError->domain(), NSURLErrorDomain);
    EXPECT_EQ(recorder->lastError->code(), failure.code);
    // The page on show stays the /start page after the failed load.
    EXPECT_EQ(webView->page().title, "Start page");
}

INSTANTIATE_TEST_SUITE_P(
    Failures, WebViewFailureTest,
    ::testing::Values(WebFailureCase{"NotFound", "/missing", NSURLErrorBadServerResponse},
                      WebFailureCase{"ServerError", "/broken", NSURLErrorBadServerResponse},
                      WebFailureCase{"TooLarge", "/big", NSURLErrorDataLengthExceedsMaximum},
                      WebFailureCase{"ConnectionRefused", "http://127.0.0.1:" + std::to_string(LocalHTTPServer::closedPort()) + "/",
                                     NSURLErrorCannotConnectToHost},
                      WebFailureCase{"UnsupportedScheme", "mailto:someone@localhost", NSURLErrorUnsupportedURL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebViewTest, AnHTTPErrorCarriesItsStatus) {
    load(server.baseURL() + "/missing");
    ASSERT_TRUE(recorder->lastError);
    // The HTTP status travels in userInfo under NSURLErrorHTTPStatusCodeKey; at() throws if the
    // key is missing.
    EXPECT_EQ(recorder->lastError->userInfo().at(std::string(NSURLErrorHTTPStatusCodeKey)).integerValue(), 404);
}

TEST_F(WebViewTest, APageFromTheNetworkCannotLeadToALocalFile) {
    load(server.baseURL() + "/next");
    ASSERT_EQ(webView->page().links.size(), 1u);
    // The link is found, so followLink reports true; loading its file address then fails as
    // unsupported because the page came from the network.
    ASSERT_TRUE(webView->followLink("Local"));
    waitForEnd();
    ASSERT_TRUE(recorder->lastError);
    EXPECT_EQ(recorder->lastError->code(), NSURLErrorUnsupportedURL);
    EXPECT_EQ(webView->page().title, "Next page");
}

TEST_F(WebViewTest, TheAppsOwnFilePagesLoad) {
    folivo::test::TempDir dir;
    const auto page = dir.path() / "page.html";
    std::ofstream(page) << "<title>On disk</title><p>Kept with the app.</p>";
    // A file URL built from a path, unlike the network page's file link above, is allowed to load.
    webView->loadRequest(NSURLRequest(NSURL::fileURLWithPath(page)));
    waitForEnd();
    EXPECT_EQ(recorder->calls.back(), "finish");
    EXPECT_EQ(webView->page().title, "On disk");
    // The title is not counted as a block; the one paragraph is.
    ASSERT_EQ(webView->page().blocks.size(), 1u);
    EXPECT_EQ(webView->page().blocks[0].text, "Kept with the app.");
}

TEST_F(WebViewTest, ANewLoadEndsTheOneUnderWayAsCancelled) {
    webView->loadRequest(NSURLRequest(*NSURL::URLWithString(server.baseURL() + "/start")));
    webView->loadRequest(NSURLRequest(*NSURL::URLWithString(server.baseURL() + "/next")));
    // Waits for the one finish rather than for ended(), since the cancelled first load writes a
    // fail before the second finishes.
    ASSERT_TRUE(RunLoop::main().runUntil([this] { return std::count(recorder->calls.begin(), recorder->calls.end(), "finish") == 1; }, 20));
    RunLoop::main().runUntilBackgroundWorkEnds();
    RunLoop::main().runUntilIdle();

    // Both loads are asked about before either starts; the first then starts and fails as the
    // second replaces it, and the second runs to its finish.
    EXPECT_EQ(recorder->calls, (std::vector<std::string>{"should /start", "should /next", "start", "fail", "start", "finish"}));
    EXPECT_EQ(webView->page().title, "Next page");
}

// A secure load stays secure: a redirect from https to http is refused (whatever the host), one to
// https is followed.
TEST(URLTransferTest, ARedirectNeverTurnsHTTPSIntoHTTP) {
    // Serves plain http and must never receive a request, as its request list checks below.
    LocalHTTPServer plain([](const HTTPRequestSeen&) { return HTTPAnswer{200, "text/html", "<title>In the clear</title>"}; });
    std::string secureBase;
    LocalHTTPServer secure(
        [&](const HTTPRequestSeen& request) -> HTTPAnswer {
            if (request.target == "/down") return {302, "text/plain", "", {{"Location", plain.baseURL() + "/page"}}};
            if (request.target == "/across") return {302, "text/plain", "", {{"Location", secureBase + "/page"}}};
            return {200, "text/html", "<title>Secure</title>"};
        },
        LocalHTTPServer::Security::TLS);
    // The handler reads secureBase by reference; it is filled here, once the server exists and
    // before any request is sent.
    secureBase = secure.baseURL();
    URLTransfer::Options options;
    // Lets the transfer accept the TLS test server's certificate.
    options.certificateAuthorityFile = secure.certificateFile();

    const auto down = URLTransfer::perform(NSURLRequest(*NSURL::URLWithString(secure.baseURL() + "/down")), options);
    ASSERT_TRUE(down.error);
    EXPECT_EQ(down.error->code(), NSURLErrorUnsupportedURL);
    EXPECT_EQ(down.error->localizedDescription(), "the page redirected to an address that is not allowed");
    EXPECT_TRUE(down.data.empty());
    EXPECT_TRUE(plain.requests().empty()) << "nothing went out in the clear";

    const auto across = URLTransfer::perform(NSURLRequest(*NSURL::URLWithString(secure.baseURL() + "/across")), options);
    ASSERT_FALSE(across.error) << across.error->localizedDescription();
    EXPECT_EQ(across.response.statusCode, 200);
    // The response URL is the address reached after the redirect.
    EXPECT_EQ(across.response.URL, secure.baseURL() + "/page");
}

TEST(URLTransferTest, LoopbackIsDecidedByTheAddressNotTheName) {
    // Accepted as loopback: dotted, shortened and numeric IPv4 spellings, IPv6 ::1, an IPv4-mapped
    // loopback, and localhost in any letter case.
    for (const char* host : {"127.0.0.1", "127.1", "127.0.0.255", "2130706433", "0x7f.1", "::1", "::ffff:127.0.0.2", "localhost", "LocalHost"})
        EXPECT_TRUE(URLTransfer::isLoopbackHost(host)) << host;
    // Rejected: names that only contain loopback text, a trailing dot or space, the empty host,
    // and IPv4 or IPv6 addresses outside loopback.
    for (const char* host : {"127.evil.example", "localhost.evil.example", "127.0.0.1.evil.example", "evil127.0.0.1", "128.0.0.1",
                             "::2", "::ffff:10.0.0.1", "", "localhost.", "127.0.0.1 ", "1.2.3.4"})
        EXPECT_FALSE(URLTransfer::isLoopbackHost(host)) << host;
}

TEST(HTMLPageTest, ReadsTheTitleInTheCharsetItWasGivenAndCapsWhatItKeeps) {
    const std::string latin = "<title>Caf\xe9</title>";
    // The byte \xe9 read as ISO-8859-1 comes out as the two UTF-8 bytes \xc3\xa9.
    EXPECT_EQ(HTMLPage::parse(NSData(latin.begin(), latin.end()), "http://h/", "ISO-8859-1").title, "Caf\xc3\xa9");
    // With an unknown charset only the ASCII prefix is checked, leaving open how the last byte
    // comes out.
    EXPECT_EQ(HTMLPage::parse(NSData(latin.begin(), latin.end()), "http://h/", "no-such-charset").title.substr(0, 3), "Caf");

    std::string many;
    for (int i = 0; i < 600; ++i) many += "<a href='/p" + std::to_string(i) + "'>p</a>";
    // 600 links are parsed, but only kMaximumItems of them are kept.
    EXPECT_EQ(HTMLPage::parse(NSData(many.begin(), many.end()), "http://h/").links.size(), HTMLPage::kMaximumItems);
    // Empty data parses to a page with an empty title rather than failing.
    EXPECT_TRUE(HTMLPage::parse({}, "http://h/").title.empty());
}

}  // namespace
