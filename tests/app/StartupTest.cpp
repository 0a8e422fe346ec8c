/*
 * Tests the app delegate's launch and URL handling against recording services supplied by the
 * AppTest fixture. Launch is checked for the order of its service steps, the window it sets up,
 * its answer for a launch URL and the front container it builds per device idiom. handleOpenURL is
 * checked for how it answers sign-in callbacks and the app's own scheme, how it sends PDFs to
 * import and images to scanning, how it runs imports one at a time, and how it holds an image
 * until the menu has closed. Further tests cover lifecycle callbacks, pooled picture buffers, an
 * unopenable store and sweeps run off the main thread.
 */
#include <chrono>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

#include "CoreGraphics/CGImageBufferAllocator.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UINavigationController.h"
#include "app/AppTestSupport.h"
#include "documents/AllDocumentListController.h"
#include "documents/FVNavigationController.h"
#include "documents/FVSplitViewController.h"
#include "ui/UIViewController+FV.h"

TEST_F(AppTest, LaunchRunsItsStepsInOrder) {
    launch();

    // The trace lists each service call in the order it happened. The crash reporter comes first,
    // every log sink is added before the store opens, the window becomes key only after running
    // exports are marked failed, and analytics starts last.
    const std::vector<std::string> expected = {
        "crash reporter start crash-key",
        "crash reporter user debug-id",
        "log sink crash report",
        "log sink system log",
        "log sink console",
        "log sink file",
        "open document store",
        "rating prompt launched (may ask)",
        "window root FVRevealViewController",
        "mark running exports failed",
        "window key and visible",
        "create banner centre",
        "analytics secure on",
        "analytics start analytics-key",
    };
    EXPECT_EQ(services->trace, expected);

    // The services fulfil this promise from the emptying task. The 10-second bound keeps a task
    // that never ends from hanging the test, and the value true records that it ran off the main
    // thread.
    auto emptied = services->temporaryDirectoryEmptied.get_future();
    ASSERT_EQ(emptied.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(emptied.get()) << "the temporary folder is emptied off the main thread";

    auto window = app->window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(*window->tintColor(), *UIColor::orangeColor());
    EXPECT_EQ(*window->backgroundColor(), *UIColor::whiteColor());
    EXPECT_EQ(window->rootViewController(), app->revealController());
    // Screens find the container through the screen kit.
    EXPECT_EQ(UIViewControllerFV::revealController(), app->revealController());
}

// The launch answer is checked separately from what opening the URL later does.
TEST_F(AppTest, LaunchAnswersWhetherItCanHandleTheLaunchURL) {
    struct Case {
        const char* url;  // null: no URL
        bool answer;
    };
    const Case cases[] = {
        {nullptr, true},
        {"file:///tmp/in/scan.pdf", true},
        {"file:///tmp/in/photo.PNG", true},
        {"http://example.com/scan.pdf", false},
        // Recognised as the app's own URL, so the launch accepts it; opening it then answers NO.
        {"duridereva://import", true},
        {"duridereva://export", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url ? c.url : "no URL");
        UIApplicationLaunchOptions options;
        // The URL goes into the options map under the string form of the launch-options key, just
        // as a system launch would hand it over.
        if (c.url) options[std::string(UIApplicationLaunchOptionsURLKey)] = *NSURL::URLWithString(c.url);
        // Each case launches afresh, so the answer and importedURLs reflect only this case's
        // launch.
        launch(options);
        EXPECT_EQ(launchAnswer, c.answer);
        // The launch itself never dispatches the URL.
        EXPECT_TRUE(services->importedURLs.empty());
        EXPECT_TRUE(app->revealController());
    }
}

// An account-link double with fixed answers. It records every URL it is handed, so the test can
// check that the callback reached it exactly once.
class RecordingLink : public DropboxAccountLink {
public:
    RecordingLink(bool takes, bool linked) : takes_(takes), linked_(linked) {}
    bool handleOpenURL(const NSURL& url) override {
        handed.push_back(url.absoluteString());
        return takes_;
    }
    bool isLinked() const override { return linked_; }
    std::vector<std::string> handed;

private:
    bool takes_;
    bool linked_;
};

TEST_F(AppTest, SignInCallbackAnswerFollowsTheDropboxLink) {
    auto logged = std::make_shared<std::ostringstream>();
    // The log goes into a string stream so that the success line can be searched for in each case.
    Logging::addSink(std::make_shared<spdlog::sinks::ostream_sink_mt>(*logged));
    const auto url = *NSURL::URLWithString("db-appkey123://1/connect?oauth_token=t&uid=42");
    struct Case {
        const char* state;
        std::shared_ptr<RecordingLink> link;
        bool answer;
        bool logsLinked;
    };
    // With no link, or with a link that does not take the URL, the app still answers yes. It
    // answers no only when the link takes the URL but ends up unlinked, and it logs success only
    // when the link both takes the URL and is linked.
    const Case cases[] = {
        {"no link", nullptr, true, false},
        {"not its callback", std::make_shared<RecordingLink>(false, false), true, false},
        {"taken, linked", std::make_shared<RecordingLink>(true, true), true, true},
        {"taken, nothing linked", std::make_shared<RecordingLink>(true, false), false, false},
    };
    launch();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.state);
        // The captured text is cleared so that each case sees only its own log lines.
        logged->str("");
        services->link = c.link;
        EXPECT_EQ(app->handleOpenURL(url), c.answer);
        if (c.link) {
            EXPECT_EQ(c.link->handed, std::vector<std::string>{url.absoluteString()});
        }
        // Sinks may buffer their output, so they are flushed before the stream is searched.
        Logging::flush();
        EXPECT_EQ(logged->str().find("App linked successfully with Dropbox!") != std::string::npos, c.logsLinked);
    }
    // No sign-in callback, taken or not, is ever passed on to import.
    EXPECT_TRUE(services->importedURLs.empty());
    // The sink writes into `logged`, which ends with this test: the sink must go first.
    Logging::removeAllSinks();
}

TEST_F(AppTest, OpenedURLsAreRoutedByKind) {
    struct Case {
        const char* url;
        bool answer;
        const char* routed;  // "import", "scan" or ""
    };
    // The app's own scheme answers no in any case. File URLs are routed by their extension, in any
    // letter case: pdf goes to import, and jpg, jpeg, png, tif and tiff go to scanning. Any other
    // extension, and any http URL, answers no.
    const Case cases[] = {
        {"duridereva://import", false, ""},
        {"DuriDereva://IMPORT", false, ""},
        {"duridereva://export", false, ""},
        {"DB-appkey://1/connect", false, ""},  // the sign-in scheme is case-sensitive
        {"file:///tmp/in/a.pdf", true, "import"},
        {"file:///tmp/in/a.PDF", true, "import"},
        {"file:///tmp/in/a.jpg", true, "scan"},
        {"file:///tmp/in/a.jpeg", true, "scan"},
        {"file:///tmp/in/a.png", true, "scan"},
        {"file:///tmp/in/a.tif", true, "scan"},
        {"file:///tmp/in/a.TIFF", true, "scan"},
        {"file:///tmp/in/a.txt", false, ""},
        {"http://example.com/a.pdf", false, ""},
    };
    launch();
    auto list = std::dynamic_pointer_cast<MainDocumentListController>(
        std::dynamic_pointer_cast<FVFrontViewController>(app->revealController()->frontViewController())->documentListController());
    ASSERT_TRUE(list);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        services->trace.clear();
        // Counts are taken before each case, so only this case's growth is checked. For example, a
        // PDF expects importedURLs to grow by 1 and openedImageURLs by 0.
        const auto importsBefore = services->importedURLs.size();
        const auto scansBefore = list->openedImageURLs().size();
        EXPECT_EQ(app->handleOpenURL(*NSURL::URLWithString(c.url)), c.answer);
        UITestDriver::pump();
        const std::string routed = c.routed;
        EXPECT_EQ(services->importedURLs.size() - importsBefore, routed == "import" ? 1u : 0u);
        EXPECT_EQ(list->openedImageURLs().size() - scansBefore, routed == "scan" ? 1u : 0u);
        // Each routed URL also logs exactly one analytics event named after its route, and a
        // refused URL logs none.
        const std::vector<std::string> events = routed == "import" ? std::vector<std::string>{"event IMPORT"}
                                                : routed == "scan"   ? std::vector<std::string>{"event SCAN_FROM_URL"}
                                                                     : std::vector<std::string>{};
        EXPECT_EQ(services->trace, events);
    }
    // The queue is drained so that no import queued by these cases outlives the test.
    FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
}

TEST_F(AppTest, TheSamePDFOpenedTwiceIsImportedTwiceOneAfterTheOther) {
    launch();
    std::promise<void> release;
    // Every import waits at this shared gate until it is released. This keeps the first import
    // running while the second one is already queued.
    services->imports->gate = release.get_future().share();
    const auto url = NSURL::fileURLWithPath(UIApplication::inboxDirectory() / "scan.pdf");

    EXPECT_TRUE(app->handleOpenURL(url));
    EXPECT_TRUE(app->handleOpenURL(url));

    auto started = [&](const std::string& event) {
        std::lock_guard lock(services->imports->mutex);
        const auto& events = services->imports->events;
        return std::find(events.begin(), events.end(), event) != events.end();
    };
    // The test waits up to 10 for the first import to start, then checks that the second has not
    // started while the first is held.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return started("start 1"); }, 10));
    EXPECT_FALSE(started("start 2")) << "the second import began while the first was running";
    release.set_value();
    FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();

    std::lock_guard lock(services->imports->mutex);
    EXPECT_EQ(services->imports->events, (std::vector<std::string>{"start 1", "end 1", "start 2", "end 2"}));
    // mostRunning is the peak number of imports running at once; a peak of 1 shows they never
    // overlapped.
    EXPECT_EQ(services->imports->mostRunning, 1);
    EXPECT_EQ(services->importedURLs, (std::vector<std::string>{url.absoluteString(), url.absoluteString()}));
}

namespace {
// A list that notes whether the menu was still showing when the image reached it.
class RecordingList : public AllDocumentListController {
public:
    // The list holds the container only weakly, so it does not keep it alive. If the container is
    // gone, the menu counts as not shown.
    explicit RecordingList(std::weak_ptr<RevealViewController> reveal) : reveal_(std::move(reveal)) {}
    void openImageURL(const NSURL& url) override {
        auto reveal = reveal_.lock();
        // The menu counts as still showing while the left view is shown, or while the front has
        // not yet returned to position 0, for example mid-animation.
        menuShownWhenOpened.push_back(reveal && (reveal->isLeftViewShown() || reveal->frontPosition() != 0));
        AllDocumentListController::openImageURL(url);
    }
    std::vector<bool> menuShownWhenOpened;

private:
    std::weak_ptr<RevealViewController> reveal_;
};
}  // namespace

TEST_F(AppTest, AnImageOpenedWithTheMenuShownReachesTheListOnceTheFrontIsBack) {
    launch();
    auto reveal = app->revealController();
    auto front = std::dynamic_pointer_cast<FVNavigationController>(reveal->frontViewController());
    ASSERT_TRUE(front);
    auto list = std::make_shared<RecordingList>(reveal);
    front->setViewControllers({list});
    reveal->showLeftViewAnimated(true);
    UITestDriver::wait(RevealViewController::kAnimationDuration);
    ASSERT_TRUE(reveal->isLeftViewShown());
    // Earlier animations are cleared, so the recorded ones come only from handling the URL.
    UIView::clearRecordedAnimations();

    const auto url = NSURL::fileURLWithPath(UIApplication::inboxDirectory() / "photo.jpg");
    EXPECT_TRUE(app->handleOpenURL(url));
    UITestDriver::pump();
    // Right after the URL is handled, nothing has reached the list yet; delivery waits for the
    // menu to close.
    EXPECT_TRUE(list->openedImageURLs().empty()) << "the image came before the menu closed";
    UITestDriver::wait(RevealViewController::kAnimationDuration);

    EXPECT_EQ(list->openedImageURLs(), std::vector<NSURL>{url});
    // A single false entry means the image arrived only once the front was fully back at 0.
    EXPECT_EQ(list->menuShownWhenOpened, std::vector<bool>{false});
    EXPECT_EQ(reveal->frontViewController(), front);
    ASSERT_FALSE(UIView::recordedAnimations().empty());
    // A duration above zero shows the menu was closed with an animation, not snapped shut.
    EXPECT_GT(UIView::recordedAnimations().front().duration, 0);
}

TEST_F(AppTest, TheFrontContainerFollowsTheDevice) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        bool split;
    };
    // A phone gets a navigation controller as its front container and a tablet gets a split view.
    // Either one must also be an FVFrontViewController that holds an all-documents list.
    for (const auto& c : {Case{UIUserInterfaceIdiom::Phone, false}, Case{UIUserInterfaceIdiom::Pad, true}}) {
        SCOPED_TRACE(c.split ? "tablet" : "phone");
        UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
        launch();
        auto reveal = app->revealController();
        auto front = reveal->frontViewController();
        EXPECT_EQ(std::dynamic_pointer_cast<FVSplitViewController>(front) != nullptr, c.split);
        EXPECT_EQ(std::dynamic_pointer_cast<FVNavigationController>(front) != nullptr, !c.split);
        auto container = std::dynamic_pointer_cast<FVFrontViewController>(front);
        ASSERT_TRUE(container);
        EXPECT_TRUE(std::dynamic_pointer_cast<AllDocumentListController>(container->documentListController()));

        auto menuNavigation = std::dynamic_pointer_cast<UINavigationController>(reveal->leftViewController());
        ASSERT_TRUE(menuNavigation);
        EXPECT_EQ(menuNavigation->viewControllers().front(), app->menuViewController());
        // The menu screen also serves as the container's delegate. The pointers are compared
        // through the delegate interface.
        EXPECT_EQ(reveal->delegate().lock().get(), static_cast<RevealViewControllerDelegate*>(app->menuViewController().get()));
    }
}

TEST_F(AppTest, LifecycleCallbacks) {
    launch();
    services->trace.clear();
    auto& application = UIApplication::sharedApplication();
    application.enterBackground();
    application.enterForeground();
    application.receiveLocalNotification(UILocalNotification{"Upload finished", "", {}});
    application.terminate();
    // Of the four callbacks, only coming to the foreground and termination reach the services.
    // Going to the background and the notification leave no trace entry.
    EXPECT_EQ(services->trace, (std::vector<std::string>{"rating prompt foreground (may ask)", "document manager will terminate"}));
    // The run loop is reset so that work queued by these callbacks does not spill into later
    // tests.
    RunLoop::main().reset();
}

// Memory kept only to go faster (reused picture buffers) is given back when the system is short of
// memory and when the app goes to the background.
TEST_F(AppTest, LowMemoryAndTheBackgroundGiveBackPooledPictureBuffers) {
    // The pooling allocator is installed before launch, so that the app's memory handling acts on
    // it.
    CGImageBufferAllocator::install();
    launch();
    auto& application = UIApplication::sharedApplication();
    // Releasing an 800x600 four-channel matrix parks its buffer in the pool instead of freeing it,
    // which makes the pooled count positive.
    auto parkOne = [] { cv::Mat(600, 800, CV_8UC4).release(); };
    parkOne();
    ASSERT_GT(CGImageBufferAllocator::poolStatistics().pooledBuffers, 0u);
    application.receiveMemoryWarning();
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().pooledBuffers, 0u);
    parkOne();
    ASSERT_GT(CGImageBufferAllocator::poolStatistics().pooledBuffers, 0u);
    application.enterBackground();
    EXPECT_EQ(CGImageBufferAllocator::poolStatistics().pooledBuffers, 0u);
    // The app is brought back to the foreground so the shared application is not left in the
    // background for later tests.
    application.enterForeground();
    RunLoop::main().reset();
}

TEST_F(AppTest, AStoreThatCannotBeOpenedIsToldNotHidden) {
    // The app is built by hand instead of through launch(), so that the store problem is set on
    // the services before launching.
    services = std::make_shared<RecordingServices>();
    services->storeProblem = "The store file was written by a newer version.";
    app = std::make_shared<AppDelegate>(services);
    services->delegate = app;
    UIApplication::sharedApplication().setDelegate(app);
    app->applicationDidFinishLaunchingWithOptions(UIApplication::sharedApplication(), {});
    UITestDriver::pump();

    auto alerts = UIAlertView::visibleAlertViews();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts.front()->title(), "The document store could not be opened");
    EXPECT_NE(alerts.front()->message().find("newer version"), std::string::npos) << alerts.front()->message();
    // Tapping OK dismisses the alert, so it does not stay visible into later tests.
    EXPECT_TRUE(UITestDriver::tapAlertButton("OK"));
}

TEST_F(AppTest, LeftoversOfUnfinishedSavesAreSweptOffTheMainThreadUpToTheLaunch) {
    // The time before launch gives the lower bound for the export sweep's launch time.
    const auto before = std::chrono::system_clock::now();
    launch();
    EXPECT_TRUE(UIAlertView::visibleAlertViews().empty()) << "an open store needs no word";
    // The store's leftovers, and the export files an ended run never finished building.
    auto storeSwept = services->leftoversSwept.get_future();
    ASSERT_EQ(storeSwept.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(storeSwept.get()) << "off the main thread";
    auto exportsSwept = services->exportLeftoversSwept.get_future();
    ASSERT_EQ(exportsSwept.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // The export sweep records whether it ran off the main thread and the launch time it swept up
    // to. That time must fall between the test's start and now.
    const auto sweep = exportsSwept.get();
    EXPECT_TRUE(sweep.offMainThread);
    EXPECT_GE(sweep.launch, before);
    EXPECT_LE(sweep.launch, std::chrono::system_clock::now());
}
