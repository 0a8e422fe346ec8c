/*
 * Tests the banner notifications that a TQNotificationCenter shows in its own window above a main
 * window holding one button, with the clock switched to virtual time. Each test posts
 * TQNotification requests, advances the main run loop with wait, and reads the result through
 * shown, hiding and bannerFrame, which look at the centre's window and its controller's views.
 * Gestures, taps and screen renders go through UITestDriver. The fixture keeps the centre and
 * controller for the whole test, so every banner in a test shares one queue and one window.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIPanGestureRecognizer.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "ui/TQNotification.h"
#include "ui/TQNotificationBannerView.h"
#include "ui/TQNotificationCenter.h"
#include "ui/TQNotificationViewController.h"

namespace {

// Seconds since the clock's epoch, as a double; the tests only ever subtract two of these values.
double seconds(DispatchClock::time_point t) { return std::chrono::duration<double>(t.time_since_epoch()).count(); }

// The app's main window with one button, and the banner centre above it.
class BannerTest : public ::testing::Test {
protected:
    // Virtual time and a driver reset come before any view exists. The button adds to buttonTaps
    // on touch-up-inside, so a test can tell whether a touch reached the main window. The closing
    // pump runs pending work once both windows are up.
    void SetUp() override {
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        auto root = std::make_shared<UIViewController>();
        button = std::make_shared<UIButton>(CGRectMake(20, 400, 120, 44));
        button->setTitleForState("Scan", UIControlStateNormal);
        button->addTargetActionForControlEvents([this](UIControl&) { ++buttonTaps; }, UIControlEventTouchUpInside);
        root->view()->addSubview(button);
        mainWindow = std::make_shared<UIWindow>();
        mainWindow->setRootViewController(root);
        mainWindow->makeKeyAndVisible();
        center = TQNotificationCenter::create();
        controller = center->notificationViewController();
        UITestDriver::pump();
    }
    // The centre and its controller are released before the driver and the main run loop are
    // reset, and the main window goes last.
    void TearDown() override {
        center.reset();
        controller.reset();
        UITestDriver::reset();
        RunLoop::main().reset();
        mainWindow.reset();
    }

    // The delay is how long the banner stays before it starts to hide, and type picks its colour.
    // The request is returned so the caller may keep it; the fixture does not keep it.
    static std::shared_ptr<TQNotification> post(const std::string& text, double delay, long type = 0) {
        auto n = std::make_shared<TQNotification>();
        n->setText(text);
        n->setHideAfterDelay(delay);
        n->setType(type);
        n->post();
        return n;
    }
    // Runs the main run loop for s seconds of the virtual clock, which fires any hide timers and
    // animation completions that fall due in that span.
    void wait(double s) { RunLoop::main().runFor(s); }

    // Both the controller's view and the centre's window must be visible; either one alone does
    // not count as shown.
    bool shown() const { return !controller->view()->isHidden() && !center->notificationWindow()->isHidden(); }
    std::string shownText() const { return shown() ? controller->messageLabel()->text() : std::string(); }
    // Sliding out (or out already): the hidden layout puts the banner just above the screen.
    bool hiding() const { return shown() && CGRectGetMaxY(controller->notificationView()->frame()) <= 0; }
    CGRect bannerFrame() const { return controller->notificationView()->frame(); }

    std::shared_ptr<UIWindow> mainWindow;
    std::shared_ptr<UIButton> button;
    int buttonTaps = 0;
    std::shared_ptr<TQNotificationCenter> center;
    std::shared_ptr<TQNotificationViewController> controller;
};

// After the third post, the first banner is on screen and the other two wait. The pending list
// holds the newest at its front, yet the assertions below expect the banners in posting order.
TEST_F(BannerTest, RequestsPostedTogetherAreShownOneAfterAnotherOnceThePreviousHasSlidAway) {
    post("first", 0);
    wait(0.3);
    post("second", 0);
    wait(0.3);
    post("third", 0);
    ASSERT_EQ(center->pendingNotifications().size(), 2u);
    EXPECT_EQ(center->pendingNotifications().front()->text(), "third");  // newest first

    struct Shown { std::string text; double shownAt; double hideBeganAt = -1; };
    std::vector<Shown> seen;
    // The two waits of 0.3 s before the third post are subtracted, so all times count from the
    // first post, which is recorded as shown at 0.
    const double start = seconds(DispatchClock::now()) - 0.6;
    seen.push_back({"first", 0});
    // 200 samples of 0.05 s cover 10 s. A change of text records the time it was first seen, and
    // the first sample that finds the banner above the screen records when its hide began.
    for (int step = 0; step < 200; ++step) {
        wait(0.05);
        const double now = seconds(DispatchClock::now()) - start;
        if (shown() && shownText() != seen.back().text) seen.push_back({shownText(), now});
        if (hiding() && seen.back().hideBeganAt < 0) seen.back().hideBeganAt = now;
    }
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].text, "second");
    EXPECT_EQ(seen[2].text, "third");
    for (std::size_t i = 1; i < seen.size(); ++i) {
        ASSERT_GE(seen[i - 1].hideBeganAt, 0) << seen[i - 1].text;
        // Each banner must wait for the full 1 s slide-out of the one before. For example, with
        // delay 0 the first starts hiding at about 1.0 s, so the second may not appear before 1.0
        // + 1.0 − 0.051 = 1.949 s. The 0.051 covers one sampling step.
        EXPECT_GE(seen[i].shownAt, seen[i - 1].hideBeganAt + 1.0 - 0.051) << seen[i].text;
    }
    EXPECT_FALSE(shown());
    EXPECT_TRUE(center->pendingNotifications().empty());
}

TEST_F(BannerTest, HidesAfterItsDelayAndIsGoneOneSecondLater) {
    struct Case { double delay; double expected; };
    // Case{0, 1.0} shows that a zero delay still hides after 1 s, while a delay of 5 hides at 5 s.
    // At posting, the banner sits at the top and is as wide as the 320-point screen.
    for (const Case c : {Case{0, 1.0}, Case{5, 5.0}}) {
        SCOPED_TRACE(c.delay);
        post("Saved", c.delay);
        EXPECT_TRUE(shown());
        EXPECT_EQ(bannerFrame().origin.y, 0);
        EXPECT_EQ(bannerFrame().size.width, 320);
        // The check just before the expected time (−0.05) and just after it (+0.05) brackets the
        // moment the banner starts to hide. One more second later, the slide-out is over and the
        // centre's window is hidden as well.
        wait(c.expected - 0.05);
        EXPECT_FALSE(hiding());
        wait(0.1);
        EXPECT_TRUE(hiding());
        wait(1.0);
        EXPECT_FALSE(shown());
        EXPECT_TRUE(center->notificationWindow()->isHidden());
    }
}

// Only the latest recorded animation is checked, which is the slide-in started by this post.
TEST_F(BannerTest, SlidesWithTheSpringAnimation) {
    UIView::clearRecordedAnimations();
    post("Saved", 3);
    ASSERT_FALSE(UIView::recordedAnimations().empty());
    const auto& a = UIView::recordedAnimations().back();
    EXPECT_TRUE(a.spring);
    EXPECT_DOUBLE_EQ(a.duration, 0.5);
    EXPECT_DOUBLE_EQ(a.springDamping, 0.8);
    EXPECT_DOUBLE_EQ(a.initialSpringVelocity, 20);
    EXPECT_TRUE(a.options & UIViewAnimationOptionAllowUserInteraction);
}

TEST_F(BannerTest, TapsMoveTheBannerBetweenCentreAndTopAndStopItsTimer) {
    post("Exported", 1);
    struct Step { bool centred; CGRect frameCentre; CGFloat width; };
    // Each tap switches the banner between centred and attached to the top. Centred means 256
    // points wide, with its middle at (160, 284), the middle of a 320 × 568 screen. Attached means
    // the full 320 points wide, with its middle at y 22. frameCentre stores the expected middle in
    // its origin, and its size is never read.
    const std::vector<Step> steps{
        {true, {{160, 284}, {0, 0}}, 256},  // 80 % of 320, in the middle of the screen
        {false, {{160, 22}, {0, 0}}, 320},
        {true, {{160, 284}, {0, 0}}, 256},
    };
    for (const auto& s : steps) {
        ASSERT_TRUE(UITestDriver::fireTap(controller->tapGestureRecognizer()));
        EXPECT_EQ(controller->isCentered(), s.centred);
        EXPECT_EQ(controller->isAttachedToTop(), !s.centred);
        EXPECT_DOUBLE_EQ(CGRectGetMidX(bannerFrame()), s.frameCentre.origin.x);
        EXPECT_DOUBLE_EQ(CGRectGetMidY(bannerFrame()), s.frameCentre.origin.y);
        EXPECT_DOUBLE_EQ(bannerFrame().size.width, s.width);
    }
    // Ten seconds is far beyond the 1 s delay, so the banner still being up and not hiding shows
    // that the taps stopped its timer.
    wait(10);
    EXPECT_TRUE(shown());
    EXPECT_FALSE(hiding());
}

TEST_F(BannerTest, DragsEndOnTopCentredOrHiddenBySpeedAndWhereTheBannerIsDropped) {
    // The screen is 568 high: the line between top and centre lies at 0.4 × 568 = 227.2; an attached
    // banner's middle starts at 22.
    struct Case { const char* name; CGPoint translation; CGPoint velocity; const char* end; };
    // A drop ends hidden when the speed is above 5000. The sideways flick has a speed of √(4000² +
    // 4000²) ≈ 5657, so it hides. (3000, 4000) has a speed of exactly 5000, so the drop position
    // decides instead. A slow drop ends where its middle lands: 22 + 200 = 222 is below the 227.2
    // line, so it goes to the top, while 22 + 210 = 232 and 22 + 480 = 502 end centred. A drop
    // near the bottom does not hide.
    const std::vector<Case> cases{
        {"fast flick", {0, 30}, {0, 6000}, "hidden"},
        {"fast sideways flick", {80, 0}, {-4000, 4000}, "hidden"},
        {"exactly 5000 does not fling", {0, 0}, {3000, 4000}, "top"},
        {"slow drop in the upper 40 %", {0, 200}, {0, 100}, "top"},
        {"slow drop in the lower 60 %", {0, 210}, {0, 100}, "centred"},
        {"slow drop near the bottom", {30, 480}, {0, 0}, "centred"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        post(c.name, 2);
        // The pan starts at the middle of an attached banner, passes through half the translation,
        // and ends at the full translation with the given velocity.
        const CGPoint start{CGRectGetMidX(controller->notificationView()->bounds()), 22};
        ASSERT_TRUE(UITestDriver::firePan(controller->panGestureRecognizer(), start, {{c.translation.x / 2, c.translation.y / 2}, c.translation},
                                          c.velocity));
        const std::string end = c.end;
        // A hidden case only checks that the banner slides away and is gone a second later; the
        // close button has nothing left to tap.
        if (end == "hidden") {
            EXPECT_TRUE(hiding());
            wait(1.0);
            EXPECT_FALSE(shown());
            continue;
        }
        EXPECT_EQ(controller->isAttachedToTop(), end == "top");
        EXPECT_EQ(controller->isCentered(), end == "centred");
        EXPECT_DOUBLE_EQ(CGRectGetMidY(bannerFrame()), end == "top" ? 22 : 284);
        wait(5);  // no timer after a drag
        EXPECT_TRUE(shown());
        // Nothing else would end a dragged banner, so the close button removes it before the next
        // case posts.
        ASSERT_TRUE(UITestDriver::tapView(controller->closeButton()));
        wait(1.0);
        EXPECT_FALSE(shown());
    }
}

TEST_F(BannerTest, TouchesOutsideTheBannerReachTheMainWindow) {
    post("Saved", 5);
    ASSERT_TRUE(shown());
    EXPECT_TRUE(UITestDriver::isReachable(controller->notificationView()));
    EXPECT_TRUE(UITestDriver::isReachable(controller->closeButton()));
    // (160, 300) lies below the 44-point banner at the top, so the hit test reaches the main
    // window's views.
    EXPECT_TRUE(UIWindow::viewAtScreenPoint({160, 300})->isDescendantOfView(mainWindow));
    ASSERT_TRUE(UITestDriver::tapView(button));
    EXPECT_EQ(buttonTaps, 1);
    // Centred, the banner takes touches where it now lies, and the top is free again.
    ASSERT_TRUE(UITestDriver::fireTap(controller->tapGestureRecognizer()));
    EXPECT_TRUE(UIWindow::viewAtScreenPoint({160, 284})->isDescendantOfView(controller->notificationView()));
    EXPECT_TRUE(UIWindow::viewAtScreenPoint({160, 10})->isDescendantOfView(mainWindow));
}

TEST_F(BannerTest, ClosingStopsTheHideTimerSoItNeitherHidesTheNextBannerNorDequeuesTwice) {
    post("first", 3);
    post("second", 5);
    post("third", 5);
    wait(0.5);
    // The close tap comes 0.5 s into the first banner's 3 s delay, while two requests wait behind
    // it.
    ASSERT_TRUE(UITestDriver::tapView(controller->closeButton()));
    // A second close while it slides away (the finger cannot reach it any more; the call can).
    controller->closeButtonTapped();
    wait(1.0);
    ASSERT_EQ(shownText(), "second");  // shown at 1.5 s
    // A single pending request at 1.5 s means the close removed only one request from the queue,
    // even though it was called twice.
    EXPECT_EQ(center->pendingNotifications().size(), 1u);
    // At 3 s the first banner's timer would have fired; the second keeps its full 5 s.
    wait(4.9);
    EXPECT_EQ(shownText(), "second");
    EXPECT_FALSE(hiding());
    // At 1.5 + 4.9 = 6.4 s the second banner has been up for 4.9 s; at 6.6 s it has been up for
    // 5.1 s and is sliding out.
    wait(0.2);
    EXPECT_TRUE(hiding());
    wait(1.0);
    EXPECT_EQ(shownText(), "third");
}

// None of these four posts carries a TQNotification under FVNotificationKey: one has no user info,
// one a null request, one a string, and one a request under another key. Neither the queue nor the
// screen changes.
TEST_F(BannerTest, PostsWithoutABannerRequestAreIgnored) {
    auto& nc = NSNotificationCenter::defaultCenter();
    const std::string name(FVNotificationName), key(FVNotificationKey);
    nc.postNotificationNameObject(name, nullptr);
    nc.postNotificationNameObjectUserInfo(name, nullptr, {{key, std::shared_ptr<TQNotification>()}});
    nc.postNotificationNameObjectUserInfo(name, nullptr, {{key, std::string("not a banner")}});
    nc.postNotificationNameObjectUserInfo(name, nullptr, {{"other", std::make_shared<TQNotification>()}});
    EXPECT_FALSE(shown());
    EXPECT_TRUE(center->pendingNotifications().empty());
    // The same name and key posted by hand, as some posters do, is shown.
    auto n = std::make_shared<TQNotification>();
    n->setText("by hand");
    // Shown without running the run loop, because nothing else is on screen.
    nc.postNotificationNameObjectUserInfo(name, nullptr, {{key, n}});
    EXPECT_EQ(shownText(), "by hand");
}

TEST_F(BannerTest, ColourFollowsTheTypeAndUnknownTypesLookLikeSuccess) {
    struct Case { long type; UIColorPtr colour; };
    // Types 0, 1 and 2 give the success, warning and error colours, and type 7 falls back to the
    // success colour.
    for (const auto& c : {Case{0, TQNotificationBannerView::successColor()}, Case{1, TQNotificationBannerView::warningColor()},
                          Case{2, TQNotificationBannerView::errorColor()}, Case{7, TQNotificationBannerView::successColor()}}) {
        post("x", 1, c.type);
        EXPECT_EQ(*controller->notificationView()->backgroundColor(), *c.colour) << c.type;
        // A 1 s delay plus the 1 s slide-out, with 0.1 s to spare, so each case starts with no
        // banner up.
        wait(2.1);
    }
    CGFloat r, g, b, a;
    TQNotificationBannerView::errorColor()->getRedGreenBlueAlpha(&r, &g, &b, &a);
    // Only red and green of the error colour are pinned, on the 0 to 255 scale.
    EXPECT_NEAR(r * 255, 202, 1e-9);
    EXPECT_NEAR(g * 255, 87, 1e-9);
}

// What `screen --png` draws: the app's screen under the banner, and the banner only while the
// screen dump lists it.
TEST_F(BannerTest, TheDrawnScreenShowsTheAppBeneathTheBannerAndNoBannerOnceItHasSlidAway) {
    // A blue root view makes the app's screen easy to tell apart from the green banner in the
    // render.
    const CGColor blue{0, 0, 1, 1};
    mainWindow->rootViewController()->view()->setBackgroundColor(UIColor::colorWithCGColor(blue));
    // Reads the pixel at column x, row y, and takes its first three channels as red, green and
    // blue, ignoring alpha.
    auto colourAt = [](const UIImagePtr& image, int x, int y) {
        const auto p = image->pixels().at<cv::Vec4b>(y, x);
        return CGColor{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, 1};
    };
    // A tolerance of 0.02 per channel, about 5 steps of 255, absorbs the rounding from 8-bit
    // pixels.
    auto isColour = [](CGColor a, CGColor b) {
        return std::abs(a.red - b.red) < 0.02 && std::abs(a.green - b.green) < 0.02 && std::abs(a.blue - b.blue) < 0.02;
    };
    CGFloat r, g, b, a;
    TQNotificationBannerView::successColor()->getRedGreenBlueAlpha(&r, &g, &b, &a);
    const CGColor green{r, g, b, 1};

    post("Saved", 3);
    // 0.6 s is past the 0.5 s spring slide-in, so the banner lies at the top and covers the pixel
    // at (4, 4).
    wait(0.6);
    ASSERT_NE(UITestDriver::screenDump().find("Saved"), std::string::npos);
    auto image = UITestDriver::renderScreen();
    EXPECT_TRUE(isColour(colourAt(image, 4, 4), green)) << "the banner, at the top";
    EXPECT_TRUE(isColour(colourAt(image, 160, 400), blue)) << "the app's screen beneath it";

    wait(3.0);  // the banner has slid out; its window stays until the hide completes
    ASSERT_TRUE(hiding());
    // At 3.6 s the 3 s delay has passed. The screen dump no longer lists the banner's text, and
    // the render shows the app at the top even though the banner's window is still up.
    EXPECT_EQ(UITestDriver::screenDump().find("Saved"), std::string::npos);
    image = UITestDriver::renderScreen();
    EXPECT_TRUE(isColour(colourAt(image, 4, 4), blue));
    EXPECT_TRUE(isColour(colourAt(image, 160, 400), blue));

    // After the slide-out completes, the next post starts from an empty screen and draws the
    // banner again.
    wait(1.0);
    EXPECT_FALSE(shown());
    post("Again", 3);
    wait(0.6);
    EXPECT_NE(UITestDriver::screenDump().find("Again"), std::string::npos) << "the next banner shows again";
    EXPECT_TRUE(isColour(colourAt(UITestDriver::renderScreen(), 4, 4), green));
}

}  // namespace
