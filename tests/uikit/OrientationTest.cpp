/*
 * Turns the simulated device and checks how view controllers, windows and the screen follow.
 * RotatingController records every rotation callback in a CallLog shared through the fixture,
 * along with its window's width at that moment. The tests read and clear that log with take(), so
 * each expectation sees only calls made since the last one. turn() sets the device orientation and
 * returns whether the interface turned. UITestDriver::wait and pump move simulated time forward,
 * so the did-rotate calls arrive only after the turn's duration has passed. Other tests cover
 * which controller may refuse a turn, how tablet sheets are placed, and which controller decides
 * the status bar.
 */
#include <gtest/gtest.h>

#include <optional>

#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UIScreen.h"
#include "UIKitTestSupport.h"

namespace {

// Writes down the rotation calls it hears, with the width of its window at that moment.
class RotatingController : public UIViewController {
public:
    // name_ prefixes every log entry so the order of calls across root, child and presented
    // controllers can be read from one log.
    RotatingController(std::string name, std::shared_ptr<CallLog> log) : name_(std::move(name)), log_(std::move(log)) {}

    UIInterfaceOrientationMask mask = UIInterfaceOrientationMaskAll;
    bool autorotates = true;
    // Unset means not hidden; the optional lets a test set only the controllers it cares about.
    std::optional<bool> statusBarHidden;
    UIStatusBarStyle statusBarStyle = UIStatusBarStyle::Default;
    // Returned for both the hidden and the style questions. This lets a test hand the status bar
    // over to another controller, even one in another window.
    std::shared_ptr<UIViewController> statusBarChild;

    bool shouldAutorotate() const override { return autorotates; }
    UIInterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
    bool prefersStatusBarHidden() const override { return statusBarHidden.value_or(false); }
    UIStatusBarStyle preferredStatusBarStyle() const override { return statusBarStyle; }
    std::shared_ptr<UIViewController> childViewControllerForStatusBarHidden() const override { return statusBarChild; }
    std::shared_ptr<UIViewController> childViewControllerForStatusBarStyle() const override { return statusBarChild; }

    void willRotateToInterfaceOrientationDuration(UIInterfaceOrientation o, double duration) override {
        write("will", o, duration);
    }
    void willAnimateRotationToInterfaceOrientationDuration(UIInterfaceOrientation o, double duration) override {
        write("animate", o, duration);
    }
    void didRotateFromInterfaceOrientation(UIInterfaceOrientation o) override { write("did", o, 0); }

private:
    void write(const std::string& step, UIInterfaceOrientation o, double duration) {
        auto window = view()->window();
        // The duration is cut to three characters, so 0.4 logs as "0.4" and 0.8 as "0.8". A
        // controller with no window logs "-" as its width.
        log_->push_back(name_ + "." + step + " " + std::string(UIInterfaceOrientationName(o)) + " " +
                        std::to_string(duration).substr(0, 3) + " width " +
                        (window ? std::to_string(int(window->bounds().size.width)) : "-"));
    }

    std::string name_;
    std::shared_ptr<CallLog> log_;
};

class OrientationTest : public UIKitTest {
protected:
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    // Every controller made here writes to the fixture's one log, which keeps calls from different
    // controllers in their true order.
    std::shared_ptr<RotatingController> make(const std::string& name) { return std::make_shared<RotatingController>(name, log); }
    CallLog take() {
        // Copies the log before clearing it, so the returned entries survive the clear.
        CallLog taken = *log;
        log->clear();
        return taken;
    }
    static void embed(const std::shared_ptr<UIViewController>& parent, const std::shared_ptr<UIViewController>& child) {
        // Adds the child, then its view, then announces the move, which makes the child a full
        // child of the parent.
        parent->addChildViewController(child);
        parent->view()->addSubview(child->view());
        child->didMoveToParentViewController(parent);
    }
    static bool turn(UIDeviceOrientation orientation) { return UIDevice::currentDevice().setOrientation(orientation); }
    static UIInterfaceOrientation screenOrientation() { return UIScreen::mainScreen().interfaceOrientation(); }
};

TEST_F(OrientationTest, RotationCallsReachChildrenAndPresentedControllersAndTheBoundsTurn) {
    auto root = make("Root");
    auto child = make("Child");
    embed(root, child);
    show(root);
    auto sheet = make("Sheet");
    root->presentViewControllerAnimatedCompletion(sheet, true);
    UITestDriver::pump();
    ASSERT_EQ(window->bounds().size, CGSizeMake(320, 568));

    // The device's left edge down: the interface turns to landscape-right.
    EXPECT_TRUE(turn(UIDeviceOrientation::LandscapeLeft));
    // Every will call logs width 320 and every animate call logs 568. The bounds turn between the
    // two steps, and each step reaches root, child and presented sheet in that order before the
    // next step starts.
    EXPECT_EQ(take(), (CallLog{"Root.will landscape-right 0.4 width 320", "Child.will landscape-right 0.4 width 320",
                               "Sheet.will landscape-right 0.4 width 320", "Root.animate landscape-right 0.4 width 568",
                               "Child.animate landscape-right 0.4 width 568", "Sheet.animate landscape-right 0.4 width 568"}));
    EXPECT_EQ(screenOrientation(), UIInterfaceOrientation::LandscapeRight);
    EXPECT_EQ(window->interfaceOrientation(), UIInterfaceOrientation::LandscapeRight);
    EXPECT_EQ(root->interfaceOrientation(), UIInterfaceOrientation::LandscapeRight);
    EXPECT_EQ(UIScreen::mainScreen().bounds(), CGRectMake(0, 0, 568, 320));
    EXPECT_EQ(window->bounds(), CGRectMake(0, 0, 568, 320));
    EXPECT_EQ(root->view()->frame(), CGRectMake(0, 0, 568, 320));
    EXPECT_EQ(sheet->view()->frame(), CGRectMake(0, 0, 568, 320));

    // A quarter turn lasts 0.4 seconds: 0.39 still falls short, and the next 0.01 reaches the end
    // and sends the did calls.
    UITestDriver::wait(0.39);
    EXPECT_TRUE(take().empty()) << "the turn has not finished playing";
    UITestDriver::wait(0.01);
    // didRotate receives the orientation turned from, so these entries name portrait even though
    // the screen is now landscape.
    EXPECT_EQ(take(), (CallLog{"Root.did portrait 0.0 width 568", "Child.did portrait 0.0 width 568",
                               "Sheet.did portrait 0.0 width 568"}));

    // A half turn takes twice as long.
    EXPECT_TRUE(turn(UIDeviceOrientation::LandscapeRight));
    // From landscape to the opposite landscape is a half turn, so the logged duration doubles to
    // 0.8 and the wait must match.
    EXPECT_EQ(take().front(), "Root.will landscape-left 0.8 width 568");
    UITestDriver::wait(0.8);
    EXPECT_EQ(take().back(), "Sheet.did landscape-right 0.0 width 568");
    EXPECT_NE(UITestDriver::screenDump().find("Orientation: landscape-left"), std::string::npos);
}

TEST_F(OrientationTest, TheControllerThatRulesCanRefuseTheTurn) {
    struct Case {
        const char* name;
        UIUserInterfaceIdiom idiom;
        UIDeviceOrientation device;
        bool rootAutorotates;
        UIInterfaceOrientationMask rootMask;
        // When set, a controller that allows only portrait is presented in this style before the
        // device turns.
        std::optional<UIModalPresentationStyle> presented;  // a portrait-only controller presented so
        bool turns;
    };
    const auto phone = UIUserInterfaceIdiom::Phone;
    const auto pad = UIUserInterfaceIdiom::Pad;
    const auto all = UIInterfaceOrientationMaskAll;
    const Case cases[] = {
        {"autorotation off", phone, UIDeviceOrientation::LandscapeLeft, false, all, {}, false},
        {"portrait only", phone, UIDeviceOrientation::LandscapeLeft, true, UIInterfaceOrientationMaskPortrait, {}, false},
        {"upside down not listed", phone, UIDeviceOrientation::PortraitUpsideDown, true,
         UIInterfaceOrientationMaskAllButUpsideDown, {}, false},
        {"face up leaves the interface", phone, UIDeviceOrientation::FaceUp, true, all, {}, false},
        {"listed", phone, UIDeviceOrientation::PortraitUpsideDown, true, all, {}, true},
        {"a full-screen presentation rules", phone, UIDeviceOrientation::LandscapeLeft, true, all,
         UIModalPresentationStyle::FullScreen, false},
        {"a phone shows a sheet full screen", phone, UIDeviceOrientation::LandscapeLeft, true, all,
         UIModalPresentationStyle::FormSheet, false},
        {"a tablet's sheet leaves it to the presenter", pad, UIDeviceOrientation::LandscapeLeft, true, all,
         UIModalPresentationStyle::FormSheet, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UITestDriver::reset();
        UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
        auto root = make("Root");
        root->autorotates = c.rootAutorotates;
        root->mask = c.rootMask;
        show(root);
        if (c.presented) {
            auto presented = make("Presented");
            presented->mask = UIInterfaceOrientationMaskPortrait;
            presented->setModalPresentationStyle(*c.presented);
            root->presentViewControllerAnimatedCompletion(presented, false);
            UITestDriver::pump();
        }
        take();
        const CGRect before = window->bounds();

        EXPECT_EQ(turn(c.device), c.turns);
        // The device's orientation follows the call even when the interface refuses; only turn()'s
        // result and the screen show the refusal.
        EXPECT_EQ(UIDevice::currentDevice().orientation(), c.device) << "the device turns whatever the screen does";
        EXPECT_EQ(screenOrientation() != UIInterfaceOrientation::Portrait, c.turns);
        EXPECT_EQ(take().empty(), !c.turns);
        if (!c.turns) {
            EXPECT_EQ(window->bounds(), before);
        }
    }
}

TEST_F(OrientationTest, AttemptRotationFollowsTheDeviceOnceTheControllerAllowsIt) {
    auto root = make("Root");
    root->mask = UIInterfaceOrientationMaskPortrait;
    show(root);
    EXPECT_FALSE(turn(UIDeviceOrientation::LandscapeRight));
    root->mask = UIInterfaceOrientationMaskAll;
    // The device is still held in landscape-right after the refused turn. Once the mask allows it,
    // the interface catches up to the mirrored landscape-left.
    UIViewController::attemptRotationToDeviceOrientation();
    EXPECT_EQ(screenOrientation(), UIInterfaceOrientation::LandscapeLeft);
}

TEST_F(OrientationTest, APortraitOnlyScreenPresentedInLandscapeTurnsTheInterfaceAndItsDismissalTurnsItBack) {
    auto list = make("List");
    list->mask = UIInterfaceOrientationMaskAllButUpsideDown;
    show(list);
    turn(UIDeviceOrientation::LandscapeLeft);
    UITestDriver::wait(0.4);
    take();

    auto camera = make("Camera");
    camera->mask = UIInterfaceOrientationMaskPortrait;
    camera->autorotates = false;
    list->presentViewControllerAnimatedCompletion(camera, true);
    // Presenting a portrait-only controller in landscape turns the interface at once. Only List
    // hears will and animate, with width going from 568 to 320.
    EXPECT_EQ(screenOrientation(), UIInterfaceOrientation::Portrait);
    EXPECT_EQ(take(), (CallLog{"List.will portrait 0.4 width 568", "List.animate portrait 0.4 width 320"}))
        << "the screen about to come hears nothing";
    UITestDriver::wait(0.4);
    EXPECT_EQ(camera->view()->frame(), CGRectMake(0, 0, 320, 568));
    EXPECT_EQ(take(), (CallLog{"List.did landscape-right 0.0 width 320"}));
    // The camera allows only portrait and refuses autorotation, so the device's turn is refused.
    EXPECT_FALSE(turn(UIDeviceOrientation::LandscapeRight)) << "the camera does not turn";

    camera->dismissViewControllerAnimatedCompletion(true);
    UITestDriver::pump();
    // Dismissal brings back the orientation that matches the device, which is still held
    // landscape-left.
    EXPECT_EQ(screenOrientation(), UIInterfaceOrientation::LandscapeLeft) << "back to the way the device is held";
    EXPECT_EQ(window->bounds().size, CGSizeMake(568, 320));
}

TEST_F(OrientationTest, AWindowShownAfterATurnFillsTheTurnedScreen) {
    show(make("Root"));
    auto banner = std::make_shared<UIWindow>();
    ASSERT_EQ(banner->bounds().size, CGSizeMake(320, 568));
    turn(UIDeviceOrientation::LandscapeLeft);
    UITestDriver::wait(0.4);
    banner->setHidden(false);
    EXPECT_EQ(banner->bounds().size, CGSizeMake(568, 320));
    EXPECT_EQ(banner->interfaceOrientation(), UIInterfaceOrientation::LandscapeRight);
    banner->setHidden(true);
}

TEST_F(OrientationTest, ATabletSheetStaysCentredOnScreenWhenTheDeviceTurns) {
    struct Case {
        const char* name;
        UIModalPresentationStyle style;
        UIDeviceOrientation openedIn, turnedTo;
        CGRect opened, turned;
    };
    const auto form = UIModalPresentationStyle::FormSheet, page = UIModalPresentationStyle::PageSheet;
    const auto upright = UIDeviceOrientation::Portrait, sideways = UIDeviceOrientation::LandscapeLeft;
    // A form sheet of 540 by 620 is centred: upright on 768 by 1024 gives (114, 202), landscape on
    // 1024 by 768 gives (242, 74). A page sheet fills the upright screen; in landscape it becomes
    // 768 square, centred at x (1024 − 768) / 2 = 128.
    const Case cases[] = {
        {"form sheet, upright to landscape", form, upright, sideways, {114, 202, 540, 620}, {242, 74, 540, 620}},
        {"form sheet, landscape to upright", form, sideways, upright, {242, 74, 540, 620}, {114, 202, 540, 620}},
        {"page sheet, upright to landscape", page, upright, sideways, {0, 0, 768, 1024}, {128, 0, 768, 768}},
        {"page sheet, landscape to upright", page, sideways, upright, {128, 0, 768, 768}, {0, 0, 768, 1024}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UITestDriver::reset();
        UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
        UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
        // The device is turned before the root is shown, so the sheet opens directly in the
        // starting orientation.
        turn(c.openedIn);
        show(make("Root"));
        auto sheet = make("Sheet");
        sheet->setModalPresentationStyle(c.style);
        // What a finger must still reach: the sheet's bottom-right corner, where a form's last
        // control sits.
        auto corner = std::make_shared<UIView>(CGRectMake(sheet->view()->bounds().size.width - 40,
                                                          sheet->view()->bounds().size.height - 40, 40, 40));
        // Flexible left and top margins keep the corner view pinned to the bottom-right as the
        // sheet's size changes between cases.
        corner->setAutoresizingMask(UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleTopMargin);
        sheet->view()->addSubview(corner);
        window->rootViewController()->presentViewControllerAnimatedCompletion(sheet, false);
        UITestDriver::pump();
        ASSERT_EQ(sheet->view()->convertRectToView(sheet->view()->bounds(), nullptr), c.opened);

        ASSERT_TRUE(turn(c.turnedTo));
        // 0.8 seconds covers even a half turn, so the sheet's final frame is in place before it is
        // measured.
        UITestDriver::wait(0.8);
        EXPECT_EQ(sheet->view()->convertRectToView(sheet->view()->bounds(), nullptr), c.turned);
        EXPECT_TRUE(CGRectContainsRect(window->bounds(), sheet->view()->frame()));
        EXPECT_TRUE(UITestDriver::isReachable(corner));
        take();
    }
}

TEST_F(OrientationTest, TheStatusBarFollowsTheTopControllerAndTheChildItNames) {
    auto& application = UIApplication::sharedApplication();
    auto statusBar = [] {
        const auto dump = UITestDriver::screenDump();
        const auto at = dump.find("Status bar: ");
        // "Status bar: " is 12 characters long, so the value starts 12 characters past the match
        // and runs to the end of that line. An absent entry gives an empty string.
        return at == std::string::npos ? std::string() : dump.substr(at + 12, dump.find('\n', at) - at - 12);
    };
    auto list = make("List");
    list->statusBarStyle = UIStatusBarStyle::LightContent;
    auto nav = UINavigationController::initWithRootViewController(list);
    show(nav);
    EXPECT_EQ(statusBar(), "light content") << "the navigation controller hands over to its top";

    auto detail = make("Detail");
    detail->statusBarHidden = true;
    nav->pushViewControllerAnimated(detail, false);
    UITestDriver::pump();
    EXPECT_TRUE(application.isStatusBarHidden());
    EXPECT_EQ(statusBar(), "hidden");

    // A full-screen presentation takes the status bar over.
    auto camera = make("Camera");
    // A default presentation on a phone covers the screen, so the camera's own default style and
    // visible bar take over from the pushed detail.
    nav->presentViewControllerAnimatedCompletion(camera, false);
    UITestDriver::pump();
    EXPECT_EQ(statusBar(), "default");
    camera->dismissViewControllerAnimatedCompletion(false);
    UITestDriver::pump();

    // A tablet's sheet takes it only when it captures the status bar's appearance.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    auto sheet = make("Sheet");
    sheet->statusBarStyle = UIStatusBarStyle::LightContent;
    sheet->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    nav->presentViewControllerAnimatedCompletion(sheet, false);
    UITestDriver::pump();
    // Without capturing, the sheet leaves the status bar to the controller beneath, which still
    // hides it.
    EXPECT_EQ(statusBar(), "hidden");
    sheet->setModalPresentationCapturesStatusBarAppearance(true);
    EXPECT_EQ(statusBar(), "light content");
    sheet->dismissViewControllerAnimatedCompletion(false);
    UITestDriver::pump();

    // A higher window rules, unless its controller names one below.
    auto banner = std::make_shared<UIWindow>();
    banner->setWindowLevel(UIWindowLevelStatusBar);
    auto bannerController = make("Banner");
    banner->setRootViewController(bannerController);
    banner->setHidden(false);
    UITestDriver::pump();
    // The banner's window sits at the status-bar level, above the main window, so its controller
    // decides until it names nav as the child to ask.
    EXPECT_EQ(statusBar(), "default");
    bannerController->statusBarChild = nav;
    EXPECT_EQ(statusBar(), "hidden");
    banner->setHidden(true);
}

}  // namespace
