/*
 * Drives view controllers through pushes, pops, presentations, dismissals, child containment,
 * split views and popovers, and checks the appearance calls each step logs and the state it
 * leaves. Every controller is a RecordingController writing into one shared call log, and take()
 * hands back the calls so far and empties the log, so each step is checked on its own. The
 * UIKitTest fixture gives a fresh screen and virtual time. UITestDriver::pump runs the main queue,
 * which is where the "did" half of an animated transition and the completions happen. The tests
 * that loop over cases call UITestDriver::reset at the top of each pass so each pass starts from a
 * clean screen.
 */
#include <gtest/gtest.h>

#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIPopoverController.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UISplitViewController.h"
#include "UIKitTestSupport.h"
#include "support/Images.h"

namespace {

class ViewControllerTest : public UIKitTest {
protected:
    // One log is shared by every controller made by make(), so it keeps the order of calls across
    // controllers, not just within one.
    std::shared_ptr<CallLog> log = std::make_shared<CallLog>();
    std::shared_ptr<RecordingController> make(const std::string& name) {
        return std::make_shared<RecordingController>(name, log);
    }
    // Copies, then clears, so a later take() sees only calls made after this one. Calling it and
    // ignoring the result, as after show(), drops the first-appearance calls.
    CallLog take() {
        CallLog taken = *log;
        log->clear();
        return taken;
    }
};

TEST_F(ViewControllerTest, PushAndPopRunTheCycleWithTheLeavingControllerFirst) {
    auto a = make("A");
    auto b = make("B");
    auto nav = UINavigationController::initWithRootViewController(a);
    show(nav);
    // show() pumps once, so the root's first appearance is already complete when it returns.
    EXPECT_EQ(take(), (CallLog{"A.viewDidLoad", "A.viewWillAppear", "A.viewDidAppear"}));

    nav->pushViewControllerAnimated(b, true);
    // The "will" half at once, the "did" half when the main queue runs.
    EXPECT_EQ(take(), (CallLog{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear"}));
    UITestDriver::pump();
    EXPECT_EQ(take(), (CallLog{"A.viewDidDisappear", "B.viewDidAppear"}));
    // After the pump, B is the navigation controller's child and is in the window, while A's view
    // has left the window.
    EXPECT_EQ(b->parentViewController(), nav);
    EXPECT_EQ(b->view()->window(), window);
    EXPECT_EQ(a->view()->window(), nullptr);
    // The back button carries the title of the controller below, and that title comes from its
    // name via the RecordingController constructor.
    EXPECT_EQ(nav->navigationBar()->backButtonTitle(), "A");

    EXPECT_EQ(nav->popViewControllerAnimated(true), b);
    EXPECT_EQ(take(), (CallLog{"B.viewWillDisappear", "A.viewWillAppear"}));
    UITestDriver::pump();
    EXPECT_EQ(take(), (CallLog{"B.viewDidDisappear", "A.viewDidAppear"}));
    EXPECT_EQ(b->parentViewController(), nullptr);
    // With only the root left, pop refuses and returns null rather than emptying the stack.
    EXPECT_EQ(nav->popViewControllerAnimated(true), nullptr);
}

// A title that would overlap a long back button moves aside instead of covering it.
TEST_F(ViewControllerTest, TheBarTitleGivesWayToALongBackButton) {
    // The long name becomes the root's title and so becomes the back button's text once the next
    // screen is pushed, which makes the back button wide.
    auto nav = UINavigationController::initWithRootViewController(make("All the documents of the year"));
    show(nav);
    auto next = make("B");
    auto titleView = std::make_shared<UIView>(CGRectMake(0, 0, 160, 30));
    next->navigationItem()->setTitleView(titleView);
    nav->pushViewControllerAnimated(next, false);
    UITestDriver::pump();
    auto bar = nav->navigationBar();
    // Laid out by hand so that the frames read below are current.
    bar->layoutSubviews();
    const CGRect back = bar->backButton()->frame();
    // The title view must start at or to the right of the back button's right edge, and the next
    // line checks that it still ends inside the bar.
    EXPECT_GE(titleView->frame().origin.x, CGRectGetMaxX(back)) << "the title covers the back button";
    EXPECT_LE(CGRectGetMaxX(titleView->frame()), bar->bounds().size.width);
}

// A screen shows the toolbar only with items of its own: one put in front after a screen with a
// toolbar (as the side menu does) or pushed over it shows no empty bar and gets the room.
TEST_F(ViewControllerTest, TheToolbarShowsOnlyUnderAScreenThatHasToolbarItems) {
    // Laid out above the bars rather than under them, so that the frames show the room each gets.
    auto screen = [this](const std::string& name) {
        auto c = make(name);
        // Without extended edges the view's bottom shows whether the toolbar took room from it.
        c->setEdgesForExtendedLayout(UIRectEdgeNone);
        return c;
    };
    auto withItems = [&](const std::string& name) {
        auto c = screen(name);
        // An empty target and action are enough, since the item is never tapped.
        c->setToolbarItems({UIBarButtonItem::initWithTitleStyleTargetAction("Export", UIBarButtonItemStyle::Bordered, {})});
        return c;
    };
    auto document = withItems("Document");
    auto nav = UINavigationController::initWithRootViewController(document);
    show(nav);
    // Asks for the toolbar once. Later, each screen's items decide whether it actually shows.
    nav->setToolbarHidden(false);
    UITestDriver::pump();
    // Taken while the toolbar shows, so each bottom checked below is either this full height or
    // this height less UIToolbar::kHeight.
    const CGFloat fullHeight = nav->view()->bounds().size.height;
    // The hidden flag and the screen dump must agree, so a bar that is unhidden but not drawn, or
    // drawn but hidden, fails the check.
    auto toolbarShown = [&] { return !nav->toolbar()->isHidden() && UITestDriver::screenDump().find("Toolbar:") != std::string::npos; };
    auto bottomOf = [&](const std::shared_ptr<UIViewController>& c) { return CGRectGetMaxY(c->view()->frame()); };
    EXPECT_TRUE(toolbarShown());
    EXPECT_EQ(bottomOf(document), fullHeight - UIToolbar::kHeight);

    auto uploads = screen("Uploads");
    // Replacing the whole stack with an itemless screen drops the bar even though
    // setToolbarHidden(false) still holds, and that screen gets the full height.
    nav->setViewControllersAnimated({uploads}, false);
    UITestDriver::pump();
    EXPECT_FALSE(toolbarShown());
    EXPECT_EQ(bottomOf(uploads), fullHeight);

    auto sharing = screen("Sharing");
    // A second itemless replacement in a row keeps the bar away.
    nav->setViewControllersAnimated({sharing}, false);
    UITestDriver::pump();
    EXPECT_FALSE(toolbarShown());

    auto pushed = withItems("Pushed");
    // Pushing a screen with items brings the bar back, and popping back to the itemless screen
    // removes it again.
    nav->pushViewControllerAnimated(pushed, false);
    UITestDriver::pump();
    EXPECT_TRUE(toolbarShown()) << "the bar was asked for and is not hidden";
    EXPECT_EQ(bottomOf(pushed), fullHeight - UIToolbar::kHeight);
    nav->popViewControllerAnimated(false);
    UITestDriver::pump();
    EXPECT_FALSE(toolbarShown());

    // Items given to a screen already on show take effect at the next pump.
    sharing->setToolbarItems({UIBarButtonItem::initWithTitleStyleTargetAction("Share", UIBarButtonItemStyle::Bordered, {})});
    UITestDriver::pump();
    EXPECT_TRUE(toolbarShown()) << "items given on screen bring the bar";
    EXPECT_EQ(bottomOf(sharing), fullHeight - UIToolbar::kHeight);
    // An explicit hide wins over the items the screen has.
    nav->setToolbarHidden(true);
    UITestDriver::pump();
    EXPECT_FALSE(toolbarShown());
}

TEST_F(ViewControllerTest, ASecondTransitionFinishesTheFirstBeforeItStarts) {
    auto a = make("A");
    auto nav = UINavigationController::initWithRootViewController(a);
    show(nav);
    take();
    // The animated push still waits for its "did" half when the second push arrives.
    nav->pushViewControllerAnimated(make("B"), true);
    nav->pushViewControllerAnimated(make("C"), false);
    UITestDriver::pump();
    // Everything lands in one pump, and the first push's whole cycle comes before any of C's
    // calls: the unanimated push finishes A to B before it starts.
    EXPECT_EQ(take(), (CallLog{"B.viewDidLoad", "A.viewWillDisappear", "B.viewWillAppear", "A.viewDidDisappear",
                               "B.viewDidAppear", "C.viewDidLoad", "B.viewWillDisappear", "C.viewWillAppear",
                               "B.viewDidDisappear", "C.viewDidAppear"}));
    // Pushing the controller that is already on top throws.
    EXPECT_THROW(nav->pushViewControllerAnimated(nav->topViewController(), false), std::exception);
}

TEST_F(ViewControllerTest, PresentAndDismissCoverThePresenterAndItsChildren) {
    auto root = make("Root");
    auto child = make("Child");
    // The usual containment order: add the child, put its view in, then announce the move. The
    // child then follows the root's appearance, root first.
    root->addChildViewController(child);
    root->view()->addSubview(child->view());
    child->didMoveToParentViewController(root);
    show(root);
    EXPECT_EQ(take(), (CallLog{"Root.viewDidLoad", "Child.viewDidLoad", "Root.viewWillAppear", "Child.viewWillAppear",
                               "Root.viewDidAppear", "Child.viewDidAppear"}));

    auto sheet = make("Sheet");
    auto nav = UINavigationController::initWithRootViewController(sheet);
    int presented = 0;
    // Presented from the embedded child. The counter shows that the completion runs once, and only
    // after the pump.
    child->presentViewControllerAnimatedCompletion(nav, true, [&] { ++presented; });
    // The whole root, child included, will disappear, because the presentation covers the root's
    // view.
    EXPECT_EQ(take(), (CallLog{"Sheet.viewDidLoad", "Root.viewWillDisappear", "Child.viewWillDisappear", "Sheet.viewWillAppear"}));
    EXPECT_EQ(presented, 0);
    UITestDriver::pump();
    EXPECT_EQ(take(), (CallLog{"Root.viewDidDisappear", "Child.viewDidDisappear", "Sheet.viewDidAppear"}));
    EXPECT_EQ(presented, 1);

    // The root of the chain presents; an embedded child is not presented by anyone.
    EXPECT_EQ(nav->presentingViewController(), root);
    EXPECT_EQ(sheet->presentingViewController(), root);
    EXPECT_EQ(child->presentedViewController(), nav);
    EXPECT_EQ(child->presentingViewController(), nullptr);
    // The driver's top controller reaches inside the presented navigation controller to its
    // visible child.
    EXPECT_EQ(UITestDriver::topViewController(), sheet);

    int dismissed = 0;
    // Asked of the sheet inside the presented navigation controller, yet the call ends the whole
    // presentation and brings back the root and the child.
    sheet->dismissViewControllerAnimatedCompletion(true, [&] { ++dismissed; });
    EXPECT_EQ(take(), (CallLog{"Sheet.viewWillDisappear", "Root.viewWillAppear", "Child.viewWillAppear"}));
    UITestDriver::pump();
    EXPECT_EQ(take(), (CallLog{"Sheet.viewDidDisappear", "Root.viewDidAppear", "Child.viewDidAppear"}));
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(nav->presentingViewController(), nullptr);
    EXPECT_EQ(nav->view()->window(), nullptr);

    // Nothing left to dismiss: the platform runs no completion.
    root->dismissViewControllerAnimatedCompletion(true, [&] { ++dismissed; });
    UITestDriver::pump();
    EXPECT_EQ(dismissed, 1);
}

TEST_F(ViewControllerTest, ASecondPresentationOverAPresentingControllerIsRefused) {
    auto root = make("Root");
    show(root);
    root->presentViewControllerAnimatedCompletion(make("First"), false);
    UITestDriver::pump();
    bool completed = false;
    // The second presentation is refused: its completion never runs and the first stays presented.
    root->presentViewControllerAnimatedCompletion(make("Second"), false, [&] { completed = true; });
    UITestDriver::pump();
    EXPECT_FALSE(completed);
    EXPECT_EQ(root->presentedViewController()->title(), "First");
}

TEST_F(ViewControllerTest, APresentationOrDismissalAskedForWhileOneIsUnderWayIsRefusedWithTheWarning) {
    struct Case {
        const char* name;
        bool dismissFirst;   // the transition under way: a dismissal, else a presentation
        bool thenDismiss;    // what is asked for meanwhile: a dismissal, else a presentation
        const char* warning;
    };
    // A refused presentation names the transition under way, while a refused dismissal gets one
    // message in both cases.
    const Case cases[] = {
        {"present during a presentation", false, false, "while a presentation is in progress!"},
        {"present during a dismissal", true, false, "while a dismissal is in progress!"},
        {"dismiss during a presentation", false, true, "while a presentation or dismiss is in progress!"},
        {"dismiss during a dismissal", true, true, "while a presentation or dismiss is in progress!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives each case a fresh screen. The call log is cleared separately by take() below.
        UITestDriver::reset();
        auto root = make("Root");
        show(root);
        auto first = make("First");
        int firstDone = 0;
        if (c.dismissFirst) {
            // For a dismissal under way, the presentation is first finished with a pump, so only
            // the animated dismissal is left waiting for its "did" half.
            root->presentViewControllerAnimatedCompletion(first, true);
            UITestDriver::pump();
            root->dismissViewControllerAnimatedCompletion(true, [&] { ++firstDone; });
        } else {
            root->presentViewControllerAnimatedCompletion(first, true, [&] { ++firstDone; });
        }
        take();

        // Captures log output from this point, so that exactly the one warning of the refused call
        // is counted.
        folivo::test::LogCapture log;
        bool secondDone = false;
        if (c.thenDismiss) root->dismissViewControllerAnimatedCompletion(true, [&] { secondDone = true; });
        else root->presentViewControllerAnimatedCompletion(make("Second"), true, [&] { secondDone = true; });
        EXPECT_TRUE(take().empty()) << "the refused transition starts no appearance cycle";
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_NE(log.lines()[0].find(c.warning), std::string::npos) << log.lines()[0];
        EXPECT_EQ(firstDone, 0) << "the transition under way is not cut short";

        // The pump finishes only the first transition. The refused call's completion never runs.
        UITestDriver::pump();
        EXPECT_EQ(firstDone, 1);
        EXPECT_FALSE(secondDone);
        // The presentation is as the first transition left it: gone after a dismissal, otherwise
        // the first controller.
        EXPECT_EQ(root->presentedViewController(), c.dismissFirst ? nullptr : first);
        EXPECT_EQ(UITestDriver::topViewController(), c.dismissFirst ? root : first);
    }
}

TEST_F(ViewControllerTest, PresentingFromTheCompletionOfADismissalWorks) {
    auto root = make("Root");
    show(root);
    root->presentViewControllerAnimatedCompletion(make("First"), true);
    UITestDriver::pump();
    folivo::test::LogCapture log;
    auto second = make("Second");
    // The completion presents again. By the time it runs the dismissal has finished, so no "in
    // progress" warning is logged.
    root->dismissViewControllerAnimatedCompletion(true, [&] { root->presentViewControllerAnimatedCompletion(second, true); });
    UITestDriver::pump();
    // The second pump lets the presentation started inside the completion finish its cycle before
    // its state is checked.
    UITestDriver::pump();
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(UITestDriver::topViewController(), second);
    EXPECT_EQ(second->appearance(), UIViewControllerAppearance::Appeared);
}

TEST_F(ViewControllerTest, SheetsCoverThePresenterOnAPhoneOnly) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        UIModalPresentationStyle style;
        bool coversPresenter;
        CGSize size;
    };
    // A form sheet on a phone fills the 320 × 568 screen and covers the presenter. On a pad it is
    // 540 × 620 and the presenter stays. Full screen on a pad takes all of 768 × 1024.
    for (const auto& c : {Case{UIUserInterfaceIdiom::Phone, UIModalPresentationStyle::FormSheet, true, {320, 568}},
                          Case{UIUserInterfaceIdiom::Pad, UIModalPresentationStyle::FormSheet, false, {540, 620}},
                          Case{UIUserInterfaceIdiom::Pad, UIModalPresentationStyle::FullScreen, true, {768, 1024}}}) {
        UITestDriver::reset();
        // The driver reset leaves this fixture's own log alone, so it is cleared by hand.
        log->clear();
        UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
        if (c.idiom == UIUserInterfaceIdiom::Pad) UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
        auto root = make("Root");
        show(root);
        take();
        auto sheet = make("Sheet");
        sheet->setModalPresentationStyle(c.style);
        root->presentViewControllerAnimatedCompletion(sheet, true);
        UITestDriver::pump();
        const auto calls = take();
        // The presenter counts as having left the screen only if its viewDidDisappear was logged.
        const bool rootLeft = std::find(calls.begin(), calls.end(), "Root.viewDidDisappear") != calls.end();
        EXPECT_EQ(rootLeft, c.coversPresenter) << static_cast<int>(c.idiom) << "/" << static_cast<int>(c.style);
        EXPECT_EQ(sheet->view()->frame().size, c.size);
    }
}

TEST_F(ViewControllerTest, AChildAddedOnScreenHearsTheWholeCycleAtOnce) {
    auto root = make("Root");
    show(root);
    auto child = make("Child");
    root->addChildViewController(child);
    // Clears the earlier calls so that only those caused by inserting the view are checked.
    take();
    // Putting the view into one already on screen loads it and runs its whole cycle at once, with
    // no pump.
    root->view()->addSubview(child->view());
    EXPECT_EQ(take(), (CallLog{"Child.viewDidLoad", "Child.viewWillAppear", "Child.viewDidAppear"}));
    // Removal mirrors insertion: announce it, take the view out, then detach from the parent.
    // Taking the view out is what brings the two disappear calls.
    child->willMoveToParentViewController(nullptr);
    child->view()->removeFromSuperview();
    child->removeFromParentViewController();
    EXPECT_EQ(take(), (CallLog{"Child.viewWillDisappear", "Child.viewDidDisappear"}));
}

TEST_F(ViewControllerTest, HidingTheWindowTakesItsRootOffScreen) {
    auto root = make("Root");
    show(root);
    take();
    // After the pump, hiding the key window takes its root off screen and leaves no key window.
    window->setHidden(true);
    UITestDriver::pump();
    EXPECT_EQ(take(), (CallLog{"Root.viewWillDisappear", "Root.viewDidDisappear"}));
    EXPECT_EQ(UIWindow::keyWindow(), nullptr);
}

TEST_F(ViewControllerTest, TheEditButtonTogglesEditingAndItsTitle) {
    auto list = make("List");
    auto nav = UINavigationController::initWithRootViewController(list);
    show(nav);
    list->navigationItem()->setRightBarButtonItem(list->editButtonItem());
    // tap() reports whether a tap reached something with that title, so a false result stops the
    // test here.
    ASSERT_TRUE(UITestDriver::tap("Edit"));
    EXPECT_TRUE(list->isEditing());
    EXPECT_EQ(list->editButtonItem()->title(), "Done");
    ASSERT_TRUE(UITestDriver::tap("Done"));
    EXPECT_FALSE(list->isEditing());
}

TEST_F(ViewControllerTest, ASplitViewShowsDetailsBesideTheMasterOnATabletAndPushesThemOnAPhone) {
    for (auto idiom : {UIUserInterfaceIdiom::Pad, UIUserInterfaceIdiom::Phone}) {
        UITestDriver::reset();
        UIDevice::currentDevice().setUserInterfaceIdiom(idiom);
        auto list = make("List");
        auto master = UINavigationController::initWithRootViewController(list);
        auto split = std::make_shared<UISplitViewController>();
        // The second slot holds an empty detail screen for showDetail to replace on a pad.
        split->setViewControllers({master, UINavigationController::initWithRootViewController(make("Empty"))});
        show(split);
        auto document = make("Document");
        // The same call puts the document beside the master on a pad and pushes it onto the
        // master's stack on a phone.
        list->showDetailViewControllerSender(document, list);
        UITestDriver::pump();
        if (idiom == UIUserInterfaceIdiom::Pad) {
            ASSERT_EQ(split->viewControllers().size(), 2u);
            EXPECT_EQ(split->viewControllers()[1], document);
            EXPECT_EQ(master->viewControllers().size(), 1u);
            EXPECT_EQ(document->appearance(), UIViewControllerAppearance::Appeared);
        } else {
            EXPECT_EQ(master->topViewController(), document);
        }
    }
}

class PopoverDelegate : public UIPopoverControllerDelegate {
public:
    int dismissals = 0;
    // Counts the dismissal notices, so the test can check there is exactly one.
    void popoverControllerDidDismissPopover(UIPopoverController&) override { ++dismissals; }
};

TEST_F(ViewControllerTest, APopoverShowsBesideItsBarButtonAndClosesOnATapOutside) {
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
    auto root = make("Root");
    auto tags = UIBarButtonItem::initWithTitleStyleTargetAction("Tags", UIBarButtonItemStyle::Plain, {});
    root->navigationItem()->setRightBarButtonItem(tags);
    show(UINavigationController::initWithRootViewController(root));
    take();

    auto content = make("Popover");
    content->setPreferredContentSize(CGSizeMake(320, 420));
    auto popover = std::make_shared<UIPopoverController>(content);
    auto delegate = std::make_shared<PopoverDelegate>();
    popover->setDelegate(delegate);
    popover->presentPopoverFromBarButtonItemPermittedArrowDirectionsAnimated(tags, UIPopoverArrowDirectionAny, true);
    UITestDriver::pump();
    EXPECT_EQ(take(), (CallLog{"Popover.viewDidLoad", "Popover.viewWillAppear", "Popover.viewDidAppear"}));
    // Both rects are converted with a null target view so their positions can be compared.
    const CGRect frame = content->view()->convertRectToView(content->view()->bounds(), nullptr);
    const CGRect anchor = tags->view()->convertRectToView(tags->view()->bounds(), nullptr);
    EXPECT_EQ(frame.size, CGSizeMake(320, 420));
    // The popover opens below its bar button.
    EXPECT_GT(frame.origin.y, CGRectGetMaxY(anchor));
    EXPECT_TRUE(UITestDriver::isReachable(content->view()));
    EXPECT_FALSE(UITestDriver::tap("Tags"));  // the popover takes the touches around it

    // A tap outside closes the popover, runs its disappearance, tells the delegate once and frees
    // the bar button to take taps again.
    ASSERT_TRUE(UITestDriver::tapOutside());
    UITestDriver::pump();
    EXPECT_EQ(take(), (CallLog{"Popover.viewWillDisappear", "Popover.viewDidDisappear"}));
    EXPECT_EQ(delegate->dismissals, 1);
    EXPECT_FALSE(popover->isPopoverVisible());
    EXPECT_TRUE(UITestDriver::tap("Tags"));
}

}  // namespace
