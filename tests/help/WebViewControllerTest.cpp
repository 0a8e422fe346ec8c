#include "HelpTestSupport.h"

#include <future>

#include "HUD/ProgressHUD.h"
#include "UIKit/UIButton.h"
#include "help/WebViewController.h"
#include "ui/UIViewController+HUD.h"

namespace {

using folivo::test::HTTPAnswer;
using folivo::test::HTTPRequestSeen;
using folivo::test::LocalHTTPServer;

class WebViewControllerTest : public HelpScreenTest {
protected:
    void TearDown() override {
        release.set_value();
        HelpScreenTest::TearDown();
    }

    // The page comes only once the test lets it, so the screen can be seen while loading.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    LocalHTTPServer server{[this](const HTTPRequestSeen& request) -> HTTPAnswer {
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
    EXPECT_TRUE(UITestDriver::isReachable(back)) << "the overlay does not take the touches";

    release.set_value();
    release = std::promise<void>();
    ASSERT_TRUE(waitFor([&] { return screen->title() == "Sign in"; }));
    EXPECT_TRUE(webTestHuds().empty());
}

TEST_F(WebViewControllerTest, AFailedLoadOnlyHidesTheOverlay) {
    auto screen = std::make_shared<WebViewController>();
    screen->setTitle("Before");
    show(screen);
    screen->loadURL(*NSURL::URLWithString(server.baseURL() + "/missing"));
    UITestDriver::pump();
    ASSERT_EQ(webTestHuds().size(), 1u);

    release.set_value();
    release = std::promise<void>();
    ASSERT_TRUE(waitFor([&] { return !screen->webView()->isLoading(); }));
    EXPECT_TRUE(webTestHuds().empty());
    EXPECT_EQ(screen->title(), "Before");
}

}  // namespace
