/*
 * Checks the app's view-controller, alert and progress-overlay helpers against the kit's test
 * driver: telling modal screens apart, the reveal toggle, a dismissal whose completion always
 * runs, the popover slot, alerts with dismiss and cancel callbacks, and overlays shown, hidden and
 * tied to background work. Each test builds its screens in the shown window. It then calls
 * UITestDriver::pump to run work queued on the main queue, and checks results only after that.
 * AlertTest and HudTest first show a plain screen so that alerts and overlays have a window to
 * appear in. HudTest keeps that screen so tests can hide the overlays it put up.
 */
#include <atomic>
#include <thread>

#include "Foundation/NSBundle.h"
#include "UIKit/UINavigationController.h"
#include "KitTestSupport.h"
#include "ui/UIAlertView+Helpers.h"
#include "ui/UIViewController+HUD.h"

namespace {

using UtilitiesTest = KitTest;

// The table sets the rule being checked. Being in the window's main navigation stack, as its root
// or pushed onto it, is the only non-modal case. A controller is modal when it is presented
// directly, when it sits at any depth inside a presented navigation controller, or when it has
// neither a presenter nor a navigation controller.
TEST_F(UtilitiesTest, IsModalTellsPresentedScreensFromPushedOnes) {
    auto root = std::make_shared<UIViewController>();
    auto mainStack = UINavigationController::initWithRootViewController(root);
    show(mainStack);
    auto pushed = std::make_shared<UIViewController>();
    mainStack->pushViewControllerAnimated(pushed, false);
    // Each push or presentation is pumped before the next step, so the next step builds on a
    // finished hierarchy rather than one still pending.
    UITestDriver::pump();

    auto sheetRoot = std::make_shared<UIViewController>();
    auto sheet = UINavigationController::initWithRootViewController(sheetRoot);
    sheet->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    // The sheet is presented from the pushed controller, not the root, so the presenter is itself
    // inside the main stack.
    pushed->presentViewControllerAnimatedCompletion(sheet, false);
    UITestDriver::pump();
    auto sheetSecond = std::make_shared<UIViewController>();
    sheet->pushViewControllerAnimated(sheetSecond, false);
    UITestDriver::pump();

    auto direct = std::make_shared<UIViewController>();
    sheetSecond->presentViewControllerAnimatedCompletion(direct, false);
    UITestDriver::pump();

    struct Case {
        const char* name;
        std::shared_ptr<UIViewController> controller;
        bool modal;
    };
    for (const auto& c : {Case{"root of the main stack", root, false}, Case{"pushed on the main stack", pushed, false},
                          Case{"root of a presented navigation controller", sheetRoot, true},
                          Case{"pushed in a presented navigation controller", sheetSecond, true},
                          Case{"presented directly", direct, true},
                          Case{"neither presented nor in a navigation controller", std::make_shared<UIViewController>(), true}}) {
        EXPECT_EQ(UIViewControllerFV::isModal(*c.controller), c.modal) << c.name;
    }
}

TEST_F(UtilitiesTest, AModalScreenGetsNoMenuButton) {
    auto root = std::make_shared<UIViewController>();
    show(root);
    auto sheetRoot = std::make_shared<UIViewController>();
    root->presentViewControllerAnimatedCompletion(UINavigationController::initWithRootViewController(sheetRoot), false);
    UITestDriver::pump();
    // The sheet's root is modal, so setting up the toggle must leave the left bar button empty
    // instead of adding a menu button.
    UIViewControllerFV::setupRevealToggle(*sheetRoot);
    EXPECT_EQ(sheetRoot->navigationItem()->leftBarButtonItem(), nullptr);
}

TEST_F(UtilitiesTest, DismissalAlwaysCompletesOnceAndAtOnceWhenNothingIsPresented) {
    auto root = std::make_shared<UIViewController>();
    show(root);
    int runs = 0;
    // Even with animation requested, nothing is presented here, so the completion must run before
    // the call returns. The pump that follows must not run it a second time.
    UIViewControllerFV::dismissViewControllerAnimatedAlwaysCompletion(*root, true, [&] { ++runs; });
    EXPECT_EQ(runs, 1) << "before it returns";
    UITestDriver::pump();
    EXPECT_EQ(runs, 1);

    runs = 0;
    root->presentViewControllerAnimatedCompletion(std::make_shared<UIViewController>(), false);
    UITestDriver::pump();
    UIViewControllerFV::dismissViewControllerAnimatedAlwaysCompletion(*root, true, [&] { ++runs; });
    // While a controller is presented, the completion waits for the dismissal. After two pumps it
    // has run exactly once and nothing is presented any more.
    EXPECT_EQ(runs, 0) << "waits for the dismissal";
    UITestDriver::pump();
    UITestDriver::pump();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
}

TEST_F(UtilitiesTest, ThePopoverSlotKeepsThePopoverWithItsController) {
    auto controller = std::make_shared<UIViewController>();
    // The slot starts empty. It returns the same popover object that was stored, compared by
    // pointer.
    EXPECT_EQ(UIViewControllerFV::fvPopoverController(*controller), nullptr);
    auto popover = std::make_shared<UIPopoverController>(std::make_shared<UIViewController>());
    UIViewControllerFV::setFvPopoverController(*controller, popover);
    EXPECT_EQ(UIViewControllerFV::fvPopoverController(*controller), popover);
}

class AlertTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        show(std::make_shared<UIViewController>());
    }
    // An alert whose callbacks write down which alert and button answered.
    std::shared_ptr<UIAlertView> ask(const std::string& name, std::vector<std::string> extras) {
        // "No" is the first button and acts as cancel, and the extras follow it. A tap on cancel
        // records "<name> cancel". A tap on an extra records "<name> dismiss <i>", where i counts
        // only the extras from zero. With extras {"Yes", "Always"}, a tap on "Always" records
        // index 1.
        return UIAlertViewHelpers::alertWithBodyFirstButtonNamedWithExtraButtonsOnDismissOnCancel(
            name, "", "No", extras, [this, name](long index) { calls.push_back(name + " dismiss " + std::to_string(index)); },
            [this, name] { calls.push_back(name + " cancel"); });
    }
    // Both callbacks append to this log in the order they ran, so a test can check which alert
    // answered and in what order.
    CallLog calls;
};

TEST_F(AlertTest, TheCancelButtonRunsOnlyTheCancelCallbackAndExtraButtonsCountFromZero) {
    ask("Delete?", {"Yes", "Always"});
    // tapAlertButton returns false when no visible alert has a button with that title. The ASSERT
    // stops the test there instead of checking a log that could never fill.
    ASSERT_TRUE(UITestDriver::tapAlertButton("No"));
    UITestDriver::pump();
    // The cancel button runs only the cancel callback, and the dismiss callback is not also
    // called.
    EXPECT_EQ(calls, (CallLog{"Delete? cancel"}));

    calls.clear();
    ask("Delete?", {"Yes", "Always"});
    ASSERT_TRUE(UITestDriver::tapAlertButton("Always"));
    UITestDriver::pump();
    EXPECT_EQ(calls, (CallLog{"Delete? dismiss 1"}));
}

TEST_F(AlertTest, TwoOpenAlertsEachRunTheirOwnCallbacks) {
    ask("Delete the page?", {"Yes"});
    ask("Merge the documents?", {"Yes"});
    ASSERT_EQ(UIAlertView::visibleAlertViews().size(), 2u);
    ASSERT_TRUE(UITestDriver::tapAlertButton("Yes"));  // the one on top
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tapAlertButton("Yes"));
    UITestDriver::pump();
    // The alert shown last is on top, so it answers the first tap. The log therefore names the
    // second alert before the first.
    EXPECT_EQ(calls, (CallLog{"Merge the documents? dismiss 0", "Delete the page? dismiss 0"}));
}

TEST_F(AlertTest, TheShortFormsShowTheAppTitleAndTheLocalizedOK) {
    auto alert = UIAlertViewHelpers::alertWithBody("Nothing to export.");
    EXPECT_EQ(alert->title(), "Folivo Scan");
    EXPECT_EQ(alert->message(), "Nothing to export.");
    ASSERT_EQ(alert->numberOfButtons(), 1);
    EXPECT_EQ(alert->buttonTitleAtIndex(0), NSLocalizedString("OK"));
    // The short form is shown at once with a single button, at index 0, which is also the cancel
    // button.
    EXPECT_EQ(alert->cancelButtonIndex(), 0);
    EXPECT_TRUE(alert->isVisible());
}

class HudTest : public KitTest {
protected:
    void SetUp() override {
        KitTest::SetUp();
        screen = std::make_shared<UIViewController>();
        show(screen);
    }
    std::shared_ptr<UIViewController> screen;
};

// The overlay is added to the window, not to the screen's view, and its frame matches the window's
// bounds. Its label text also appears in the screen dump.
TEST_F(HudTest, TheOverlayCoversTheWindowWithItsLabel) {
    auto hud = UIViewControllerHUD::showHudWithText(*screen, std::string("Saving…"));
    ASSERT_TRUE(hud);
    EXPECT_EQ(hud->superview(), window);
    EXPECT_EQ(hud->frame(), window->bounds());
    EXPECT_EQ(hud->label()->text(), "Saving…");
    EXPECT_FALSE(hud->label()->isHidden());
    EXPECT_NE(UITestDriver::screenDump().find("Saving…"), std::string::npos);

    // Without text the label stays hidden. After switching to determinate mode with progress 0.5,
    // the progress indicator shows. Both overlays stay in the window, so the count is 2.
    auto bare = UIViewControllerHUD::showHudWithText(*screen, std::nullopt);
    EXPECT_TRUE(bare->label()->isHidden());
    bare->setMode(ProgressHUDMode::Determinate);
    bare->setProgress(0.5);
    EXPECT_FALSE(bare->progressIndicator()->isHidden());
    EXPECT_EQ(ProgressHUD::hudsInView(window).size(), 2u);
}

TEST_F(HudTest, HideHudFromABackgroundQueueHidesOnTheMainQueueWithoutWaiting) {
    auto hud = UIViewControllerHUD::showHudWithText(*screen, std::string("Deleting…"));
    // The main thread is blocked in join while hideHud runs on the other thread. If hideHud waited
    // for the main queue, join would never return, and the unchanged count afterwards shows that
    // the hide was only queued.
    std::thread background([this] { UIViewControllerHUD::hideHud(*screen); });
    background.join();
    EXPECT_EQ(ProgressHUD::hudsInView(window).size(), 1u) << "nothing happens off the main thread";
    UITestDriver::pump();
    UITestDriver::pump();
    // After the pumps the overlay no longer counts in hudsInView, yet it stays in the view
    // hierarchy until the fade duration has passed on the driver's clock.
    EXPECT_TRUE(ProgressHUD::hudsInView(window).empty());
    // The overlay fades out, then leaves its view.
    EXPECT_NE(hud->superview(), nullptr);
    UITestDriver::wait(ProgressHUD::kFadeDuration);
    EXPECT_EQ(hud->superview(), nullptr);
}

// Overlays put up directly through ProgressHUD, or by another controller, must survive this
// screen's hideHud. One call removes both of the screen's own overlays.
TEST_F(HudTest, HidingTakesAwayOnlyTheOverlaysThisScreenShowed) {
    // Another job's overlay on the same window, as an import puts up its "Importing…".
    auto importing = ProgressHUD::showInViewAnimated(window, true);
    importing->setLabelText("Importing…");
    auto other = std::make_shared<UIViewController>();
    // The other controller is never shown, yet its overlay still lands on the same window, as the
    // list of labels below proves.
    auto othersHud = UIViewControllerHUD::showHudWithText(*other, std::string("Deleting…"));
    UIViewControllerHUD::showHudWithText(*screen, std::string("Rotating"));
    UIViewControllerHUD::showHudWithText(*screen, std::string("Enhancing"));

    // Called on the main thread, the hide takes effect at once, so the labels are read without
    // pumping.
    UIViewControllerHUD::hideHud(*screen);
    std::vector<std::string> left;
    for (const auto& hud : ProgressHUD::hudsInView(window)) left.push_back(hud->labelText());
    // hudsInView lists the overlays in the order they were shown.
    EXPECT_EQ(left, (std::vector<std::string>{"Importing…", "Deleting…"}));

    UIViewControllerHUD::hideHud(*screen);
    EXPECT_EQ(ProgressHUD::hudsInView(window).size(), 2u) << "a second hide finds nothing more of its own";
    UIViewControllerHUD::hideHud(*other);
    EXPECT_EQ(ProgressHUD::hudsInView(window), std::vector<std::shared_ptr<ProgressHUD>>{importing});
    // No controller owns this overlay, so no hideHud removes it. The test hides it itself, without
    // animation.
    importing->hideAnimated(false);
}

TEST_F(HudTest, AnOverlayRunningAnOperationHidesWhenItReturns) {
    std::atomic<bool> ranOffMain{false};
    std::atomic<bool> done{false};
    // The operation runs off the main thread, and the overlay goes away once it returns. The two
    // flags are atomics because the background thread writes them while the main thread reads
    // them.
    UIViewControllerHUD::showHudWithTextWhileExecuting(*screen, std::string("Merging…"), [&] {
        ranOffMain = !isMainThread();
        done = true;
    });
    // The loop runs until no overlay is left. Its 200000-pass cap turns a hang into a test
    // failure. While the operation has not finished, it yields so the background thread gets to
    // run.
    for (int i = 0; i < 200000 && !ProgressHUD::hudsInView(window).empty(); ++i) {
        UITestDriver::pump();
        if (!done) std::this_thread::yield();
    }
    EXPECT_TRUE(done);
    EXPECT_TRUE(ranOffMain);
    EXPECT_TRUE(ProgressHUD::hudsInView(window).empty());
}

}  // namespace
