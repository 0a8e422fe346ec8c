/*
 * Checks the web screen's loading overlay and its failure notice, on its own and inside the help
 * screen. The first fixture's server holds every answer until the test sets the release promise,
 * so the overlay can be inspected mid-load. TearDown sets the promise too, so any held request is
 * let go before the server stops. A second, parameterised fixture runs in real time with a log
 * sink and a server whose paths each fail in a different way, and checks both the reason shown on
 * screen and the warning logged for it.
 */
#include "HelpTestSupport.h"

#include <chrono>
#include <future>
#include <thread>

#include "HUD/ProgressHUD.h"
#include "UIKit/UIButton.h"
#include "Logging/Logging.h"
#include "help/HelpSettings.h"
#include "help/HelpViewController.h"
#include "help/WebViewController.h"
#include "support/CollectingSink.h"
#include "ui/UIViewController+HUD.h"

namespace {

using folivo::test::HTTPAnswer;
using folivo::test::HTTPRequestSeen;
using folivo::test::LocalHTTPServer;

class WebViewControllerTest : public HelpScreenTest {
protected:
    void TearDown() override {
        // Setting the promise lets any request still waiting in the server return. A test that
        // already set it must put a fresh promise in place first, because setting a promise twice
        // throws.
        release.set_value();
        HelpScreenTest::TearDown();
    }

    // The page comes only once the test lets it, so the screen can be seen while loading.
    std::promise<void> release;
    // Declared after release, so the promise already exists when its future is taken. The future
    // is shared so every server thread can wait on it.
    std::shared_future<void> released = release.get_future().share();
    LocalHTTPServer server{[this](const HTTPRequestSeen& request) -> HTTPAnswer {
        // The wait lasts at most ten seconds, so an answer still goes out even if the test never
        // releases.
        released.wait_for(std::chrono::seconds(10));
        if (request.target == "/page") return {200, "text/html", "<title>Sign in</title><a href='/page'>Again</a>"};
        return {404, "text/html", "<title>Missing</title>"};
    }};
};

std::vector<std::shared_ptr<ProgressHUD>> webTestHuds() { return ProgressHUD::hudsInView(UITestDriver::keyWindow()); }

TEST_F(WebViewControllerTest, TheLoadingOverlayShowsWhileAPageLoadsAndLetsTouchesThrough) {
    auto screen = std::make_shared<WebViewController>();
    show(screen);
    auto back = UIButton::buttonWithType(UIButtonType::System);
    back->setTitleForState("Behind", UIControlStateNormal);
    back->setFrame(CGRectMake(20, 100, 100, 40));
    screen->view()->addSubview(back);
    screen->loadURL(*NSURL::URLWithString(server.baseURL() + "/page"));
    UITestDriver::pump();

    ASSERT_EQ(webTestHuds().size(), 1u);
    EXPECT_EQ(webTestHuds()[0]->labelText(), "Loading");
    // The button under the overlay still takes taps, so the HUD does not block the view while the
    // page loads.
    EXPECT_TRUE(UITestDriver::isReachable(back)) << "the overlay does not take the touches";

    release.set_value();
    // A fresh promise for TearDown to set. The shared future still refers to the old promise,
    // which is now ready, so later requests pass straight through.
    release = std::promise<void>();
    ASSERT_TRUE(waitFor([&] { return screen->title() == "Sign in"; }));
    EXPECT_TRUE(webTestHuds().empty());
}

TEST_F(WebViewControllerTest, AFailedLoadHidesTheOverlayAndSaysWhyInThePageArea) {
    auto screen = std::make_shared<WebViewController>();
    screen->setTitle("Before");
    show(screen);
    screen->loadURL(*NSURL::URLWithString(server.baseURL() + "/missing"));
    UITestDriver::pump();
    ASSERT_EQ(webTestHuds().size(), 1u);
    EXPECT_TRUE(screen->failureView()->isHidden()) << "nothing is said while the page loads";

    release.set_value();
    release = std::promise<void>();
    ASSERT_TRUE(waitFor([&] { return !screen->webView()->isLoading(); }));
    EXPECT_TRUE(webTestHuds().empty());
    // A failed page leaves the title that was set before the load.
    EXPECT_EQ(screen->title(), "Before");
    EXPECT_FALSE(screen->failureView()->isHidden());
    const std::string dump = UITestDriver::screenDump();
    EXPECT_NE(dump.find("The page could not be loaded."), std::string::npos) << dump;
    EXPECT_NE(dump.find("The server answered with status 404."), std::string::npos) << dump;

    screen->loadURL(*NSURL::URLWithString(server.baseURL() + "/page"));
    ASSERT_TRUE(waitFor([&] { return screen->title() == "Sign in"; }));
    EXPECT_TRUE(screen->failureView()->isHidden()) << "the next page takes the place of the notice";
}

// Every way a page can fail ends on the screen with the reason, and in the log as a warning.
struct WebPageFailureCase {
    const char* name;
    const char* path;
    const char* reason;
};

class WebPageFailureTest : public HelpScreenTest, public ::testing::WithParamInterface<WebPageFailureCase> {
protected:
    void SetUp() override {
        HelpScreenTest::SetUp();
        // The base SetUp switched to virtual time; real time is needed here for the load's time
        // limit and the server's sleeping handler.
        DispatchClock::useRealTime();
        Logging::addSink(sink);
    }
    void TearDown() override {
        // Removes the collecting sink so later tests log nowhere near it.
        Logging::removeAllSinks();
        HelpScreenTest::TearDown();
    }

    // Static and given the server, so the endless bodies can stop once the server is stopping.
    static HTTPAnswer answer(const HTTPRequestSeen& request, const LocalHTTPServer& self) {
        const std::string& path = request.target;
        if (path == "/404") return {404, "text/html", "<title>Missing</title>"};
        if (path == "/500") return {500, "text/html", "<title>Oops</title>"};
        if (path == "/loop") return {302, "text/plain", "", {{"Location", "/loop"}}};
        if (path == "/to-file") return {302, "text/plain", "", {{"Location", "file:///etc/hostname"}}};
        // A length of 100 MB announced, and bytes without end behind it.
        const auto endless = [&self](std::string& piece) {
            // Each call fills a 64 KiB piece, and the body goes on until the server stops.
            piece.assign(64 * 1024, 'x');
            return !self.isStopping();
        };
        if (path == "/huge") return {200, "text/html", "", {{"Content-Length", "104857600"}}, endless};
        if (path == "/endless") return {200, "text/html", "", {}, endless};
        if (path == "/drip")
            return {200, "text/html", "<title>", {}, [&self](std::string& piece) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(100));
                        piece = "x";
                        return !self.isStopping();
                    }};
        return {200, "text/html", "<title>Fine</title>"};
    }

    std::shared_ptr<folivo::test::CollectingSink> sink = std::make_shared<folivo::test::CollectingSink>();
    std::unique_ptr<LocalHTTPServer> server;
};

TEST_P(WebPageFailureTest, TheFailureShowsWithItsReasonAndIsLoggedAsAWarning) {
    // The handler reads server through this when a request arrives, which is after make_unique has
    // assigned it.
    server = std::make_unique<LocalHTTPServer>([this](const HTTPRequestSeen& request) { return answer(request, *server); });
    auto screen = std::make_shared<WebViewController>();
    show(screen);
    const auto& failure = GetParam();
    const auto url = *NSURL::URLWithString(server->baseURL() + failure.path);
    // A dripping page runs into the load's time limit; a short one keeps the test quick.
    screen->webView()->loadRequest(NSURLRequest(url, 3));
    // Waits up to 60 until the load has stopped and the notice is showing.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return !screen->webView()->isLoading() && !screen->failureView()->isHidden(); }, 60));

    EXPECT_EQ(screen->failureView()->reason(), failure.reason);
    const std::string dump = UITestDriver::screenDump();
    EXPECT_NE(dump.find("The page could not be loaded."), std::string::npos) << dump;
    EXPECT_NE(dump.find(failure.reason), std::string::npos) << dump;
    // Flushed first so the warning has reached the sink before it is looked for.
    Logging::flush();
    // The warning carries both the reason text and the failing address.
    EXPECT_TRUE(sink->containsAtLevel(spdlog::level::warn, "could not be loaded: " + std::string(failure.reason)));
    EXPECT_TRUE(sink->containsAtLevel(spdlog::level::warn, server->baseURL() + failure.path));
}

INSTANTIATE_TEST_SUITE_P(
    Pages, WebPageFailureTest,
    ::testing::Values(WebPageFailureCase{"NotFound", "/404", "The server answered with status 404."},
                      WebPageFailureCase{"ServerError", "/500", "The server answered with status 500."},
                      WebPageFailureCase{"HundredMegabytes", "/huge", "The page is too large."},
                      WebPageFailureCase{"Endless", "/endless", "The page is too large."},
                      WebPageFailureCase{"Dripping", "/drip", "The server took too long to answer."},
                      WebPageFailureCase{"RedirectLoop", "/loop", "The page redirects too many times."},
                      WebPageFailureCase{"RedirectToFile", "/to-file", "The page redirected to an address that is not allowed."}),
    [](const auto& info) { return std::string(info.param.name); });

// The help and legal pages are the toolkit's web screen: they say the same.
TEST_F(WebViewControllerTest, TheHelpScreenSaysWhyItsPageFailed) {
    // This server answers only /page, so the help screen's first page gets a 404.
    setSetting(kHelpSiteURLSetting, server.baseURL());
    // Released before the screen loads, with a fresh promise left for TearDown to set.
    release.set_value();
    release = std::promise<void>();
    auto help = std::make_shared<HelpViewController>();
    show(help);
    // failureView is checked for null before it is used, so the wait holds until the help screen
    // has one and shows it.
    ASSERT_TRUE(waitFor([&] { return help->failureView() && !help->failureView()->isHidden(); }));
    EXPECT_EQ(help->failureView()->reason(), "The server answered with status 404.");
    EXPECT_NE(UITestDriver::screenDump().find("The page could not be loaded."), std::string::npos);
}

}  // namespace
