/*
 * Exercises the console's command language against a simulated app: each test builds a window
 * under virtual time, sends command lines through run, and compares the text answer with the state
 * the command changed. Bad arguments must produce a single-line refusal and leave the screen and
 * sensors as they were. UITestDriver, the accelerometer source and the shared application are
 * singletons, so fixtures reset them in SetUp and TearDown, and tests without a fixture reset them
 * themselves. Command-line options, registered commands and the wait for idle are checked through
 * parseArguments, usage, registerCommand and waitUntilIdle.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Console/Console.h"
#include "CoreMotion/CMAccelerometerSource.h"
#include "Dispatch/Dispatch.h"
#include "UIKit/UIPanGestureRecognizer.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIButton.h"
#include "UIKit/UITableView.h"
#include "UIKit/UITableViewCell.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UITextField.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "support/TempDir.h"

namespace {

// Collects everything one command writes into a string, so tests compare whole answers, including
// the trailing newline.
std::string run(const std::string& line) {
    std::ostringstream out;
    Console::executeCommand(line, out);
    return out.str();
}

// A screen with a card that follows a one-finger pan, as a draggable handle does.
class ConsoleCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Virtual time lets gestures and pumped run loops advance without real waiting.
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        CMAccelerometerSource::sharedSource().reset();
        auto controller = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        UITestDriver::pump();

        card = std::make_shared<UIView>(CGRectMake(50, 100, 40, 40));
        // The finger lands on this subview, which has no recognizer of its own; drag must still
        // reach the pan on its ancestor, the card.
        card->addSubview(std::make_shared<UIView>(CGRectMake(0, 0, 20, 20)));  // what a finger lands on
        auto pan = std::make_shared<UIPanGestureRecognizer>([this](UIGestureRecognizer& g) {
            auto& recognizer = static_cast<UIPanGestureRecognizer&>(g);
            states.push_back(recognizer.state());
            // The centre at Began is the base, and each later callback adds the total translation
            // so far: centre (70,120) plus a drag of (100,60) gives (170,180), so the frame's
            // origin becomes (150,160).
            if (recognizer.state() == UIGestureRecognizerState::Began) startCentre = card->center();
            const CGPoint t = recognizer.translationInView(card->superview());
            card->setCenter({startCentre.x + t.x, startCentre.y + t.y});
            // Kept in the superview's coordinates; the first drag test expects (155,165), the
            // start (55,105) plus (100,60).
            lastLocation = recognizer.locationInView(card->superview());
        });
        card->addGestureRecognizer(pan);
        controller->view()->addSubview(card);
    }
    void TearDown() override {
        UITestDriver::reset();
        CMAccelerometerSource::sharedSource().reset();
        window.reset();
    }

    // Converts a point in the root view to window coordinates (nullptr target), which are the
    // coordinates drag takes.
    CGPoint onScreen(CGPoint inRoot) const {
        return window->rootViewController()->view()->convertPointToView(inRoot, nullptr);
    }

    std::shared_ptr<UIWindow> window;
    UIViewPtr card;
    CGPoint startCentre{};
    CGPoint lastLocation{};
    std::vector<UIGestureRecognizerState> states;
};

TEST_F(ConsoleCommandTest, DragPansTheViewUnderTheFingerFromStartToEnd) {
    // (55,105) lies inside the card's 20x20 subview, which covers 50 to 70 across and 100 to 120
    // down.
    const CGPoint from = onScreen({55, 105});  // on the card's subview, which has no pan of its own
    // Coordinates are truncated to whole numbers; the end point is 100 to the right and 60 down.
    const std::string line = "drag " + std::to_string(int(from.x)) + " " + std::to_string(int(from.y)) + " " +
                             std::to_string(int(from.x) + 100) + " " + std::to_string(int(from.y) + 60);
    const std::string answer = run(line);

    EXPECT_EQ(answer.find("drag: UIView from ("), 0u) << answer;
    // Exactly one newline: the whole drag is reported on one line.
    EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 1) << answer;
    EXPECT_EQ(card->frame(), CGRectMake(150, 160, 40, 40));
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states.front(), UIGestureRecognizerState::Began);
    EXPECT_EQ(states.back(), UIGestureRecognizerState::Ended);
    // At least two Changed states show the drag arrives as several moves, not one jump.
    EXPECT_GE(std::count(states.begin(), states.end(), UIGestureRecognizerState::Changed), 2) << "moves along the way";
    EXPECT_EQ(lastLocation, CGPointMake(155, 165)) << "ends at the end point";
}

TEST_F(ConsoleCommandTest, DragWhereNoPanTakesItMovesNothing) {
    // (200,300) lies outside the card, so nothing under it has a pan.
    const CGPoint empty = onScreen({200, 300});
    std::ostringstream line;
    line << "drag " << empty.x << " " << empty.y << " 10 10";
    EXPECT_EQ(run(line.str()).rfind("drag: nothing at (", 0), 0u);
    // With the card's only recognizer disabled, a point on the card also counts as nothing.
    card->gestureRecognizers().front()->setEnabled(false);
    const CGPoint onCard = onScreen({70, 120});
    // Clears the stream before building the second command line.
    line.str("");
    line << "drag " << onCard.x << " " << onCard.y << " 10 10";
    EXPECT_EQ(run(line.str()).rfind("drag: nothing at (", 0), 0u) << "a disabled recognizer takes no pan";
    EXPECT_EQ(card->frame(), CGRectMake(50, 100, 40, 40));
    // No pan callback ran in either case, so no state was recorded.
    EXPECT_TRUE(states.empty());
}

TEST_F(ConsoleCommandTest, TiltSetsTheAccelerometerReading) {
    // The answer echoes the three values in the same short number form.
    EXPECT_EQ(run("tilt 0.5 -0.25 -1"), "tilt: the accelerometer reads 0.5 -0.25 -1\n");
    const auto reading = CMAccelerometerSource::sharedSource().reading();
    EXPECT_DOUBLE_EQ(reading.x, 0.5);
    EXPECT_DOUBLE_EQ(reading.y, -0.25);
    EXPECT_DOUBLE_EQ(reading.z, -1);
}

TEST_F(ConsoleCommandTest, BadArgumentsAreRefusedWithAWordAndChangeNothing) {
    struct Case {
        const char* line;
        const char* answerStart;
    };
    // The cases cover too few, too many, non-numeric, suffixed (90px) and non-finite (nan, inf)
    // arguments; each must be refused with its command's own wording.
    const Case cases[] = {
        {"drag", "drag: four numbers"},          {"drag 70 120 80", "drag: four numbers"},
        {"drag 70 120 80 90 100", "drag: four numbers"}, {"drag 70 120 80 x", "drag: four numbers"},
        {"drag 70 120 80 90px", "drag: four numbers"},   {"drag 70 120 nan 90", "drag: four numbers"},
        {"tilt", "tilt: three numbers"},          {"tilt 0 -1", "tilt: three numbers"},
        {"tilt 0 -1 inf", "tilt: three numbers"}, {"tilt up down left", "tilt: three numbers"},
    };
    for (const auto& c : cases) {
        const std::string answer = run(c.line);
        // rfind(prefix, 0) returns 0 only when the answer starts with the expected text.
        EXPECT_EQ(answer.rfind(c.answerStart, 0), 0u) << c.line << " -> " << answer;
        EXPECT_EQ(std::count(answer.begin(), answer.end(), '\n'), 1) << c.line;
    }
    EXPECT_EQ(card->frame(), CGRectMake(50, 100, 40, 40));
    const auto reading = CMAccelerometerSource::sharedSource().reading();
    // y still equals the upright value set by reset, so no refused tilt reached the source.
    EXPECT_EQ(reading.y, CMAccelerometerSource::kUpright.y);
}

// Prepends a program name as argv[0] and passes pointers into the local strings, which stay alive
// until parseArguments returns.
Console::Options parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "folivo");
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    return Console::parseArguments(static_cast<int>(argv.size()), argv.data());
}

TEST(ConsoleOptionsTest, TheCameraTakesAnExistingFolderAndRefusesAnythingElse) {
    folivo::test::TempDir dir;
    const auto file = dir.path() / "photo.jpg";
    // A regular file gives a path that exists but is not a folder.
    std::ofstream(file) << "not a folder";

    const auto good = parse({"--camera", dir.path().string(), "--idiom", "tablet"});
    EXPECT_EQ(good.error, "");
    EXPECT_EQ(good.cameraFolder, dir.path());
    // The word tablet maps to the Pad idiom.
    EXPECT_EQ(good.idiom, UIUserInterfaceIdiom::Pad);

    struct Case {
        std::vector<std::string> arguments;
        std::string error;
    };
    // Each bad camera value must give its own reason and leave cameraFolder empty.
    for (const auto& c : {
             Case{{"--camera"}, "--camera needs a value"},
             Case{{"--camera", (dir.path() / "gone").string()}, "--camera: no folder " + (dir.path() / "gone").string()},
             Case{{"--camera", file.string()}, "--camera: " + file.string() + " is not a folder"},
         }) {
        const auto options = parse(c.arguments);
        EXPECT_EQ(options.error, c.error) << c.arguments.back();
        EXPECT_FALSE(options.cameraFolder) << c.arguments.back();
    }
    // The usage text documents the camera option.
    EXPECT_NE(Console::usage().find("[--camera DIR]"), std::string::npos);
}

}  // namespace

namespace {

TEST(ConsoleRegisteredCommandsTest, AnAreaAddsACommandButCannotReplaceABuiltIn) {
    std::vector<std::string> heard;
    // A registered command receives everything after the command word as one argument.
    Console::registerCommand("press", "press WHAT", [&heard](const std::string& argument, std::ostream& out) {
        heard.push_back(argument);
        out << "pressed " << argument << "\n";
    });
    // Registered under a built-in's name to check that it cannot take over quit; heard below holds
    // only the press argument.
    Console::registerCommand("quit", "quit", [&heard](const std::string&, std::ostream&) { heard.push_back("quit"); });

    EXPECT_EQ(run("press the red one"), "pressed the red one\n");
    // An unknown command's answer lists the commands with their usage strings, including
    // registered ones.
    EXPECT_NE(run("no-such-command").find("press WHAT"), std::string::npos) << "listed among the commands";
    EXPECT_NE(Console::usage().find("press WHAT"), std::string::npos);
    EXPECT_EQ(heard, std::vector<std::string>{"the red one"});

    // After unregistering, the word is unknown again, and no registration is left behind for later
    // tests.
    Console::unregisterCommand("press");
    EXPECT_NE(run("press again").find("unknown command"), std::string::npos);
}

}  // namespace

namespace {

TEST(ConsoleEraseTest, EraseDeletesCharactersOrTheWholeTextOfTheFieldBeingEdited) {
    DispatchClock::useVirtualTime();
    UITestDriver::reset();
    auto controller = std::make_shared<UIViewController>();
    auto window = std::make_shared<UIWindow>();
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    auto field = std::make_shared<UITextField>(CGRectMake(10, 100, 200, 30));
    controller->view()->addSubview(field);
    UITestDriver::pump();

    EXPECT_NE(run("erase").find("no text field is being edited"), std::string::npos);
    // The field must be first responder for type and erase to act on it.
    ASSERT_TRUE(field->becomeFirstResponder());
    run("type Größe 12");
    // Removes the last three characters, " 12", leaving Größe.
    run("erase 3");
    EXPECT_EQ(field->text(), "Größe");
    // A count that is not a number is refused with its own reason.
    EXPECT_NE(run("erase many").find("not a number"), std::string::npos);
    // Without a count, erase clears the whole text.
    run("erase");
    EXPECT_EQ(field->text(), "");
    field->resignFirstResponder();
    UITestDriver::reset();
}

}  // namespace

namespace {

TEST(ConsoleMoveTest, MoveNamesTwoRowsAndSaysWhenNoTableTakesThem) {
    UITestDriver::reset();
    // move takes exactly two section.row pairs: one pair, non-numeric rows or a third argument all
    // get the same complaint.
    EXPECT_NE(run("move 1.0").find("two rows"), std::string::npos);
    EXPECT_NE(run("move a.b 1.0").find("two rows"), std::string::npos);
    EXPECT_NE(run("move 1.0 1.2 3").find("two rows"), std::string::npos);
    // Well-formed rows with no table on screen are answered as unmovable.
    EXPECT_NE(run("move 1.0 1.2").find("cannot be moved"), std::string::npos) << "no table on screen";
}

}  // namespace

namespace {

// Two sections of 30 rows each under a header with a button, and a disabled button beside the
// table: more than a screen holds.
class LongTableSource : public UITableViewDataSource {
public:
    long numberOfSectionsInTableView(UITableView&) override { return 2; }
    long tableViewNumberOfRowsInSection(UITableView&, long) override { return 30; }
    std::shared_ptr<UITableViewCell> tableViewCellForRowAtIndexPath(UITableView&, const NSIndexPath& ip) override {
        auto cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "");
        // Rows with an entry in names show it; every other row reads "item" plus its index path,
        // such as "item 1.29".
        cell->textLabel()->setText(names.count(ip) ? names[ip] : "item " + ip.description());
        return cell;
    }
    std::map<NSIndexPath, std::string> names;
};

class ConsoleReachTest : public ::testing::Test {
protected:
    void SetUp() override {
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        controller = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        table = std::make_shared<UITableView>(CGRectMake(0, 0, 320, 400));
        // Row 1.3's name carries control characters, so the screen listing's escaping can be
        // checked.
        source->names[NSIndexPath::indexPathForRowInSection(3, 1)] = "Bell\x07 \x1b[31mred";
        table->setDataSource(source);
        auto header = std::make_shared<UIView>(CGRectMake(0, 0, 320, 44));
        headerButton = UIButton::buttonWithType(UIButtonType::System);
        headerButton->setTitleForState("Sort", UIControlStateNormal);
        headerButton->setFrame(CGRectMake(10, 5, 80, 34));
        // Counts taps, so a test can tell the header's button really fired.
        headerButton->addTargetActionForControlEvents([this](UIControl&) { ++sortTaps; }, UIControlEventTouchUpInside);
        header->addSubview(headerButton);
        table->setTableHeaderView(header);
        controller->view()->addSubview(table);
        disabledButton = UIButton::buttonWithType(UIButtonType::System);
        disabledButton->setTitleForState("Use", UIControlStateNormal);
        disabledButton->setFrame(CGRectMake(10, 420, 80, 34));
        // A disabled control must still be listed, and tap must refuse it rather than skip it.
        disabledButton->setEnabled(false);
        controller->view()->addSubview(disabledButton);
        UITestDriver::pump();
        // Scrolling by the header's 44-point height hides it, so its button starts off screen.
        table->setContentOffset(CGPointMake(0, 44));  // the header starts scrolled away, as a search bar does
        table->layoutIfNeeded();
    }
    void TearDown() override { UITestDriver::reset(); }

    std::shared_ptr<UIViewController> controller;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UITableView> table;
    std::shared_ptr<LongTableSource> source = std::make_shared<LongTableSource>();
    std::shared_ptr<UIButton> headerButton, disabledButton;
    int sortTaps = 0;
};

TEST_F(ConsoleReachTest, RowsOfAnySectionAndControlsOutOfSightAreReachedAndMarked) {
    const std::string first = run("screen");
    EXPECT_NE(first.find("Button \"Sort\" (off screen)"), std::string::npos) << first;
    // Section 0 is partly visible, so its off-screen run begins after row 0, while all of section
    // 1 lies below the view; each run sits on its own indented line.
    EXPECT_TRUE(std::regex_search(first, std::regex(R"(\n    Rows 0\.\d+ to 0\.29 \(off screen\)\n    Rows 1\.0 to 1\.29 \(off screen\)\n)"))) << first;
    EXPECT_NE(first.find("Button \"Use\" (disabled)"), std::string::npos) << first;

    // tap scrolls the hidden header back into view before tapping its button.
    EXPECT_EQ(run("tap Sort"), "tap: Sort\n");
    EXPECT_EQ(sortTaps, 1) << "the header was scrolled into view and its button tapped";
    EXPECT_EQ(run("tap Use"), "tap: \"Use\" is disabled\n");
    EXPECT_EQ(run("tap Nothing"), "tap: nothing titled \"Nothing\" can be tapped on screen\n");

    // A successful row selection prints nothing.
    EXPECT_EQ(run("row 1.3"), "");
    ASSERT_EQ(table->indexPathsForSelectedRows().size(), 1u);
    EXPECT_EQ(table->indexPathsForSelectedRows().front(), NSIndexPath::indexPathForRowInSection(3, 1));
    // A name from a file or a person never reaches the terminal as control characters.
    const std::string shown = run("screen");
    // The control characters appear as escape text in quotes, and no raw escape character reaches
    // the output.
    EXPECT_NE(shown.find("\"Bell\\x07 \\x1b[31mred\""), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos);
    // Section 2 does not exist, and 1.x is not a row at all.
    EXPECT_NE(run("row 2.0").find("no row 2.0"), std::string::npos);
    EXPECT_NE(run("row 1.x").find("not a row"), std::string::npos);
}

TEST_F(ConsoleReachTest, ATapThatReachesNothingLeavesTheListWhereItWasAndAFarRowIsStillReached) {
    // Row 1.20 gets a name, so tap can find it by its title.
    source->names[NSIndexPath::indexPathForRowInSection(20, 1)] = "Far row";
    // A disabled control in the header, which starts scrolled away.
    auto locked = UIButton::buttonWithType(UIButtonType::System);
    locked->setTitleForState("Locked", UIControlStateNormal);
    locked->setFrame(CGRectMake(100, 5, 80, 34));
    locked->setEnabled(false);
    table->tableHeaderView()->addSubview(locked);
    // Lays the header out again so the new button is part of it before the commands look.
    table->layoutIfNeeded();

    struct Case {
        const char* command;
        const char* answer;
    };
    // A title nothing has and a disabled button in the hidden header must both fail without
    // scrolling: the offset and the full screen listing are compared before and after.
    for (const auto& c : {Case{"tap Nonexistent thing", "tap: nothing titled \"Nonexistent thing\" can be tapped on screen\n"},
                          Case{"tap Locked", "tap: \"Locked\" is disabled\n"}}) {
        SCOPED_TRACE(c.command);
        const CGPoint offset = table->contentOffset();
        const std::string before = run("screen");
        EXPECT_EQ(run(c.command), c.answer);
        EXPECT_EQ(table->contentOffset(), offset);
        EXPECT_EQ(run("screen"), before);
    }

    // The row is reached by its title, tapped and selected.
    EXPECT_EQ(run("tap Far row"), "tap: Far row\n");
    ASSERT_EQ(table->indexPathsForSelectedRows().size(), 1u);
    EXPECT_EQ(table->indexPathsForSelectedRows().front(), NSIndexPath::indexPathForRowInSection(20, 1));
    EXPECT_NE(run("screen").find("Row 1.20 \"Far row\""), std::string::npos);
}

TEST_F(ConsoleReachTest, ScrollMovesAScreenfulOrToAnEndAndSaysWhenThereIsNoFurther) {
    // top and bottom jump to the ends, and up and down move one screenful; a move past an end is
    // answered with already at.
    EXPECT_EQ(run("scroll bottom"), "scroll: bottom\n");
    EXPECT_NE(run("screen").find("Row 1.29 \"item 1.29\""), std::string::npos);
    EXPECT_EQ(run("scroll down"), "scroll: already at the bottom\n");
    EXPECT_EQ(run("scroll up"), "scroll: up\n");
    EXPECT_EQ(run("scroll top"), "scroll: top\n");
    EXPECT_EQ(run("scroll top"), "scroll: already at the top\n");
    // Any other direction is refused with the list of allowed words.
    EXPECT_NE(run("scroll sideways").find("up, down, top or bottom"), std::string::npos);
}

// What the console waits for between commands: work under way, not the app's deliberate pauses.
TEST(ConsoleIdleTest, TheAppIsIdleOnceDelayedWorkAndAnimationsAreOverButTimersDoNotHoldIt) {
    DispatchClock::useVirtualTime();
    UITestDriver::reset();
    bool settled = false;
    // Delayed main-queue work keeps the app busy; waitUntilIdle(5) must return only after the
    // block has run.
    dispatch_after(0.5, dispatch_get_main_queue(), [&] { settled = true; });
    EXPECT_FALSE(UITestDriver::isIdle());
    EXPECT_TRUE(UITestDriver::waitUntilIdle(5));
    EXPECT_TRUE(settled);

    auto view = std::make_shared<UIView>();
    // A running animation also counts as work under way.
    UIView::animateWithDurationAnimations(0.3, [&] { view->setAlpha(0); });
    EXPECT_FALSE(UITestDriver::isIdle()) << "an animation is playing";
    EXPECT_TRUE(UITestDriver::waitUntilIdle(5));

    std::atomic<bool> background{false};
    // A hop to the global queue that comes back to the main queue must be waited for, even though
    // the main queue is empty when the wait begins.
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [&] {
        dispatch_async(dispatch_get_main_queue(), [&] { background = true; });
    });
    EXPECT_TRUE(UITestDriver::waitUntilIdle(5));
    EXPECT_TRUE(background) << "work handed to the pool and back to the main queue was waited for";

    // A pending timer does not make the app busy, so the console does not wait out a 4-second
    // banner; it is invalidated so it cannot fire later.
    auto banner = NSTimer::scheduledTimerWithTimeInterval(4, false, [](NSTimer&) {});
    EXPECT_TRUE(UITestDriver::isIdle()) << "a banner's time on screen is not work to wait for";
    banner->invalidate();
    UITestDriver::reset();
}

TEST(ConsoleQuitTest, QuitLetsBackgroundTasksEndForAsLongAsALeavingAppIsGranted) {
    DispatchClock::useVirtualTime();
    UITestDriver::reset();
    auto& application = UIApplication::sharedApplication();
    struct Case {
        std::string name;
        bool taskRuns;
        bool endsItself;  // 20 s after the quit, within the 60 s granted
    };
    const std::vector<Case> cases = {
        {"nothing under way", false, false},
        {"an upload that ends", true, true},
        {"work that never ends", true, false},
    };
    // Each case starts from a fresh, active app with 60 seconds allowed for background work.
    for (const auto& c : cases) {
        application.reset();
        application.becomeActive();
        application.setBackgroundTaskAllowance(60);
        bool ended = false;
        bool expired = false;
        UIBackgroundTaskIdentifier task = UIBackgroundTaskInvalid;
        if (c.taskRuns) {
            // The expiration handler must end its own task, and expired records that the allowance
            // ran out.
            task = application.beginBackgroundTaskWithExpirationHandler([&] {
                expired = true;
                application.endBackgroundTask(task);
            });
        }
        if (c.endsItself) {
            // Ends the task 20 virtual seconds after the quit, inside the 60 granted, so the task
            // ends before it expires.
            dispatch_after(20, dispatch_get_main_queue(), [&] {
                ended = true;
                application.endBackgroundTask(task);
            });
        }
        // With a task running, quit announces that it waits; with nothing under way it says
        // nothing about waiting.
        const std::string answer = run("quit");
        EXPECT_EQ(answer.find("quit: waiting for the work under way to end") != std::string::npos, c.taskRuns) << c.name << ": " << answer;
        // No task is left either way: one ends itself, the other is ended by its expiration
        // handler.
        EXPECT_EQ(application.backgroundTaskCount(), 0u) << c.name;
        EXPECT_EQ(ended, c.endsItself) << c.name;
        EXPECT_EQ(expired, c.taskRuns && !c.endsItself) << c.name;
        // The app is left in the background exactly when a task ran.
        EXPECT_EQ(application.applicationState() == UIApplicationState::Background, c.taskRuns) << c.name;
        UITestDriver::reset();
    }
    application.reset();
}

}  // namespace
