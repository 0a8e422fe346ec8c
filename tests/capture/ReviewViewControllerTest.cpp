/*
 * Tests ReviewViewController on a virtual-time dispatch clock, driven through the test UI driver.
 * The fixture presents a fresh screen from a key window's root controller and gives it a photo. It
 * then waits in stages: detection (edges() gets a value), then the display copy (its log line seen
 * twice), then the warp (the environment's operation queue drained). Only after each stage do the
 * tests check buttons, VoiceOver announcements, alerts and what the recording delegate received.
 * The cases cover button titles and touch handling, the whole-photo margin test, not-found corners
 * and degenerate warps, a missing photo, a full file-to-page run and the rendered screen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "UIKit/UIAccessibility.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIApplication.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "capture/ReviewViewController.h"
#include "scanner/UIImage+DurideReva.h"
#include "store/FVEnvironment.h"
#include "store/Settings.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/Images.h"
#include "tests/engine/SceneGenerator.h"

namespace {

using folivo::test::px;

// OpenCV keeps channels as BGR while the image is built from an RGBX mat, so the channels are
// reordered first; passing bgr directly would swap red and blue.
UIImagePtr fromBGR(const cv::Mat& bgr) {
    cv::Mat rgbx;
    cv::cvtColor(bgr, rgbx, cv::COLOR_BGR2RGBA);
    return UIImage::imageWithMat(rgbx, CGImagePixelFormat::RGBX);
}

// A white page from (160, 120) to (480, 360) on a dark table, 640 x 480.
UIImagePtr pagePhoto() {
    // cv::rectangle's end point is inclusive, so (479, 359) fills x 160..479 and y 120..359, the
    // 320 x 240 page named above, grey 250 on grey 60.
    cv::Mat bgr(480, 640, CV_8UC3, cv::Scalar(60, 60, 60));
    cv::rectangle(bgr, cv::Point(160, 120), cv::Point(479, 359), cv::Scalar(250, 250, 250), cv::FILLED);
    return fromBGR(bgr);
}

// A featureless mid-grey picture; the tests below expect detection on it to answer the engine's
// not-found corners.
UIImagePtr blankPhoto(int width, int height) {
    return folivo::test::solidImage(width, height, cv::Vec4b(128, 128, 128, 255));
}

// One delegate finish call: the image handed over and its post-processing type.
struct Finished {
    UIImagePtr image;
    int32_t type;
};

// Keeps every finish in call order and counts cancels, so tests can tell one "Use" from two by
// finished.size().
class RecordingReviewDelegate : public ReviewViewControllerDelegate {
public:
    void reviewViewControllerDidFinishWithImagePostProcessingType(ReviewViewController&, const UIImagePtr& image,
                                                                  int32_t type) override {
        finished.push_back({image, type});
    }
    void reviewViewControllerDidCancel(ReviewViewController&) override { ++cancels; }
    std::vector<Finished> finished;
    int cancels = 0;
};

// SetUp order matters: virtual time comes before any dispatch, posted announcements are cleared so
// announcements() sees only this test's, and the log sink is added before any presentation so
// waitForDisplayCopy can count its lines.
class ReviewViewControllerTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Phone);
        UIAccessibilityClearPostedNotifications();
        Logging::addSink(sink);
        root = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        UITestDriver::pump();
    }
    // Background work is drained first, the operation queue and then the main run loop's
    // background work, so that a warp or detection started by a test ends while the screen and
    // delegate still exist. Only after that are the views released and the shared environment and
    // run loop reset.
    void TearDown() override {
        FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
        RunLoop::main().runUntilBackgroundWorkEnds();
        UITestDriver::reset();
        window.reset();
        root.reset();
        screen.reset();
        FVEnvironment::resetForTesting();
        RunLoop::main().reset();
        Logging::flush();
        Logging::removeAllSinks();
        DataRootTest::TearDown();
    }

    // As the image intake does: the photo first, then the presentation.
    void present(const UIImagePtr& photo, ReviewViewController::Detector detector = {}) {
        // Each call builds a new screen and replaces the previous one. The delegate and any
        // detector are set before setImage, the order the held-back detection test depends on.
        screen = ReviewViewController::create();
        screen->setDelegate(delegate);
        // An empty Detector leaves the screen's own detection in place.
        if (detector) screen->setDetector(std::move(detector));
        screen->setImage(photo);
        root->presentViewControllerAnimatedCompletion(screen, true);
        UITestDriver::pump();
    }
    void waitForDetection() {
        // Spins the main run loop until the screen has edges; the ASSERT fails the test if
        // runUntil gives up first. The pump then lets the driver lay out the result.
        ASSERT_TRUE(RunLoop::main().runUntil([this] { return screen->edges().has_value(); }));
        UITestDriver::pump();
    }
    // The display copy's main-queue step logs its line a second time.
    void waitForDisplayCopy() {
        // The sink is flushed before each count so lines written on other threads are seen; two
        // lines containing "for display" mark the main-queue step as done.
        auto installed = [this] {
            Logging::flush();
            int count = 0;
            for (const auto& line : sink->lines()) count += line.find("for display") != std::string::npos;
            return count >= 2;
        };
        ASSERT_TRUE(RunLoop::main().runUntil(installed));
        UITestDriver::pump();
    }
    void waitForWarp() {
        // The warp runs on the environment's operation queue; once it is drained, the pump
        // delivers its main-queue outcome, either a delegate finish or an alert.
        FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
        UITestDriver::pump();
    }
    std::vector<std::string> announcements() {
        // Keeps only announcement notifications, in the order they were posted; other
        // accessibility notifications are skipped.
        std::vector<std::string> said;
        for (const auto& n : UIAccessibilityPostedNotifications())
            if (n.notification == UIAccessibilityAnnouncementNotification) said.push_back(n.argument);
        return said;
    }
    // A picture point of the review view on screen.
    CGPoint onScreen(CGPoint picturePoint) {
        auto review = screen->reviewView();
        // Picture point to review-view point, then to window coordinates; a nullptr target
        // converts to the window. For example, picture (200, 100) maps to (300, 275) in a 300 x
        // 400 view holding a 200 x 100 picture.
        return review->convertPointToView(review->transformPointToImageView(picturePoint), nullptr);
    }

    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<ReviewViewController> screen;
    std::shared_ptr<RecordingReviewDelegate> delegate = std::make_shared<RecordingReviewDelegate>();
    std::shared_ptr<folivo::test::CollectingSink> sink = std::make_shared<folivo::test::CollectingSink>();
};

// The two announcements after detection: one when the corners count as the whole photo, one when a
// crop will follow.
const std::string kNoDocument = "No document detected. Using the entire photo for the scan.";
const std::string kDocument = "Detected a document, the photo will be cropped.";

// ---------------------------------------------------------------------------------------------
// The second button

TEST_F(ReviewViewControllerTest, SecondButtonReadsCancelOnlyWhenTheScreenItselfIsPresented) {
    // Presented on its own, the screen's second button reads "Cancel".
    present(pagePhoto());
    waitForDetection();
    EXPECT_EQ(screen->retakeButton()->currentTitle(), "Cancel");
    EXPECT_EQ(screen->useButton()->currentTitle(), "Use");
    root->dismissViewControllerAnimatedCompletion(false);
    UITestDriver::pump();

    // The camera screen: a presented container that embeds the review screen as its child.
    auto camera = std::make_shared<UIViewController>();
    root->presentViewControllerAnimatedCompletion(camera, false);
    UITestDriver::pump();
    // The embedding follows the containment order: addChildViewController, then addSubview, then
    // didMoveToParentViewController.
    auto child = ReviewViewController::create();
    child->setDelegate(delegate);
    child->view()->setFrame(camera->view()->bounds());
    camera->addChildViewController(child);
    camera->view()->addSubview(child->view());
    child->didMoveToParentViewController(camera);
    child->setImage(pagePhoto());
    // Pointing screen at the child makes waitForDetection watch the child's edges.
    screen = child;
    waitForDetection();
    // presentingViewController is non-null here too, so the title must be decided by whether the
    // screen itself is the presented one, not by this check alone.
    ASSERT_TRUE(child->presentingViewController()) << "the platform answers for the child through its parent";
    EXPECT_EQ(child->retakeButton()->currentTitle(), "Retake");

    // Retake counts one cancel and disables both buttons, so no second touch can follow it.
    EXPECT_TRUE(UITestDriver::tap("Retake"));
    EXPECT_EQ(delegate->cancels, 1);
    EXPECT_FALSE(child->useButton()->isEnabled());
    EXPECT_FALSE(child->retakeButton()->isEnabled());
}

TEST_F(ReviewViewControllerTest, ButtonsTakeNoTouchesBeforeDetectionNorTwiceAfterUse) {
    // The engine's detection, held back until the screen has been tried while it runs: the
    // presentation turns the main queue, where a detection left to itself may already end.
    std::promise<void> release;
    // A shared_future is copyable into the detector lambda, so the test keeps the promise and
    // decides when detection may end.
    std::shared_future<void> released = release.get_future().share();
    present(pagePhoto(), [released](const UIImagePtr& photo) {
        // The wait is bounded at 60 seconds so a test that never calls set_value cannot hang
        // forever.
        released.wait_for(std::chrono::seconds(60));
        return UIImageDurideReva::detectQuadrangle(photo);
    });
    // While detection is held: no edges, neither button reachable, and the magic tap reports
    // itself handled yet must finish nothing.
    EXPECT_FALSE(screen->edges());
    EXPECT_FALSE(UITestDriver::isReachable(screen->useButton()));
    EXPECT_FALSE(UITestDriver::isReachable(screen->retakeButton()));
    EXPECT_TRUE(screen->accessibilityPerformMagicTap());
    release.set_value();
    waitForDetection();
    // The warp queue is drained before checking, so a finish the magic tap might have started
    // would already have reached the delegate.
    waitForWarp();
    EXPECT_TRUE(delegate->finished.empty()) << "the magic tap acted during detection";

    EXPECT_TRUE(UITestDriver::tap("Use"));
    // After one "Use", a second "Use" and "Cancel" take no touch. Magic tap and escape still
    // report handled but add no finish or cancel, and the spinner keeps running until the host
    // dismisses the screen.
    EXPECT_FALSE(UITestDriver::tap("Use"));
    EXPECT_FALSE(UITestDriver::tap("Cancel"));
    EXPECT_TRUE(screen->accessibilityPerformMagicTap());
    EXPECT_TRUE(screen->accessibilityPerformEscape());
    EXPECT_TRUE(screen->activityIndicator()->isAnimating());
    waitForWarp();
    EXPECT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(delegate->cancels, 0);
    EXPECT_TRUE(screen->activityIndicator()->isAnimating()) << "the host takes the screen away";
}

// ---------------------------------------------------------------------------------------------
// The whole-photo test

TEST_F(ReviewViewControllerTest, WholePhotoTestKeepsItsMargins) {
    // A photo whose own not-found corners are none of these.
    const UIImagePtr photo = blankPhoto(4032, 3024);
    struct Case {
        Quadrangle corners;
        bool whole;
    };
    // The table pins the margins. A coordinate counts as on the near edge below 0.05 (0.049 yes,
    // 0.05 no) and on the far edge above 0.99 (0.991 yes, 0.99 no). The empty Quadrangle is never
    // whole.
    const Case cases[] = {
        {Quadrangle({0, 0}, {1, 0}, {0, 1}, {1, 1}), true},
        {Quadrangle({0.049, 0.049}, {0.991, 0.049}, {0.049, 0.991}, {0.991, 0.991}), true},
        {Quadrangle({0.05, 0}, {1, 0}, {0, 1}, {1, 1}), false},
        {Quadrangle({0, 0}, {1, 0.05}, {0, 1}, {1, 1}), false},
        {Quadrangle({0, 0}, {0.99, 0}, {0, 1}, {1, 1}), false},
        {Quadrangle({0, 0}, {1, 0}, {0, 0.99}, {1, 1}), false},
        {Quadrangle({0, 0}, {1, 0}, {0, 1}, {0.95, 1}), false},
        {Quadrangle(), false},  // no picture: no corners
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.corners.description());
        EXPECT_EQ(ReviewViewController::isWholePhoto(c.corners, photo), c.whole);
    }
}

// Detection that finds no page in a long receipt or a small picture answers corners a few pixels
// inside the photo; the photo must still go on whole, the very picture, not cropped.
TEST_F(ReviewViewControllerTest, EnginesNotFoundCornersUseTheWholePhotoUnchanged) {
    // The default enhancement is set to colour so a whole-photo page is expected back typed as
    // kPostProcessingTypeColor.
    Settings::sharedSettings().setDefaultEnhancement(std::string(DefaultEnhancementColor));
    // Tall, wide, tiny, non-square and very flat (2000 x 3) pictures, each expected to give the
    // not-found corners.
    const cv::Size sizes[] = {{600, 4000}, {4000, 600}, {80, 80}, {100, 60}, {4032, 3024}, {2000, 3}};
    for (const cv::Size size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        // Announcements and finishes are reset for each size, and the screen is dismissed at the
        // end, so each pass sees only its own.
        UIAccessibilityClearPostedNotifications();
        delegate->finished.clear();
        const UIImagePtr photo = blankPhoto(size.width, size.height);
        present(photo);
        waitForDetection();
        EXPECT_EQ(*screen->edges(), UIImageDurideReva::notFoundQuadrangle(photo));
        EXPECT_TRUE(screen->reviewView()->noCrop());
        EXPECT_EQ(announcements(), std::vector<std::string>{kNoDocument});
        EXPECT_TRUE(UITestDriver::tap("Use"));
        waitForWarp();
        ASSERT_EQ(delegate->finished.size(), 1u);
        // Pointer equality: the photo passed to setImage goes to the delegate itself, with no crop
        // or copy.
        EXPECT_EQ(delegate->finished[0].image, photo) << "the very photo";
        EXPECT_EQ(delegate->finished[0].type, kPostProcessingTypeColor);
        root->dismissViewControllerAnimatedCompletion(false);
        UITestDriver::pump();
    }
}

// The host may hand the photo over before it presents the screen; the first appearance rebuilds
// the frame, and the detection's whole-photo answer must survive it.
TEST_F(ReviewViewControllerTest, DetectionEndingBeforeTheFirstAppearanceKeepsTheWholePhoto) {
    const UIImagePtr photo = blankPhoto(600, 4000);
    screen = ReviewViewController::create();
    screen->setDelegate(delegate);
    screen->setImage(photo);
    // The screen has not been presented yet; waitForDetection still works because it only turns
    // the main run loop.
    waitForDetection();
    ASSERT_TRUE(screen->reviewView()->noCrop());

    root->presentViewControllerAnimatedCompletion(screen, true);
    UITestDriver::pump();
    // The first appearance lays the frame out again. Waiting for the display copy makes sure the
    // whole-photo flag was checked after that rebuild, not before it.
    waitForDisplayCopy();
    EXPECT_TRUE(screen->reviewView()->noCrop());
    EXPECT_FALSE(screen->reviewView()->imageSelection()->isHidden()) << "the corners are laid out again";

    EXPECT_TRUE(UITestDriver::tap("Use"));
    waitForWarp();
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_EQ(delegate->finished[0].image, photo);
}

// ---------------------------------------------------------------------------------------------
// A warp that gives no image

TEST_F(ReviewViewControllerTest, DegenerateCornersTellTheUserAndKeepTheScreen) {
    present(pagePhoto());
    waitForDetection();
    waitForDisplayCopy();
    ASSERT_FALSE(screen->reviewView()->noCrop());
    // Selected edges are picture points, which onScreen turns into window points for the drag.
    const Quadrangle detected = screen->reviewView()->selectedEdges();
    // The top-right corner dragged onto the top-left one: a page of no width.
    ASSERT_TRUE(UITestDriver::drag(onScreen(detected.topRight()), onScreen(detected.topLeft())));
    UITestDriver::pump();
    const Quadrangle before = screen->reviewView()->normalizedSelectedEdges();
    // The 1e-9 check confirms the two top corners now coincide, giving the warp a page of zero
    // width.
    ASSERT_NEAR(before.topRight().x, before.topLeft().x, 1e-9);

    EXPECT_TRUE(UITestDriver::tap("Use"));
    waitForWarp();
    EXPECT_TRUE(delegate->finished.empty()) << "no page goes on without an image";
    const auto alerts = UIAlertView::visibleAlertViews();
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0]->message(),
              "The page could not be straightened. Move the corners onto the page's corners and try again.");
    // After the failed warp, both buttons are enabled again, the spinner stops, the corners stay
    // as dragged and the screen stays presented.
    EXPECT_TRUE(screen->useButton()->isEnabled());
    EXPECT_TRUE(screen->retakeButton()->isEnabled());
    EXPECT_FALSE(screen->activityIndicator()->isAnimating());
    EXPECT_EQ(screen->reviewView()->normalizedSelectedEdges(), before);
    EXPECT_EQ(root->presentedViewController(), screen);

    // Corners moved back: the next "Use" goes through.
    EXPECT_TRUE(UITestDriver::tapAlertButton("OK"));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::drag(onScreen(detected.topLeft()), onScreen(detected.topRight())));
    UITestDriver::pump();
    EXPECT_TRUE(UITestDriver::tap("Use"));
    waitForWarp();
    ASSERT_EQ(delegate->finished.size(), 1u);
    EXPECT_TRUE(delegate->finished[0].image);
}

TEST_F(ReviewViewControllerTest, NoPictureFindsNoCornersAndCannotBeUsedButCancels) {
    // With no photo, detection still ends, with the empty Quadrangle. The whole-photo test rejects
    // it, so the screen announces a document rather than the whole photo.
    present(nullptr);
    waitForDetection();
    EXPECT_EQ(*screen->edges(), Quadrangle());
    EXPECT_FALSE(screen->reviewView()->noCrop());
    EXPECT_EQ(announcements(), std::vector<std::string>{kDocument});

    EXPECT_TRUE(UITestDriver::tap("Use"));
    waitForWarp();
    EXPECT_TRUE(delegate->finished.empty());
    ASSERT_EQ(UIAlertView::visibleAlertViews().size(), 1u);
    EXPECT_EQ(UIAlertView::visibleAlertViews()[0]->message(), "The photo could not be read.");
    EXPECT_TRUE(UITestDriver::tapAlertButton("OK"));
    UITestDriver::pump();
    // "Use" fails with a read-error alert, but "Cancel" still reaches the delegate.
    EXPECT_TRUE(UITestDriver::tap("Cancel"));
    EXPECT_EQ(delegate->cancels, 1);
}

// ---------------------------------------------------------------------------------------------
// The road of a photo

TEST_F(ReviewViewControllerTest, APhotoFileBecomesAStraightenedTypedPage) {
    folivo::test::SceneOptions options;
    options.size = {1600, 1200};
    options.background = folivo::test::SceneBackground::Wood;
    // A page of 3 : 4, a little turned, seen from slightly below.
    options.corners = folivo::test::placePage(options.size, cv::Size2f(720, 960), 4, 0.04);
    options.pageSize = {600, 800};
    options.jpegQuality = 90;
    const folivo::test::Scene scene = folivo::test::generateScene(options);
    const auto file = dataRoot() / "tmp" / "photo.jpg";
    std::filesystem::create_directories(file.parent_path());
    ASSERT_TRUE(cv::imwrite(file.string(), scene.image));
    const UIImagePtr photo = UIImage::imageWithContentsOfFile(file);
    ASSERT_TRUE(photo);

    present(photo);
    // The status bar is hidden while the screen is presented.
    EXPECT_TRUE(UIApplication::sharedApplication().isStatusBarHidden());
    waitForDetection();
    const Quadrangle corners = *screen->edges();
    // edges() are normalised, so x is scaled by 1600 and y by 1200 before comparing with the
    // scene's pixel corners, allowing 12 pixels. scene.corners[0] is compared as the top-left and
    // scene.corners[2] as the bottom-right.
    EXPECT_NEAR(corners.topLeft().x * 1600, scene.corners[0].x, 12);
    EXPECT_NEAR(corners.topLeft().y * 1200, scene.corners[0].y, 12);
    EXPECT_NEAR(corners.bottomRight().x * 1600, scene.corners[2].x, 12);
    EXPECT_NEAR(corners.bottomRight().y * 1200, scene.corners[2].y, 12);
    EXPECT_EQ(announcements(), std::vector<std::string>{kDocument});
    waitForDisplayCopy();
    // The review view shows a smaller copy, 1000 x 750 (1600 x 1200 at 0.625), while image() still
    // returns the full photo.
    EXPECT_EQ(screen->reviewView()->image()->size(), CGSizeMake(1000, 750)) << "the display copy";
    EXPECT_EQ(screen->image(), photo) << "the full photo is what gets warped";

    EXPECT_TRUE(UITestDriver::tap("Use"));
    waitForWarp();
    ASSERT_EQ(delegate->finished.size(), 1u);
    const Finished& page = delegate->finished[0];
    ASSERT_TRUE(page.image);
    const double ratio = page.image->size().height / page.image->size().width;
    // The page was drawn 600 x 800, so height over width should be near 1.333; 0.15 leaves room
    // for perspective and detection error.
    EXPECT_NEAR(ratio, 800.0 / 600.0, 0.15) << "the page's own proportions";
    EXPECT_EQ(page.type, kPostProcessingTypeBlackAndWhite) << "a black-on-white page, typed by the engine";
}

TEST_F(ReviewViewControllerTest, TheScreenShowsThePhotoWithItsFrame) {
    present(pagePhoto());
    waitForDetection();
    waitForDisplayCopy();
    const UIImagePtr shot = UITestDriver::renderScreen();
    ASSERT_TRUE(shot);
    // Screen points are truncated to whole pixels before reading; px's first channel is red.
    auto pixel = [&](CGPoint p) { return px(shot, static_cast<int>(p.x), static_cast<int>(p.y)); };

    // Picture (320, 240) is the page's centre and (60, 240) lies on the table: the page shows near
    // its own 250, while the table's 60 is darkened into 20..50 by the shade.
    const cv::Vec4b inside = pixel(onScreen({320, 240}));
    EXPECT_GT(inside[0], 230) << "the page shows clear";
    const cv::Vec4b outside = pixel(onScreen({60, 240}));
    EXPECT_LT(outside[0], 50) << "the table is shaded";
    EXPECT_GT(outside[0], 20);

    // Along the page's top edge runs the orange outline.
    const CGPoint top = onScreen({320, 120});
    bool orange = false;
    // The outline's row can sit a few pixels off the edge's computed point, so rows up to 4 above
    // and below are searched for a pixel with red over 200, green 90..170 and blue under 60.
    for (int dy = -4; dy <= 4 && !orange; ++dy) {
        const cv::Vec4b p = pixel(CGPointMake(top.x, top.y + dy));
        orange = p[0] > 200 && p[1] > 90 && p[1] < 170 && p[2] < 60;
    }
    EXPECT_TRUE(orange);
}

}  // namespace
