// Addresses of the app's own schemes reach its delegate from a web page and from the console, as
// from another application; the console's answer never shows what the address carried.

#include "AppTestSupport.h"

#include <sstream>

#include "Console/Console.h"
#include "WebKit/UIWebView.h"
#include "store/Settings.h"
#include "support/LocalHTTPServer.h"

namespace {

using folivo::test::HTTPAnswer;
using folivo::test::HTTPRequestSeen;
using folivo::test::LocalHTTPServer;

// Records each address handed to handleOpenURL as its absolute string and accepts it, so a test
// can check exactly what reached the app and how often.
class TakingLink : public DropboxAccountLink {
public:
    bool handleOpenURL(const NSURL& url) override {
        handed.push_back(url.absoluteString());
        return true;
    }
    bool isLinked() const override { return true; }
    std::vector<std::string> handed;
};

class AppURLTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // The key is stored before launch; the registration test below expects the scheme db-KEY
        // to exist, and an empty or spaced key to register nothing.
        Settings::sharedSettings().setStringForKey(std::string("KEY"), "DropboxAppKey");
        launch();
        // Set after launch, so the recording link replaces whatever link launch installed.
        services->link = link;
    }
    std::string console(const std::string& line) {
        std::ostringstream out;
        Console::executeCommand(line, out);
        return out.str();
    }
    std::shared_ptr<TakingLink> link = std::make_shared<TakingLink>();
};

TEST_F(AppURLTest, ARedirectToTheAppsSchemeFromAWebPageReachesTheApp) {
    LocalHTTPServer site([](const HTTPRequestSeen& request) -> HTTPAnswer {
        // Only /go redirects, and its Location uses the app's scheme, so the web view must hand
        // that address to the app rather than request it; any other path gets a 404.
        if (request.target == "/go") return {302, "text/html", "", {{"Location", "db-KEY://1/connect?oauth_token=t1&uid=42"}}};
        return {404, "text/html", "<title>Not here</title>"};
    });
    auto webView = std::make_shared<UIWebView>(CGRectMake(0, 0, 320, 480));
    webView->loadRequest(NSURLRequest(*NSURL::URLWithString(site.baseURL() + "/go")));
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !link->handed.empty(); }, 20));
    EXPECT_EQ(link->handed, std::vector<std::string>{"db-KEY://1/connect?oauth_token=t1&uid=42"});
    // One request means only /go was fetched; a second would show the web view tried to load the
    // app's address over HTTP.
    EXPECT_EQ(site.requests().size(), 1u) << "the app's address is not fetched";
    // The page load must also come to an end after the redirect is handed over.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !webView->isLoading(); }, 20));
}

TEST_F(AppURLTest, OpenInTheConsoleHandsAnAddressOverAndAnswersWithoutItsValues) {
    // The answer blanks query values and the fragment, so oauth_token=t2&uid=42#secret is echoed
    // as oauth_token=&uid=#, while the link receives the full address.
    EXPECT_EQ(console("open db-KEY://1/connect?oauth_token=t2&uid=42#secret"),
              "open: db-KEY://1/connect?oauth_token=&uid=# handed over; the app answered YES\n");
    EXPECT_EQ(link->handed, std::vector<std::string>{"db-KEY://1/connect?oauth_token=t2&uid=42#secret"});

    // A scheme the app does not register never reaches it.
    EXPECT_EQ(console("open db-OTHER://1/connect?oauth_token=t3"), "open: db-OTHER://1/connect?oauth_token= handed over; the app answered NO\n");
    // User name and password are dropped along with the query values; the scheme is not the app's,
    // so the answer is NO.
    EXPECT_EQ(console("open https://user:pw@example.com/x?a=1"), "open: https://example.com/x?a= handed over; the app answered NO\n");
    // Neither refused address reached the link; only the first open is recorded.
    EXPECT_EQ(link->handed.size(), 1u);
}

TEST_F(AppURLTest, TheDropboxSchemeIsRegisteredOnlyWithItsKey) {
    EXPECT_TRUE(UIApplication::isURLSchemeRegistered("db-KEY"));
    EXPECT_TRUE(UIApplication::isURLSchemeRegistered("duridereva"));
    Settings::sharedSettings().setStringForKey(std::string(""), "DropboxAppKey");
    EXPECT_FALSE(UIApplication::isURLSchemeRegistered("db-"));
    Settings::sharedSettings().setStringForKey(std::string("a b"), "DropboxAppKey");
    EXPECT_FALSE(UIApplication::isURLSchemeRegistered("db-a b"));
}

}  // namespace
