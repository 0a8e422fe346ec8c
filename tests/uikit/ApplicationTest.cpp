/*
 * Checks the application's life cycle: the order of delegate calls and notifications as the state
 * changes, and how background tasks expire on the virtual clock. LifeLog receives the four
 * delegate calls, and the fixture also sends the four notifications to it, so both end up in one
 * list, each tagged with the state at that moment. SetUp resets the shared application before
 * installing the delegate and observers. TearDown removes the observers before resetting it,
 * because the shared application and the default notification center outlive each fixture.
 */
#include <gtest/gtest.h>

#include <limits>

#include "Foundation/NSNotificationCenter.h"
#include "UIKit/UIApplication.h"
#include "UIKitTestSupport.h"
#include "support/Images.h"

namespace {

// Writes down what the delegate hears and what the application posts, with the state it is in.
class LifeLog : public UIApplicationDelegate {
public:
    std::vector<std::string> heard;

    void applicationWillResignActive(UIApplication& a) override { write("delegate will resign active", a); }
    void applicationDidEnterBackground(UIApplication& a) override { write("delegate did enter background", a); }
    void applicationWillEnterForeground(UIApplication& a) override { write("delegate will enter foreground", a); }
    void applicationDidBecomeActive(UIApplication& a) override { write("delegate did become active", a); }

    // The array is indexed by the state's underlying value, so its order must follow
    // UIApplicationState: active, inactive, background.
    void write(const std::string& what, const UIApplication& a) {
        static const char* states[] = {"active", "inactive", "background"};
        heard.push_back(what + " (" + states[static_cast<int>(a.applicationState())] + ")");
    }
};

class ApplicationTest : public UIKitTest {
protected:
    void SetUp() override {
        UIKitTest::SetUp();
        UIApplication::sharedApplication().reset();
        UIApplication::sharedApplication().setDelegate(life);
        for (auto name : {UIApplicationWillResignActiveNotification, UIApplicationDidEnterBackgroundNotification,
                          UIApplicationWillEnterForegroundNotification, UIApplicationDidBecomeActiveNotification}) {
            // The observer is registered under this fixture and filtered to the shared
            // application. It records the notification's name, as in
            // "UIApplicationWillResignActiveNotification (active)".
            NSNotificationCenter::defaultCenter().addObserverSelectorNameObject(
                this, [this](const NSNotification& n) { life->write(n.name(), UIApplication::sharedApplication()); },
                std::string(name), &UIApplication::sharedApplication());
        }
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter().removeObserver(this);
        UIApplication::sharedApplication().reset();
        UIKitTest::TearDown();
    }

    std::shared_ptr<LifeLog> life = std::make_shared<LifeLog>();
};

TEST_F(ApplicationTest, StatesPassThroughInactiveWithTheDelegateFirstAndThenTheNotification) {
    auto& application = UIApplication::sharedApplication();
    application.launchWithOptions({});
    EXPECT_EQ(application.applicationState(), UIApplicationState::Active);
    // The log is cleared after launch, so it holds only the transitions below.
    life->heard.clear();

    application.enterBackground();
    application.enterForeground();
    application.resignActive();  // an interruption: a call comes in
    EXPECT_EQ(application.applicationState(), UIApplicationState::Inactive);
    application.enterBackground();
    application.enterBackground();  // already there: nothing more
    application.enterForeground();
    EXPECT_EQ(application.applicationState(), UIApplicationState::Active);
    // Each step calls the delegate first and posts the notification second. "Will" events carry
    // the old state and "did" events the new one. After the interruption, entering the background
    // adds only "did enter background", and the repeated enterBackground adds nothing. The
    // interruption's Inactive state never shows, because it is logged before the change.
    EXPECT_EQ(life->heard, (std::vector<std::string>{
                               "delegate will resign active (active)",
                               "UIApplicationWillResignActiveNotification (active)",
                               "delegate did enter background (background)",
                               "UIApplicationDidEnterBackgroundNotification (background)",
                               "delegate will enter foreground (background)",
                               "UIApplicationWillEnterForegroundNotification (background)",
                               "delegate did become active (active)",
                               "UIApplicationDidBecomeActiveNotification (active)",
                               "delegate will resign active (active)",
                               "UIApplicationWillResignActiveNotification (active)",
                               "delegate did enter background (background)",
                               "UIApplicationDidEnterBackgroundNotification (background)",
                               "delegate will enter foreground (background)",
                               "UIApplicationWillEnterForegroundNotification (background)",
                               "delegate did become active (active)",
                               "UIApplicationDidBecomeActiveNotification (active)",
                           }));
}

TEST_F(ApplicationTest, ABackgroundTaskExpiresWhenTheBackgroundTimeRunsOut) {
    auto& application = UIApplication::sharedApplication();
    application.launchWithOptions({});
    // The default background allowance is 180 seconds.
    EXPECT_EQ(application.backgroundTaskAllowance(), 180);
    std::vector<std::string> expired;
    UIBackgroundTaskIdentifier first = UIBackgroundTaskInvalid;
    // first is assigned before any handler can run. Because the handler captures it by reference,
    // it ends the right task.
    first = application.beginBackgroundTaskWithExpirationHandler([&] {
        expired.push_back("ended in time");
        application.endBackgroundTask(first);
    });
    application.beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("left running"); });
    // This task is ended at once, so its expiration handler never runs.
    const auto done = application.beginBackgroundTaskWithExpirationHandler([&] { expired.push_back("finished"); });
    application.endBackgroundTask(done);

    // In front the time does not run.
    EXPECT_EQ(application.backgroundTimeRemaining(), std::numeric_limits<double>::max());
    UITestDriver::wait(600);
    EXPECT_TRUE(expired.empty());

    application.enterBackground();
    UITestDriver::wait(179.9);
    EXPECT_TRUE(expired.empty());
    // 180 minus 179.9 leaves 0.1 seconds.
    EXPECT_NEAR(application.backgroundTimeRemaining(), 0.1, 1e-6);

    // The first handler ends its task, as it should; the second does not, and the system ends it.
    folivo::test::LogCapture log;
    UITestDriver::wait(0.1);
    EXPECT_EQ(expired, (std::vector<std::string>{"ended in time", "left running"}));
    // When the time runs out, every task is ended, including the one whose handler did not end it.
    EXPECT_EQ(application.backgroundTaskCount(), 0u);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_NE(log.lines()[0].find("was not ended before its time ran out"), std::string::npos);
    // With no background time left, beginning a new task returns the invalid identifier.
    EXPECT_EQ(application.beginBackgroundTaskWithExpirationHandler([] {}), UIBackgroundTaskInvalid)
        << "no time is left to give";
}

TEST_F(ApplicationTest, ComingBackToTheForegroundStopsTheBackgroundTime) {
    auto& application = UIApplication::sharedApplication();
    application.launchWithOptions({});
    // The allowance is cut to 10 seconds, and the task begins while the app is still in the
    // foreground.
    application.setBackgroundTaskAllowance(10);
    int expirations = 0;
    const auto task = application.beginBackgroundTaskWithExpirationHandler([&] { ++expirations; });
    application.enterBackground();
    UITestDriver::wait(9);
    application.enterForeground();
    // Returning to the foreground after 9 seconds stops the clock, so 60 more seconds pass without
    // expiry.
    UITestDriver::wait(60);
    EXPECT_EQ(expirations, 0);

    // A new stay in the background gets the whole allowance again.
    application.enterBackground();
    // The new stay starts again from the full 10 seconds. At 9.999 the task is still alive, and
    // 0.001 later it expires exactly once.
    UITestDriver::wait(9.999);
    EXPECT_EQ(expirations, 0);
    UITestDriver::wait(0.001);
    EXPECT_EQ(expirations, 1);
    application.endBackgroundTask(task);
}

}  // namespace
