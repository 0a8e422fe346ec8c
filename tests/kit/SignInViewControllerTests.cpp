// The web sign-in screen against the fake service's pages: the callback is caught before it is
// fetched, handed over once, and Cancel ends the sign-in.

#include "KitTestSupport.h"

#include "Logging/Logging.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "Network/NSURLError.h"
#include "plugins/kit/OAuth2.h"
#include "plugins/kit/SignInViewController.h"
#include "support/CollectingSink.h"

namespace {

// Fixture that keeps the screen's completion in calls_, caught_ and error_, so a test can check
// what was handed over and that it came exactly once; SetUp and TearDown both reset the test
// driver and the shared application so no window or opened address carries over between tests.
class SignInViewControllerTest : public FakeServiceTest {
protected:
    void SetUp() override {
        FakeServiceTest::SetUp();
        // Virtual dispatch time is switched on here and back to real time in TearDown; the two
        // must stay paired, or the following tests run on virtual time.
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        UIApplication::sharedApplication().reset();
    }
    void TearDown() override {
        UITestDriver::reset();
        // The window holds the screen through its navigation controller, so releasing it here ends
        // the screen before the fake service is torn down.
        window_.reset();
        FakeServiceTest::TearDown();
        UIApplication::sharedApplication().reset();
        DispatchClock::useRealTime();
    }

    // Builds the screen with a completion that asserts it runs on the main thread, roots it in a
    // navigation controller in a fresh key window, and pumps the driver once so the screen is
    // showing when the test continues.
    std::shared_ptr<SignInViewController> show(const NSURL& start, std::vector<std::string> prefixes) {
        auto screen = std::make_shared<SignInViewController>(start, std::move(prefixes),
                                                             [this](std::optional<NSURL> caught, std::optional<NSError> error) {
                                                                 EXPECT_TRUE(isMainThread());
                                                                 ++calls_;
                                                                 caught_ = caught;
                                                                 error_ = error;
                                                             });
        window_ = std::make_shared<UIWindow>();
        window_->setRootViewController(UINavigationController::initWithRootViewController(screen));
        window_->makeKeyAndVisible();
        UITestDriver::pump();
        return screen;
    }
    // The redirect is placed into the query as given, so callers pass it already encoded; the
    // fixed state s1 comes back in the caught callback, as in "...?code=fake-code-box&state=s1".
    std::string allowPage(const std::string& redirect) const {
        return base() + "/oauth/authorize?redirect_uri=" + redirect + "&state=s1";
    }

    std::shared_ptr<UIWindow> window_;
    // Number of completions so far; every test expects it to end at 1.
    int calls_ = 0;
    std::optional<NSURL> caught_;
    std::optional<NSError> error_;
};

TEST_F(SignInViewControllerTest, TheRedirectToTheCallbackIsCaughtNeverFetchedAndSignsIn) {
    OAuth2Configuration configuration;
    configuration.authorizeURL = base() + "/oauth/authorize";
    configuration.tokenURL = base() + "/oauth/token";
    configuration.clientId = "client-1";
    configuration.redirectURI = base() + "/callback";
    configuration.keychainService = "Box";
    configuration.keychainAccount = "tokens";
    OAuth2Session session(configuration, std::make_shared<URLClient>(), std::make_shared<MemoryKeychainStore>());

    // The only prefix is the configured redirect URI, so the load of base + "/callback" is the one
    // that gets caught.
    auto screen = show(session.authorizationURL(), {configuration.redirectURI});
    ASSERT_TRUE(waitFor([&] { return screen->title() == "Sign in to box"; }));
    ASSERT_TRUE(UITestDriver::tap("Allow"));
    ASSERT_TRUE(waitFor([&] { return calls_ > 0; }));

    ASSERT_TRUE(caught_);
    EXPECT_FALSE(error_);
    // The caught address must be one the session accepts as its own redirect before it is
    // completed.
    EXPECT_TRUE(session.handlesRedirect(*caught_));
    EXPECT_NE(caught_->absoluteString().find("code=fake-code-box"), std::string::npos);
    bool done = false;
    std::optional<NSError> error;
    session.completeWithRedirect(*caught_, [&](std::optional<NSError> e) {
        error = e;
        done = true;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(error);
    ASSERT_TRUE(session.tokens());
    EXPECT_EQ(session.tokens()->accessToken, "fake-access-box");

    // The fake saw the pages and the token request, never its own /callback.
    EXPECT_EQ(requestedPaths(), (std::vector<std::string>{"/oauth/authorize", "/oauth/allow", "/oauth/token"}));
    // Runs the loop a little longer so a late second completion or a failure from the caught load
    // would show in the checks below.
    RunLoop::main().runFor(1);
    EXPECT_EQ(calls_, 1);
    EXPECT_TRUE(screen->failureView()->isHidden()) << "the caught load is no failure";
}

TEST_F(SignInViewControllerTest, AnAppAddressCallbackIsCaughtAndNotHandedToTheSystemNorLoggedWithItsKey) {
    auto sink = std::make_shared<folivo::test::CollectingSink>();
    Logging::addSink(sink);
    // The redirect is percent-encoded ("%3A%2F%2F" is "://"), so after Allow the page sends the
    // browser to an address in the app's own scheme, which the single prefix matches.
    auto screen = show(*NSURL::URLWithString(allowPage("db-k3yvalue0abcde%3A%2F%2F1%2Fconnect")), {"db-k3yvalue0abcde://"});
    ASSERT_TRUE(waitFor([&] { return screen->title() == "Sign in to box"; }));
    ASSERT_TRUE(UITestDriver::tap("Allow"));
    ASSERT_TRUE(waitFor([&] { return calls_ > 0; }));
    ASSERT_TRUE(caught_);
    EXPECT_EQ(caught_->absoluteString(), "db-k3yvalue0abcde://1/connect?code=fake-code-box&state=s1");
    // Catching the app-scheme address must keep it from being passed on to the system to open.
    EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());
    Logging::flush();
    // The logged line shows only the part after the scheme, and the next check confirms that the
    // scheme text never reaches the log.
    EXPECT_TRUE(sink->contains("Sign-in: the service answered at the app's address //1/connect"));
    EXPECT_FALSE(sink->contains("k3yvalue0abcde")) << "the application key was logged";
    Logging::removeAllSinks();
}

TEST_F(SignInViewControllerTest, CancelEndsTheSignInOnceAndLeavesTheScreenUp) {
    auto screen = show(*NSURL::URLWithString(allowPage(base() + "/callback")), {base() + "/callback"});
    ASSERT_TRUE(waitFor([&] { return screen->title() == "Sign in to box"; }));
    // Cancel is the screen's left bar button; tapping it ends the sign-in with NSURLErrorCancelled
    // in NSURLErrorDomain and no caught address.
    ASSERT_TRUE(UITestDriver::tapBarButtonItem(screen->navigationItem()->leftBarButtonItem()));
    ASSERT_TRUE(waitFor([&] { return calls_ > 0; }));
    ASSERT_TRUE(error_);
    EXPECT_EQ(error_->domain(), NSURLErrorDomain);
    EXPECT_EQ(error_->code(), NSURLErrorCancelled);
    EXPECT_FALSE(caught_);

    // Nothing more comes of the page once the sign-in has ended.
    UITestDriver::tap("Allow");
    // A second cancel after the sign-in has ended must not call the completion again.
    screen->cancel();
    RunLoop::main().runFor(1);
    EXPECT_EQ(calls_, 1);
    // The Allow tapped after cancelling must not lead to any request for /oauth/allow.
    EXPECT_EQ(countOf("/oauth/allow"), 0u);
    // Cancelling does not dismiss the screen; it is still the top view controller.
    EXPECT_EQ(UITestDriver::topViewController(), screen);
}

TEST_F(SignInViewControllerTest, TheStartAddressItselfCanBeTheCallback) {
    // The start address already matches the prefix, so it is caught before the fake is asked for
    // anything, even though it carries error=x.
    show(*NSURL::URLWithString(base() + "/callback?error=x"), {base() + "/callback"});
    ASSERT_TRUE(waitFor([&] { return calls_ > 0; }));
    EXPECT_TRUE(caught_);
    EXPECT_TRUE(requestedPaths().empty());
}

}  // namespace
