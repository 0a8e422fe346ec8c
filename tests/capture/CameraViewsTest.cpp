/*
 * Exercises the capture screen's views on virtual time: tap-to-focus and its indicator, how the
 * preview turns and resizes with the interface orientation, and how the session's preview layer
 * shows. It also covers the flash control's status cycle, size and drawing, the shutter button's
 * two looks, the focus indicator's drawing and the toolbar colour. The fixture resets the test
 * driver and the shared capture script and frame source before and after each test, so scripted
 * state does not carry over. Views are checked either through their model (frames, transforms,
 * recorded animations, delegate logs) or by rendering them and sampling pixels.
 */
#include <cmath>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "AVFoundation/AVCaptureFrameSource.h"
#include "AVFoundation/AVCaptureScript.h"
#include "AVFoundation/AVCaptureSession.h"
#include "AVFoundation/AVCaptureVideoPreviewLayer.h"
#include "Dispatch/Dispatch.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "capture/CameraToolbarCameraButton.h"
#include "capture/CameraView.h"
#include "capture/CameraViewToolbar.h"
#include "capture/FlashView.h"
#include "capture/FocusIndicator.h"
#include "store/Settings.h"
#include "support/DataRoot.h"
#include "support/TempDir.h"
#include "support/ViewDrawing.h"

namespace {

using folivo::test::draw;
using folivo::test::pixel;
using folivo::test::Rgba;

// Alpha must be 255 as well, so a partly transparent pixel with white colour samples does not
// count.
bool isWhite(Rgba p) { return p.a == 255 && p.r == 255 && p.g == 255 && p.b == 255; }

// Whether anything is drawn in the columns [from, to) of the image.
bool drawnInColumns(const UIImagePtr& image, int from, int to) {
    // Any nonzero alpha counts as drawn, whatever the colour; `to` must not exceed the image
    // width.
    for (int y = 0; y < image->pixels().rows; ++y) {
        for (int x = from; x < to; ++x) {
            if (pixel(image, x, y).a != 0) return true;
        }
    }
    return false;
}

// Keeps every requested focus point in call order; tests clear it between cases.
class FocusLog : public CameraViewDelegate {
public:
    void cameraViewRequestedFocusAtPoint(CameraView&, CGPoint point) override { points.push_back(point); }
    std::vector<CGPoint> points;
};

class FlashLog : public FlashViewDelegate {
public:
    // Reading the label inside the callback captures what the view shows at the moment it
    // announces a status, so the tests can tell whether the label changed before the delegate was
    // told.
    void flashViewDidChangeFlashStatus(FlashView& view, const std::string& status) override {
        statuses.push_back(status);
        labels.push_back(view.labelText());
    }
    std::vector<std::string> statuses;
    std::vector<std::string> labels;
};

class CameraViewsTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        // Virtual time makes the waits below move the clock exactly by the given amount, so
        // animation end times can be bracketed tightly.
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        AVCaptureScript::sharedScript().reset();
        AVCaptureFrameSource::sharedSource().reset();
    }
    void TearDown() override {
        AVCaptureScript::sharedScript().reset();
        AVCaptureFrameSource::sharedSource().reset();
        UITestDriver::reset();
        // The window is dropped before the main run loop is drained, so work queued by its
        // teardown runs before the data root goes away.
        window.reset();
        RunLoop::main().runUntilIdle();
        DataRootTest::TearDown();
    }

    // A 320 × 568 camera view filling a visible window, its focus requests written down.
    std::shared_ptr<CameraView> showCameraView() {
        window = std::make_shared<UIWindow>();
        auto view = CameraView::initWithFrame(CGRectMake(0, 0, 320, 568));
        view->setDelegate(focusLog);
        window->addSubview(view);
        window->makeKeyAndVisible();
        // Pumping lets the window's layout and appearance settle before any tap is fired.
        UITestDriver::pump();
        return view;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<FocusLog> focusLog = std::make_shared<FocusLog>();
};

TEST_F(CameraViewsTest, ATapOnThePreviewRequestsFocusWithTheCoordinatesExchanged) {
    auto view = showCameraView();
    struct Case {
        UIInterfaceOrientation orientation;
        CGPoint tap;
        CGPoint focus;
    };
    for (const auto& c : {
             // Focus swaps the axes and normalises by the portrait size: (tap.y / 568, tap.x /
             // 320), e.g. tap (80, 426) gives (426 / 568, 80 / 320) = (0.75, 0.25).
             Case{UIInterfaceOrientation::Portrait, {80, 142}, {0.25, 0.25}},
             Case{UIInterfaceOrientation::Portrait, {80, 426}, {0.75, 0.25}},
             Case{UIInterfaceOrientation::Portrait, {240, 142}, {0.25, 0.75}},
             // Neither mirrored nor turned with the interface.
             Case{UIInterfaceOrientation::LandscapeLeft, {80, 426}, {0.75, 0.25}},
             Case{UIInterfaceOrientation::PortraitUpsideDown, {80, 426}, {0.75, 0.25}},
         }) {
        // A zero duration applies the orientation at once.
        view->updateInterfaceOrientationDuration(c.orientation, 0);
        focusLog->points.clear();
        // fireTap reports whether the recognizer accepted the tap; a refused tap would leave the
        // log empty.
        ASSERT_TRUE(UITestDriver::fireTap(view->tapRecognizer(), c.tap)) << c.tap.x << ", " << c.tap.y;
        ASSERT_EQ(focusLog->points.size(), 1u);
        EXPECT_DOUBLE_EQ(focusLog->points[0].x, c.focus.x) << c.tap.x << ", " << c.tap.y;
        EXPECT_DOUBLE_EQ(focusLog->points[0].y, c.focus.y) << c.tap.x << ", " << c.tap.y;
        // The indicator plays around the tap.
        const CGRect indicator = view->focusIndicator()->frame();
        EXPECT_EQ(CGPointMake(CGRectGetMidX(indicator), CGRectGetMidY(indicator)), c.tap);
        // Waiting out the indicator's 0.3 s lets it hide; otherwise the next tap could land on the
        // still-visible indicator and be refused, as the next test shows.
        UITestDriver::wait(0.3);
    }
}

TEST_F(CameraViewsTest, TapsThatDoNotLandOnThePreviewAreNotFocusTaps) {
    auto view = showCameraView();
    auto overlay = std::make_shared<UIView>(CGRectMake(0, 0, 100, 50));
    view->addSubview(overlay);
    // Shows the indicator at the centre, so the first tap below lands on it.
    view->animateFocusAtLocation(CGPointMake(160, 284));

    EXPECT_FALSE(UITestDriver::fireTap(view->tapRecognizer(), CGPointMake(160, 284))) << "on the focus indicator";
    EXPECT_FALSE(UITestDriver::fireTap(view->tapRecognizer(), CGPointMake(50, 25))) << "on another view";
    EXPECT_TRUE(focusLog->points.empty());
    // 160 ± 30 and 284 ± 30 give the 60 × 60 frame at (130, 254).
    EXPECT_EQ(view->focusIndicator()->frame(), CGRectMake(130, 254, 60, 60)) << "the indicator plays on, unmoved";

    // Once the indicator has gone, the same spot is preview again.
    UITestDriver::wait(0.3);
    // After the wait the hidden indicator no longer takes the tap, and the same point focuses.
    EXPECT_TRUE(UITestDriver::fireTap(view->tapRecognizer(), CGPointMake(160, 284)));
    EXPECT_EQ(focusLog->points.size(), 1u);
}

TEST_F(CameraViewsTest, TheFocusIndicatorShrinksAroundThePointAndHidesAfterThreeTenths) {
    auto view = showCameraView();
    auto indicator = view->focusIndicator();
    EXPECT_TRUE(indicator->isHidden()) << "hidden until the first focus";
    // The indicator must be the last subview so it draws over the preview and is hit-tested first.
    EXPECT_EQ(view->subviews().back(), indicator) << "on top of the preview";
    UIView::clearRecordedAnimations();

    view->animateFocusAtLocation(CGPointMake(100, 200));
    EXPECT_FALSE(indicator->isHidden());
    // The model takes the animation's end at once: the 100 × 100 square around the point inset by 20.
    EXPECT_EQ(indicator->frame(), CGRectMake(70, 170, 60, 60));
    ASSERT_EQ(UIView::recordedAnimations().size(), 1u);
    EXPECT_DOUBLE_EQ(UIView::recordedAnimations()[0].duration, 0.3);

    // 0.29 and then 0.02 more bracket the 0.3 s hide time from both sides.
    UITestDriver::wait(0.29);
    EXPECT_FALSE(indicator->isHidden());
    UITestDriver::wait(0.02);
    EXPECT_TRUE(indicator->isHidden());
}

TEST_F(CameraViewsTest, ThePreviewTurnsWithTheInterfaceOrientation) {
    struct Case {
        UIInterfaceOrientation orientation;
        CGSize cameraSize;
        CGSize previewSize;
        double angle;
    };
    const double pi = std::numbers::pi;
    for (const auto& c : {
             // Each angle is the rotation the preview's transform should hold; landscape swaps the
             // preview's bounds so the rotated result fills the camera view.
             Case{UIInterfaceOrientation::Portrait, {320, 568}, {320, 568}, 0},
             Case{UIInterfaceOrientation::PortraitUpsideDown, {320, 568}, {320, 568}, pi},
             Case{UIInterfaceOrientation::LandscapeRight, {320, 568}, {568, 320}, 3 * pi / 2},
             Case{UIInterfaceOrientation::LandscapeLeft, {320, 568}, {568, 320}, pi / 2},
             // A tablet turned to landscape: the camera view is wide, the preview stands upright inside it.
             Case{UIInterfaceOrientation::LandscapeLeft, {1024, 768}, {768, 1024}, pi / 2},
         }) {
        // The name, orientation plus camera width, labels failures, since two cases share
        // LandscapeLeft.
        const std::string name = std::string(UIInterfaceOrientationName(c.orientation)) + " " +
                                 std::to_string(c.cameraSize.width);
        // The view is not in a window here; layout and animation recording work without one.
        auto view = CameraView::initWithFrame(CGRectMake(0, 0, c.cameraSize.width, c.cameraSize.height));
        EXPECT_EQ(view->orientation(), UIInterfaceOrientation::Portrait);
        UIView::clearRecordedAnimations();

        view->updateInterfaceOrientationDuration(c.orientation, 0.4);
        EXPECT_EQ(view->orientation(), c.orientation) << name;
        ASSERT_EQ(UIView::recordedAnimations().size(), 1u) << name;
        EXPECT_DOUBLE_EQ(UIView::recordedAnimations()[0].duration, 0.4) << name;

        auto preview = view->previewView();
        EXPECT_EQ(view->subviews().front(), preview);
        EXPECT_EQ(preview->contentMode(), UIViewContentMode::ScaleAspectFill);
        EXPECT_EQ(preview->bounds(), CGRectMake(0, 0, c.previewSize.width, c.previewSize.height)) << name;
        EXPECT_EQ(preview->center(), CGPointMake(c.cameraSize.width / 2, c.cameraSize.height / 2)) << name;
        const CGAffineTransform t = preview->transform();
        // A pure rotation matrix: a = cos, b = sin, c = −sin, d = cos, with no scaling.
        EXPECT_NEAR(t.a, std::cos(c.angle), 1e-9) << name;
        EXPECT_NEAR(t.b, std::sin(c.angle), 1e-9) << name;
        EXPECT_NEAR(t.c, -std::sin(c.angle), 1e-9) << name;
        EXPECT_NEAR(t.d, std::cos(c.angle), 1e-9) << name;
        // Turned, the preview covers the camera view exactly.
        const CGRect frame = preview->frame();
        EXPECT_NEAR(frame.origin.x, 0, 1e-9) << name;
        EXPECT_NEAR(frame.origin.y, 0, 1e-9) << name;
        EXPECT_NEAR(frame.size.width, c.cameraSize.width, 1e-9) << name;
        EXPECT_NEAR(frame.size.height, c.cameraSize.height, 1e-9) << name;
    }
}

TEST_F(CameraViewsTest, ThePreviewFollowsAResizeInTheOrientationItWasLaidOutFor) {
    auto view = CameraView::initWithFrame(CGRectMake(0, 0, 320, 568));
    // After LandscapeRight the camera view is resized to landscape; the preview keeps the swapped
    // bounds (320 × 568) and re-centres at the new middle (284, 160).
    view->updateInterfaceOrientationDuration(UIInterfaceOrientation::LandscapeRight, 0);
    view->setFrame(CGRectMake(0, 0, 568, 320));
    view->layoutIfNeeded();
    EXPECT_EQ(view->previewView()->bounds(), CGRectMake(0, 0, 320, 568));
    EXPECT_EQ(view->previewView()->center(), CGPointMake(284, 160));
}

// The preview layers inside the preview view's layer.
std::vector<std::shared_ptr<AVCaptureVideoPreviewLayer>> previewLayersIn(CameraView& view) {
    std::vector<std::shared_ptr<AVCaptureVideoPreviewLayer>> layers;
    for (const auto& layer : view.previewView()->layer()->sublayers()) {
        // The cast skips any sublayer that is not a video preview layer.
        if (auto preview = std::dynamic_pointer_cast<AVCaptureVideoPreviewLayer>(layer)) layers.push_back(preview);
    }
    return layers;
}

TEST_F(CameraViewsTest, TheSessionIsShownByOnePreviewLayerFillingThePreviewInEveryOrientation) {
    auto view = CameraView::initWithFrame(CGRectMake(0, 0, 320, 568));
    auto first = AVCaptureSession::create();
    view->setSession(first);
    EXPECT_EQ(view->session(), first);
    auto layers = previewLayersIn(*view);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0], view->previewLayer());
    EXPECT_EQ(layers[0]->session(), first);
    EXPECT_EQ(layers[0]->videoGravity(), AVLayerVideoGravityResizeAspectFill);
    EXPECT_EQ(layers[0]->frame(), CGRectMake(0, 0, 320, 568));

    view->updateInterfaceOrientationDuration(UIInterfaceOrientation::LandscapeLeft, 0);
    // The layer follows the preview's swapped bounds, so in landscape it is 568 × 320.
    EXPECT_EQ(view->previewLayer()->frame(), CGRectMake(0, 0, 568, 320));

    // A second session replaces the first one's preview; the orientation's layout stays.
    auto second = AVCaptureSession::create();
    view->setSession(second);
    layers = previewLayersIn(*view);
    ASSERT_EQ(layers.size(), 1u);
    EXPECT_EQ(layers[0]->session(), second);
    EXPECT_EQ(layers[0]->frame(), CGRectMake(0, 0, 568, 320));
    // A count of 1 means the local variable is the only remaining owner of the first session.
    EXPECT_EQ(first.use_count(), 1) << "the old preview still holds the first session";
}

TEST_F(CameraViewsTest, TheCameraViewShowsTheRunningSessionsPictureAndBlackOnceStopped) {
    folivo::test::TempDir frames;
    // An 80 × 60 orange frame saved as frame.png in a temporary folder that the shared frame
    // source reads from.
    cv::Mat orange(60, 80, CV_8UC4, cv::Scalar(250, 120, 10, 255));
    const auto png = UIImagePNGRepresentation(UIImage::imageWithMat(orange, CGImagePixelFormat::RGBX));
    std::ofstream(frames.path() / "frame.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    AVCaptureFrameSource::sharedSource().setFolder(frames.path());

    // The 32 × 56 view has a different aspect from the 80 × 60 frame, so samples at corners and
    // centre check that the picture fills the view.
    auto view = CameraView::initWithFrame(CGRectMake(0, 0, 32, 56));
    auto session = AVCaptureSession::create();
    session->startRunning();
    view->setSession(session);
    auto render = [&] {
        // Scale 1 maps each point to one pixel, so view coordinates index the image directly.
        UIGraphicsBeginImageContextWithOptions(view->bounds().size, false, 1);
        view->drawViewHierarchyInRectAfterScreenUpdates(view->bounds(), false);
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        return image;
    };
    for (auto [x, y] : {std::pair{1, 1}, {16, 28}, {30, 54}}) {
        const Rgba p = pixel(render(), x, y);
        EXPECT_EQ((std::vector<int>{p.r, p.g, p.b, p.a}), (std::vector<int>{250, 120, 10, 255})) << x << "," << y;
    }
    session->stopRunning();
    const Rgba p = pixel(render(), 16, 28);
    // Once the session stops the preview shows opaque black instead of the frame.
    EXPECT_EQ((std::vector<int>{p.r, p.g, p.b, p.a}), (std::vector<int>{0, 0, 0, 255}));
}

TEST_F(CameraViewsTest, ThreeFlashTapsFromAutoComeBackToAutoTellingTheDelegateEachTime) {
    window = std::make_shared<UIWindow>();
    auto flash = std::make_shared<FlashView>(CGRectMake(0, 0, 100, 40));
    auto log = std::make_shared<FlashLog>();
    flash->setDelegate(log);
    window->addSubview(flash);
    window->makeKeyAndVisible();
    // The status is set after the delegate is attached, so this first Auto is logged too: four
    // entries for three taps.
    flash->setFlashStatus(std::string(kFlashStatusAuto));
    UITestDriver::pump();

    // Each tap steps Auto → On → Off → Auto.
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(UITestDriver::tapView(flash)) << "tap " << i;
    EXPECT_EQ(log->statuses, (std::vector<std::string>{"kFlashStatusAuto", "kFlashStatusOn", "kFlashStatusOff",
                                                       "kFlashStatusAuto"}));
    EXPECT_EQ(log->labels, (std::vector<std::string>{"Auto", "On", "Off", "Auto"}));
    EXPECT_EQ(flash->flashStatus(), kFlashStatusAuto);
    EXPECT_FALSE(flash->isOpaque());
}

TEST_F(CameraViewsTest, AnUnknownFlashStatusShowsAsUnknownAndGoesToOn) {
    auto flash = std::make_shared<FlashView>(CGRectMake(0, 0, 100, 40));
    auto log = std::make_shared<FlashLog>();
    flash->setDelegate(log);
    // An empty status and an unrecognised one behave alike.
    for (const char* status : {"", "kFlashStatusTorch"}) {
        flash->setFlashStatus(status);
        EXPECT_EQ(flash->labelText(), "Unknown") << status;
        // changeState moves an unknown status to On.
        flash->changeState();
        EXPECT_EQ(flash->flashStatus(), kFlashStatusOn) << status;
    }
    // Two statuses, each announced once by setFlashStatus and once by changeState.
    EXPECT_EQ(log->statuses.size(), 4u);
}

TEST_F(CameraViewsTest, TheFlashStatusComesFromTheStoredSettingAndIsAnnounced) {
    auto flash = std::make_shared<FlashView>();
    auto log = std::make_shared<FlashLog>();
    flash->setDelegate(log);
    // With no flash mode stored on the fresh data root the view reads Auto; each load announces
    // what it read.
    flash->loadFlashStatusFromPreferences();
    Settings::sharedSettings().setFlashMode(std::string(kFlashStatusOff));
    flash->loadFlashStatusFromPreferences();
    EXPECT_EQ(log->statuses, (std::vector<std::string>{"kFlashStatusAuto", "kFlashStatusOff"}));
    EXPECT_EQ(flash->labelText(), "Off");
}

TEST_F(CameraViewsTest, TheFlashControlFitsItsSignAndLabelAndKeepsItsOrigin) {
    // Bold 14-point labels: 8.4 points a character, 16.8 high; the sign is 12 × 20.
    struct Case {
        std::string status;
        CGSize size;
    };
    for (const auto& c : {
             // Width is characters × 8.4 plus the 12-point sign plus 40; e.g. "Auto" gives 33.6 +
             // 12 + 40 = 85.6, height 16.8 + 20 = 36.8. An unknown status shows "Unknown", seven
             // characters.
             Case{"kFlashStatusAuto", {4 * 8.4 + 12 + 40, 16.8 + 20}},
             Case{"kFlashStatusOn", {2 * 8.4 + 12 + 40, 16.8 + 20}},
             Case{"kFlashStatusOff", {3 * 8.4 + 12 + 40, 16.8 + 20}},
             Case{"other", {7 * 8.4 + 12 + 40, 16.8 + 20}},
         }) {
        auto flash = std::make_shared<FlashView>(CGRectMake(5, 7, 100, 40));
        flash->setFlashStatus(c.status);
        // Layout resizes the control to its content while keeping the origin (5, 7).
        flash->layoutIfNeeded();
        const CGRect frame = flash->frame();
        EXPECT_EQ(frame.origin, CGPointMake(5, 7)) << c.status;
        EXPECT_NEAR(frame.size.width, c.size.width, 1e-9) << c.status;
        EXPECT_NEAR(frame.size.height, c.size.height, 1e-9) << c.status;
    }
}

TEST_F(CameraViewsTest, TheFlashControlDrawsItsSignAtTenAndItsLabelAtThirtyInWhite) {
    auto flash = std::make_shared<FlashView>(CGRectMake(0, 0, 100, 40));
    flash->setFlashStatus(std::string(kFlashStatusAuto));
    flash->layoutIfNeeded();
    auto image = draw(*flash);
    const int width = image->pixels().cols;
    // The 12-point sign fills columns 10–22; "Auto" at 8.4 a character ends at 30 + 33.6 = 63.6,
    // so nothing from column 64 on.
    EXPECT_FALSE(drawnInColumns(image, 0, 10)) << "left of the sign";
    EXPECT_TRUE(drawnInColumns(image, 10, 22)) << "the sign";
    EXPECT_FALSE(drawnInColumns(image, 22, 30)) << "between sign and label";
    EXPECT_TRUE(drawnInColumns(image, 30, 64)) << "the label";
    EXPECT_FALSE(drawnInColumns(image, 64, width)) << "right of the label";
    for (int y = 0; y < image->pixels().rows; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba p = pixel(image, x, y);
            if (p.a == 0) continue;
            // Premultiplied white: grey samples that equal 255 when opaque, or equal alpha at
            // antialiased edges.
            ASSERT_TRUE(p.r == p.g && p.g == p.b && (p.r == 255 || p.r == p.a))
                << "white at " << x << ", " << y << ": " << p.r << " " << p.g << " " << p.b << " " << p.a;
        }
    }
}

TEST_F(CameraViewsTest, TheShutterButtonShowsDiscAndRingAndOnlyTheRingWhenHighlighted) {
    // 100 × 70: the drawing is a 70-point square in the middle, from x = 15 to 85.
    auto button = std::make_shared<CameraToolbarCameraButton>(CGRectMake(0, 0, 100, 70));
    struct Spot {
        const char* what;
        int x, y;
        // Offsets from the centre (50, 35): the disc reaches past 21, the gap is at 24, the ring
        // at 28–29 and clear again at 33.
        bool normal;       // white when not highlighted (else clear)
        bool highlighted;  // white when highlighted (else clear)
    };
    const Spot spots[] = {
        {"centre", 50, 35, true, false},
        {"disc's edge", 50 + 21, 35, true, false},
        {"gap between disc and ring", 50 + 24, 35, false, false},
        {"ring", 50 + 28, 35, true, true},
        {"ring, top", 50, 35 - 29, true, true},
        {"outside the ring", 50 + 33, 35, false, false},
        {"beside the square", 10, 35, false, false},
    };
    for (bool highlighted : {false, true}) {
        button->setHighlighted(highlighted);
        auto image = draw(*button);
        for (const auto& s : spots) {
            const Rgba p = pixel(image, s.x, s.y);
            // Highlighted, only the ring stays white; the disc and centre turn clear.
            const bool white = highlighted ? s.highlighted : s.normal;
            if (white) {
                EXPECT_TRUE(isWhite(p)) << s.what << (highlighted ? " (highlighted)" : "");
            } else {
                EXPECT_EQ(p.a, 0) << s.what << (highlighted ? " (highlighted)" : "");
            }
        }
    }
}

TEST_F(CameraViewsTest, AChangeOfHighlightRedrawsTheShutterButton) {
    auto button = std::make_shared<CameraToolbarCameraButton>(CGRectMake(0, 0, 80, 80));
    // Drawing once first means the needsDisplay checked below comes from the highlight change, not
    // from a view never drawn.
    draw(*button);
    button->setHighlighted(true);
    EXPECT_TRUE(button->needsDisplay());
}

TEST_F(CameraViewsTest, TheFocusIndicatorDrawsAWhiteOutlineWithTicksAndABlueGlow) {
    FocusIndicator indicator(CGRectMake(0, 0, 100, 100));
    EXPECT_FALSE(indicator.isOpaque());
    auto image = draw(indicator);
    // The outline runs along the edges at x = 0 and x = 99.
    EXPECT_TRUE(isWhite(pixel(image, 0, 25))) << "the outline";
    EXPECT_TRUE(isWhite(pixel(image, 99, 75))) << "the outline, right";
    // Two points inside the left outline the glow is partly visible and bluer than red.
    const Rgba glow = pixel(image, 2, 25);
    EXPECT_GT(glow.a, 0) << "the glow inside the outline";
    EXPECT_GT(glow.b, glow.r) << "blue";
    // Ticks sit three points in from the middle of each side.
    for (const auto& [x, y] : {std::pair{3, 49}, {50, 3}, {96, 50}, {49, 96}}) {
        const Rgba tick = pixel(image, x, y);
        EXPECT_GT(tick.a, 0) << "tick at " << x << ", " << y;
        EXPECT_GE(tick.r, 200) << "a white tick at " << x << ", " << y;
    }
    // Away from the ticks the border strip is clear, as is the middle.
    EXPECT_EQ(pixel(image, 3, 30).a, 0) << "nothing beside the ticks";
    EXPECT_EQ(pixel(image, 50, 50).a, 0) << "clear inside";
}

TEST_F(CameraViewsTest, TheToolbarIsBlackHoweverItIsMade) {
    for (const auto& toolbar : {std::make_shared<CameraViewToolbar>(), std::make_shared<CameraViewToolbar>(CGRectMake(0, 0, 320, 44))}) {
        // Asserting first keeps the dereference below from running on a null colour.
        ASSERT_TRUE(toolbar->backgroundColor());
        EXPECT_EQ(*toolbar->backgroundColor(), *UIColor::blackColor());
    }
}

}  // namespace
