/*
 * Drives the camera screen end to end by showing a CameraViewController in a key window. Tests set
 * the pictures the camera sees through the shared frame source, the device's behaviour through
 * AVCaptureScript and the device's tilt through the accelerometer source. They then press the
 * shutter and read the review screen, alerts, log lines and delegate calls. Virtual time plus
 * settle moves the camera queue, the capture output and the animations forward between steps. The
 * shared sources are reset in SetUp and again in TearDown, so one test's script or frames do not
 * reach the next.
 */
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AVFoundation/AVCaptureFrameSource.h"
#include "AVFoundation/AVCaptureScript.h"
#include "AVFoundation/AVFoundationTypes.h"
#include "CoreMotion/CMAccelerometerSource.h"
#include "Dispatch/Dispatch.h"
#include "Logging/Logging.h"
#include "UIKit/UIAlertView.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "VolumeButtons/VolumeButtonShutter.h"
#include "capture/CameraViewController.h"
#include "store/FVEnvironment.h"
#include "store/Settings.h"
#include "support/CollectingSink.h"
#include "support/DataRoot.h"
#include "support/TempDir.h"

namespace {

// Records what the camera screen hands its delegate: every scanned image with its post-processing
// type, in order, and a count of cancels. A test that shows the camera more than once replaces it
// to count from zero.
class CameraScanRecorder : public CameraViewController2Delegate {
public:
    void cameraViewControllerDidScanImagePostProcessingType(CameraViewController&, const UIImagePtr& image,
                                                            int32_t postProcessingType) override {
        scans.push_back(image);
        types.push_back(postProcessingType);
    }
    void cameraViewControllerDidCancel(CameraViewController&) override { ++cancels; }

    std::vector<UIImagePtr> scans;
    std::vector<int32_t> types;
    int cancels = 0;
};

struct CameraScreenColor {
    int r, g, b;
};
// Both marks sit far from the light grey canvas in two channels, so either can still be told apart
// after scaling and JPEG.
constexpr CameraScreenColor kMarkRed{220, 20, 20};
constexpr CameraScreenColor kMarkBlue{20, 20, 220};

// A light grey four-channel canvas; channels are filled as r, g, b, alpha to match the RGBX
// pictures that cameraSees writes.
cv::Mat cameraScreenCanvas(int width, int height) { return cv::Mat(height, width, CV_8UC4, cv::Scalar(235, 235, 235, 255)); }

void cameraScreenFill(cv::Mat& m, cv::Rect r, CameraScreenColor c) { m(r).setTo(cv::Scalar(c.r, c.g, c.b, 255)); }

// A pixel matches when each of its first three channels is within 50 of the colour; alpha is not
// looked at, and the margin absorbs JPEG and resampling.
bool cameraScreenLooksLike(const cv::Vec4b& p, CameraScreenColor c) {
    return std::abs(p[0] - c.r) < 50 && std::abs(p[1] - c.g) < 50 && std::abs(p[2] - c.b) < 50;
}

class CameraScreenTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        // The base setup runs first; then the virtual clock is switched on, every shared source is
        // reset, and the sink is added so this test's log lines can be searched.
        DataRootTest::SetUp();
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        AVCaptureScript::sharedScript().reset();
        AVCaptureFrameSource::sharedSource().reset();
        CMAccelerometerSource::sharedSource().reset();
        Logging::addSink(sink);
    }
    void TearDown() override {
        // Pending operations finish before the window and camera are dropped, and the settle after
        // dropping lets the work their teardown schedules run before the shared sources are reset
        // under it.
        FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
        window.reset();
        camera.reset();
        settle(0.5);
        AVCaptureScript::sharedScript().reset();
        AVCaptureFrameSource::sharedSource().reset();
        CMAccelerometerSource::sharedSource().reset();
        UITestDriver::reset();
        FVEnvironment::resetForTesting();
        RunLoop::main().reset();
        Logging::flush();
        Logging::removeAllSinks();
        DataRootTest::TearDown();
    }

    // Lets the camera queue, the capture output, the accelerometer and the animations have their turn.
    static void settle(double seconds = 0.5) {
        // Three rounds of background work and UI pumping on each side of the wait let one stage's
        // work schedule the next, such as the output queue's completion prompting main-thread work
        // that then animates.
        for (int i = 0; i < 3; ++i) {
            RunLoop::main().runUntilBackgroundWorkEnds();
            UITestDriver::pump();
        }
        UITestDriver::wait(seconds);
        for (int i = 0; i < 3; ++i) {
            RunLoop::main().runUntilBackgroundWorkEnds();
            UITestDriver::pump();
        }
    }

    // The pictures the camera sees next, one a shot, as the sensor delivers them.
    void cameraSees(const std::vector<cv::Mat>& frames) {
        // Each call gets a fresh numbered folder, so frames from an earlier call cannot be read;
        // setting the folder makes the source start again at its first file.
        const auto folder = frameDir.path() / ("frames" + std::to_string(++folderCount));
        std::filesystem::create_directories(folder);
        for (std::size_t i = 0; i < frames.size(); ++i) {
            // Written as frame0.png, frame1.png and so on, as PNG so the pixels reach the camera
            // unchanged.
            const auto png = UIImagePNGRepresentation(UIImage::imageWithMat(frames[i], CGImagePixelFormat::RGBX));
            std::ofstream(folder / ("frame" + std::to_string(i) + ".png"), std::ios::binary)
                .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
        AVCaptureFrameSource::sharedSource().setFolder(folder);
    }

    // The camera screen in a visible window, its camera running.
    void showCamera() {
        // The delegate is set before the window shows the controller; the settle afterwards lets
        // the camera start.
        camera = CameraViewController::create();
        camera->setDelegate(recorder);
        window = std::make_shared<UIWindow>();
        window->setRootViewController(camera);
        window->makeKeyAndVisible();
        settle();
    }

    std::shared_ptr<CaptureViewController> capture() { return camera->captureViewController(); }

    void shoot() {
        // The press must reach exactly one listener, the capture screen; a covered screen makes
        // the same call return 0.
        ASSERT_EQ(VolumeButtonShutter::pressVolumeUp(), 1u);
        settle();
    }

    static std::vector<std::string> alertTexts() {
        std::vector<std::string> texts;
        // Each visible alert as "title | message", the form the expected texts below are written
        // in.
        for (const auto& alert : UIAlertView::visibleAlertViews()) texts.push_back(alert->title() + " | " + alert->message());
        return texts;
    }

    folivo::test::TempDir frameDir;
    int folderCount = 0;
    std::shared_ptr<CameraViewController> camera;
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<CameraScanRecorder> recorder = std::make_shared<CameraScanRecorder>();
    std::shared_ptr<folivo::test::CollectingSink> sink = std::make_shared<folivo::test::CollectingSink>();
};

// A scene with a red mark at its top-left and a blue one at its bottom-right, and what the sensor
// sees of it with the device held each way; every shot must come out as the scene.
TEST_F(CameraScreenTest, APhotoReachesTheReviewScreenUprightHoweverTheDeviceIsHeld) {
    struct Case {
        const char* held;
        std::optional<CMAcceleration> gravity;  // none: the accelerometer has not read yet
        bool portraitScene;
        std::optional<cv::RotateFlags> sensorTurn;  // how the sensor's picture lies against the scene
    };
    // Upright, a 300 × 400 portrait scene turned counter-clockwise becomes the 400 × 300 sensor
    // frame, which the camera must turn back. With the left edge down, the sensor frame is the
    // scene itself. With no reading, the case is expected to behave as upright.
    for (const auto& c : {
             Case{"upright", CMAcceleration{0, -1, 0}, true, cv::ROTATE_90_COUNTERCLOCKWISE},
             Case{"upside down", CMAcceleration{0, 1, 0}, true, cv::ROTATE_90_CLOCKWISE},
             Case{"right edge down", CMAcceleration{1, 0, 0}, false, cv::ROTATE_180},
             Case{"left edge down", CMAcceleration{-1, 0, 0}, false, std::nullopt},
             Case{"before any reading", std::nullopt, true, cv::ROTATE_90_COUNTERCLOCKWISE},
         }) {
        SCOPED_TRACE(c.held);
        const int w = c.portraitScene ? 300 : 400, h = c.portraitScene ? 400 : 300;
        cv::Mat scene = cameraScreenCanvas(w, h);
        cameraScreenFill(scene, {0, 0, 60, 60}, kMarkRed);
        cameraScreenFill(scene, {w - 60, h - 60, 60, 60}, kMarkBlue);
        cv::Mat sensor = scene;
        if (c.sensorTurn) cv::rotate(scene, sensor, *c.sensorTurn);
        cameraSees({sensor});
        if (c.gravity) CMAccelerometerSource::sharedSource().setReading(c.gravity->x, c.gravity->y, c.gravity->z);
        // Without a reading the accelerometer is marked unavailable, so the camera gets no tilt at
        // all.
        CMAccelerometerSource::sharedSource().setAvailable(c.gravity.has_value());
        // A fresh recorder for each case; showCamera hands it to the new controller.
        recorder = std::make_shared<CameraScanRecorder>();
        showCamera();

        shoot();
        ASSERT_TRUE(camera->hasReviewViewController());
        EXPECT_FALSE(camera->hasCaptureViewController()) << "the capture screen and its camera are let go";
        const auto photo = camera->reviewViewController()->image();
        ASSERT_TRUE(photo);
        // The photo has the scene's own size, upright pixels and scale 1, whichever way the sensor
        // lay.
        EXPECT_EQ(photo->size(), CGSizeMake(w, h));
        EXPECT_EQ(photo->imageOrientation(), UIImageOrientation::Up);
        EXPECT_EQ(photo->scale(), 1.0);
        // at takes (row, column): (30, 30) is the red mark's centre and (h - 30, w - 30) the blue
        // one's.
        EXPECT_TRUE(cameraScreenLooksLike(photo->pixels().at<cv::Vec4b>(30, 30), kMarkRed));
        EXPECT_TRUE(cameraScreenLooksLike(photo->pixels().at<cv::Vec4b>(h - 30, w - 30), kMarkBlue));
        // Each case drops the screen and settles, so the next case starts from a new controller.
        window.reset();
        camera.reset();
        settle();
    }
}

TEST_F(CameraScreenTest, AReviewedPageGoesToTheDelegateAndRetakeSetsTheCameraUpAgain) {
    cameraSees({cameraScreenCanvas(400, 300)});
    showCamera();
    // The screen dump is text; the capture screen is expected to hide the status bar.
    EXPECT_NE(UITestDriver::screenDump().find("Status bar: hidden"), std::string::npos);
    auto first = capture();
    ASSERT_TRUE(first->device()) << "the camera runs";
    shoot();

    // After the shot the review screen offers Retake, which brings back a capture screen.
    ASSERT_TRUE(UITestDriver::tap("Retake"));
    settle();
    ASSERT_TRUE(camera->hasCaptureViewController());
    // Compared as pointers: Retake builds a new capture screen rather than reusing the first.
    EXPECT_NE(capture(), first) << "a fresh capture screen";
    EXPECT_TRUE(capture()->device()) << "which set the camera up again";

    shoot();
    ASSERT_TRUE(UITestDriver::tap("Use"));
    settle();
    // Only the shot confirmed with Use reaches the delegate, as one scan with no cancel.
    ASSERT_EQ(recorder->scans.size(), 1u);
    EXPECT_TRUE(recorder->scans[0]);
    EXPECT_EQ(recorder->cancels, 0);
}

TEST_F(CameraScreenTest, ASecondShutterPressWhileAPhotoIsUnderWayIsIgnored) {
    cameraSees({cameraScreenCanvas(400, 300)});
    showCamera();
    auto screen = capture();

    // The first press starts a photo at once: the screen is taking it, and its camera button stays
    // disabled until the photo ends.
    EXPECT_EQ(VolumeButtonShutter::pressVolumeUp(), 1u);
    EXPECT_TRUE(screen->isTakingPhoto());
    EXPECT_FALSE(screen->cameraButton()->isEnabled());
    // The magic tap is still answered while a photo is under way, as are the further press and
    // takePhoto below; none of them may start a second capture.
    EXPECT_TRUE(screen->accessibilityPerformMagicTap());
    VolumeButtonShutter::pressVolumeUp();
    screen->takePhoto();
    settle();

    // A second capture would have found the camera already released and said so.
    EXPECT_TRUE(alertTexts().empty()) << alertTexts().front();
    ASSERT_TRUE(camera->hasReviewViewController());
    EXPECT_TRUE(camera->reviewViewController()->image());
    EXPECT_FALSE(screen->isTakingPhoto());
}

// Whatever breaks, the user can leave, and the shutter works again once the camera does.
TEST_F(CameraScreenTest, EveryCameraFailureLeavesAUsableScreen) {
    // Each case breaks the camera one way before the screen shows. logged is a substring expected
    // in the log after the shot.
    struct Case {
        const char* name;
        std::function<void(AVCaptureScript&)> breakCamera;
        std::vector<std::string> alertsAtSetUp;
        std::vector<std::string> alertsAtShot;  // none: the photo is taken anyway
        const char* logged;
    };
    const std::string noCamera = "Cannot Take Photo | The camera is not available. Please try again.";
    const std::string notAllowed =
        "Folivo Scan Not Allowed to Access Camera | Open the Settings app and check that Folivo Scan is enabled under "
        "Privacy > Camera";
    // Only "not allowed" alerts at set-up. A refused lock only logs, and the shot still reaches
    // review. The other failures alert at the shot, with the capture error getting its own
    // message.
    for (const auto& c : {
             Case{"no camera", [](AVCaptureScript& s) { s.setDeviceAvailable(false); }, {}, {noCamera},
                  "Error while initializing the capture device"},
             Case{"not allowed", [](AVCaptureScript& s) { s.setAuthorized(false); }, {notAllowed}, {notAllowed},
                  "Error while initializing the capture device"},
             Case{"lock refused", [](AVCaptureScript& s) { s.setLockFails(true); }, {}, {},
                  "Error while locking device for configuration"},
             Case{"connection inactive", [](AVCaptureScript& s) { s.setConnectionsInactive(true); }, {}, {noCamera},
                  "Error while taking the photo"},
             Case{"capture error",
                  [](AVCaptureScript& s) {
                      s.setCaptureError(NSError::errorWithDescription(std::string(AVFoundationErrorDomain), AVErrorUnknown, "broken"));
                  },
                  {}, {"Cannot Take Photo | The camera could not take the photo. Please try again."},
                  "Error while taking the photo"},
         }) {
        SCOPED_TRACE(c.name);
        cameraSees({cameraScreenCanvas(400, 300)});
        // The camera is broken before showCamera, so the set-up path meets the failure too.
        c.breakCamera(AVCaptureScript::sharedScript());
        showCamera();
        auto screen = capture();
        EXPECT_EQ(alertTexts(), c.alertsAtSetUp);
        // One OK tap for each set-up alert.
        for (std::size_t i = 0; i < c.alertsAtSetUp.size(); ++i) ASSERT_TRUE(UITestDriver::tapAlertButton("OK"));
        settle();

        screen->takePhoto();
        settle();
        EXPECT_TRUE(sink->contains(c.logged));
        if (c.alertsAtShot.empty()) {
            EXPECT_TRUE(camera->hasReviewViewController());
        } else {
            EXPECT_EQ(alertTexts(), c.alertsAtShot);
            ASSERT_TRUE(UITestDriver::tapAlertButton("OK"));
            settle();
            // After OK the screen leaves the photo state, and both buttons are enabled and
            // reachable, so the user can cancel or try again.
            EXPECT_FALSE(screen->isTakingPhoto());
            EXPECT_TRUE(screen->cameraButton()->isEnabled());
            EXPECT_TRUE(screen->cancelButton()->isEnabled());
            EXPECT_TRUE(UITestDriver::isReachable(screen->cancelButton()));
            EXPECT_TRUE(UITestDriver::isReachable(screen->cameraButton()));

            // The camera works again: the next press takes the photo.
            AVCaptureScript::sharedScript().reset();
            screen->takePhoto();
            settle();
            EXPECT_TRUE(alertTexts().empty());
            EXPECT_TRUE(camera->hasReviewViewController());
        }
        // Reset again for the cases that never reached the branch above, so the next case starts
        // with a working camera.
        AVCaptureScript::sharedScript().reset();
        window.reset();
        camera.reset();
        settle();
    }
}

TEST_F(CameraScreenTest, CancelLeavesEvenWithoutACameraAndTheEscapeGestureToo) {
    AVCaptureScript::sharedScript().setDeviceAvailable(false);
    showCamera();
    // With no device the screen shows the not-available message at once, and Cancel still reaches
    // the delegate.
    EXPECT_NE(UITestDriver::screenDump().find("The camera is not available."), std::string::npos);
    ASSERT_TRUE(UITestDriver::tap("Cancel"));
    EXPECT_EQ(recorder->cancels, 1);

    AVCaptureScript::sharedScript().reset();
    // A new recorder, so the 1 below counts the escape alone.
    recorder = std::make_shared<CameraScanRecorder>();
    showCamera();
    capture()->takePhoto();
    // Escape is taken even while the photo is under way, and ends as one cancel.
    EXPECT_TRUE(capture()->accessibilityPerformEscape()) << "while a photo is under way";
    EXPECT_EQ(recorder->cancels, 1);
}

TEST_F(CameraScreenTest, TheCameraRunsAgainWhenTheScreenComesBackFromUnderAnotherOne) {
    cameraSees({cameraScreenCanvas(400, 300)});
    showCamera();
    // The session is kept so it can be checked after covering and uncovering.
    auto session = capture()->cameraView()->session();
    ASSERT_TRUE(session && session->isRunning());

    // Presenting another controller over the camera stops the session and gives the volume key
    // back.
    camera->presentViewControllerAnimatedCompletion(std::make_shared<UIViewController>(), false);
    settle();
    EXPECT_FALSE(session->isRunning()) << "stopped while covered";
    EXPECT_EQ(VolumeButtonShutter::pressVolumeUp(), 0u) << "and the volume key is the volume's again";
    camera->dismissViewControllerAnimatedCompletion(false);
    settle();

    // The same session object runs again after dismissal, and a shot goes through without an
    // alert.
    EXPECT_TRUE(session->isRunning());
    shoot();
    EXPECT_TRUE(alertTexts().empty());
    EXPECT_TRUE(camera->hasReviewViewController());
}

TEST_F(CameraScreenTest, TheFlashControlCyclesTheDeviceAndTheStoredSetting) {
    // The stored status is on before the screen exists, so the device starts with flash on.
    Settings::sharedSettings().setFlashMode(std::string(kFlashStatusOn));
    showCamera();
    auto screen = capture();
    ASSERT_TRUE(screen->flashView());
    EXPECT_EQ(screen->device()->flashMode(), AVCaptureFlashMode::On) << "the stored status is applied at start";

    struct Step {
        std::string_view status;
        AVCaptureFlashMode mode;
    };
    // Each changeState steps on → off → auto → on, and the control's status, the device's mode and
    // the stored setting move together.
    for (const auto& step : {Step{kFlashStatusOff, AVCaptureFlashMode::Off}, Step{kFlashStatusAuto, AVCaptureFlashMode::Auto},
                             Step{kFlashStatusOn, AVCaptureFlashMode::On}}) {
        screen->flashView()->changeState();
        EXPECT_EQ(screen->flashView()->flashStatus(), step.status);
        EXPECT_EQ(screen->device()->flashMode(), step.mode);
        EXPECT_EQ(Settings::sharedSettings().flashMode(), step.status);
    }
}

TEST_F(CameraScreenTest, AFlashModeTheDeviceLacksOrNoFlashAtAllChangesNothing) {
    auto abilities = AVCaptureDeviceAbilities{};
    // This device can do off and auto, but not on.
    abilities.flashModes = {AVCaptureFlashMode::Off, AVCaptureFlashMode::Auto};
    AVCaptureScript::sharedScript().setAbilities(abilities);
    Settings::sharedSettings().setFlashMode(std::string(kFlashStatusAuto));
    showCamera();
    capture()->flashView()->changeState();  // to "on", which this device cannot do
    // Refused, the device stays on auto and the stored setting keeps auto.
    EXPECT_EQ(capture()->device()->flashMode(), AVCaptureFlashMode::Auto);
    EXPECT_EQ(Settings::sharedSettings().flashMode(), kFlashStatusAuto);
    window.reset();
    camera.reset();
    settle();

    // A device without flash: the camera still starts, but no flash control is made, the dump has
    // no FlashView, and the stored off is left alone.
    abilities.hasFlash = false;
    AVCaptureScript::sharedScript().setAbilities(abilities);
    Settings::sharedSettings().setFlashMode(std::string(kFlashStatusOff));
    showCamera();
    EXPECT_TRUE(capture()->device());
    EXPECT_FALSE(capture()->flashView());
    EXPECT_EQ(UITestDriver::screenDump().find("FlashView"), std::string::npos);
    EXPECT_EQ(Settings::sharedSettings().flashMode(), kFlashStatusOff);
}

// A tap on a spot of the preview focuses the camera on that spot of the sensor's picture: the
// mark's place in the sensor's frame is known, its place on screen is read from the drawing.
TEST_F(CameraScreenTest, ATapOnThePreviewFocusesOnThatSpotOfTheSensorsPicture) {
    // A pad at 768 × 1024, so the screen turns with the device.
    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
    // The mark covers x 180 to 220 and y 70 to 110 of the 800 × 600 frame; its centre (200, 90)
    // divided by the frame's size gives (0.25, 0.15).
    cv::Mat sensor = cameraScreenCanvas(800, 600);
    cameraScreenFill(sensor, {180, 70, 40, 40}, kMarkRed);  // centred on (0.25, 0.15)
    cameraSees({sensor});
    showCamera();

    // The same spot must give the same focus point whichever way the pad is held.
    for (const auto held : {UIDeviceOrientation::Portrait, UIDeviceOrientation::LandscapeLeft,
                            UIDeviceOrientation::PortraitUpsideDown, UIDeviceOrientation::LandscapeRight}) {
        SCOPED_TRACE(static_cast<int>(held));
        UIDevice::currentDevice().setOrientation(held);
        settle(1);
        const auto drawn = UITestDriver::renderScreen();
        // The centroid of all red-looking pixels on the rendered screen, in screen coordinates.
        double sx = 0, sy = 0, n = 0;
        for (int y = 0; y < drawn->pixels().rows; ++y)
            for (int x = 0; x < drawn->pixels().cols; ++x)
                if (cameraScreenLooksLike(drawn->pixels().at<cv::Vec4b>(y, x), kMarkRed)) sx += x, sy += y, ++n;
        ASSERT_GT(n, 0) << "the mark is on screen";
        auto cameraView = capture()->cameraView();
        // nullptr converts from window coordinates into the camera view's own coordinates.
        const CGPoint tap = cameraView->convertPointFromView(CGPointMake(sx / n, sy / n), nullptr);
        ASSERT_TRUE(UITestDriver::fireTap(cameraView->tapRecognizer(), tap));
        // The focus point is normalised to the sensor's frame, so it must match the mark's place
        // there within 0.02 in every orientation, and the mode switches to one-shot autofocus.
        const CGPoint focus = capture()->device()->focusPointOfInterest();
        EXPECT_NEAR(focus.x, 0.25, 0.02);
        EXPECT_NEAR(focus.y, 0.15, 0.02);
        EXPECT_EQ(capture()->device()->focusMode(), AVCaptureFocusMode::AutoFocus);
        settle();
    }
}

TEST_F(CameraScreenTest, AFocusTapWhoseLockIsRefusedLeavesTheFocusAsItWas) {
    showCamera();
    auto device = capture()->device();
    AVCaptureScript::sharedScript().setLockFails(true);
    // The delegate method is called directly with a point, not through a tap.
    capture()->cameraViewRequestedFocusAtPoint(*capture()->cameraView(), CGPointMake(0.1, 0.1));
    // The values checked are the device's starting ones, a centre point and continuous autofocus,
    // unchanged after the refused lock.
    EXPECT_EQ(device->focusPointOfInterest(), CGPointMake(0.5, 0.5));
    EXPECT_EQ(device->focusMode(), AVCaptureFocusMode::ContinuousAutoFocus);
    // Flushed first so the logged line has reached the sink.
    Logging::flush();
    EXPECT_TRUE(sink->contains("Error while locking configuration during focus"));
}

TEST_F(CameraScreenTest, ThePreviewRunsUnderTheBarsExceptOnTheTallPhoneScreen) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        CGSize screen;
        bool underTheBars;
    };
    // Only the 320 × 568 phone keeps the preview between the bars; the shorter phone and the pad
    // run it under them.
    for (const auto& c : {Case{UIUserInterfaceIdiom::Phone, {320, 568}, false}, Case{UIUserInterfaceIdiom::Phone, {320, 480}, true},
                          Case{UIUserInterfaceIdiom::Pad, {768, 1024}, true}}) {
        SCOPED_TRACE(c.screen.height);
        UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
        UIScreen::mainScreen().setBounds(CGRectMake(0, 0, c.screen.width, c.screen.height));
        showCamera();
        auto screen = capture();
        const CGRect preview = screen->cameraView()->frame();
        if (c.underTheBars) {
            // Under the bars, the preview fills the screen and both bars are drawn at 0.3 alpha.
            EXPECT_EQ(preview, CGRectMake(0, 0, c.screen.width, c.screen.height));
            EXPECT_DOUBLE_EQ(screen->toolbar()->backgroundColor()->CGColor().alpha, 0.3);
            EXPECT_DOUBLE_EQ(screen->topToolbar()->backgroundColor()->CGColor().alpha, 0.3);
        } else {
            // Otherwise the preview starts at the top bar's bottom and ends at the bottom bar's
            // top, and the bottom bar is opaque.
            EXPECT_EQ(preview.origin.y, CGRectGetMaxY(screen->topToolbar()->frame()));
            EXPECT_EQ(CGRectGetMaxY(preview), screen->toolbar()->frame().origin.y);
            EXPECT_DOUBLE_EQ(screen->toolbar()->backgroundColor()->CGColor().alpha, 1);
        }
        // Each bar button must be reachable, not hidden by the preview.
        for (const UIViewPtr& button : std::initializer_list<UIViewPtr>{screen->cameraButton(), screen->cancelButton(), screen->libraryButton()})
            EXPECT_TRUE(UITestDriver::isReachable(button)) << "no button of the bar lies under it";
        EXPECT_EQ(screen->libraryButton()->accessibilityLabel(), "Photo Library");
        window.reset();
        camera.reset();
        settle();
        // The driver is reset between cases, since each case sets its own idiom and screen bounds.
        UITestDriver::reset();
    }
}

TEST_F(CameraScreenTest, APhoneKeepsTheCameraPortraitATabletTurnsItsPreview) {
    showCamera();
    // On a phone the interface stays portrait even though the device lies on its side.
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    settle(1);
    EXPECT_EQ(camera->interfaceOrientation(), UIInterfaceOrientation::Portrait);
    window.reset();
    camera.reset();
    settle();
    UITestDriver::reset();

    UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
    showCamera();
    UIDevice::currentDevice().setOrientation(UIDeviceOrientation::LandscapeLeft);
    settle(1);
    // On the pad, a device held LandscapeLeft gives interface LandscapeRight, and the preview view
    // follows the interface.
    EXPECT_EQ(camera->interfaceOrientation(), UIInterfaceOrientation::LandscapeRight);
    EXPECT_EQ(capture()->cameraView()->orientation(), UIInterfaceOrientation::LandscapeRight);
}

TEST_F(CameraScreenTest, ASampleWithoutAPictureGivesNoPhoto) {
    // Empty data, and data that stops after three bytes, must both give no photo.
    EXPECT_FALSE(CaptureViewController::photoFromJPEGData({}, TQOrientationUpright));
    EXPECT_FALSE(CaptureViewController::photoFromJPEGData({0xFF, 0xD8, 0x00}, TQOrientationUpright));
}

}  // namespace
