/*
 * Tests the camera source of PickImageIntent. The fixture opens the camera from the IntakeHost and
 * returns the CameraViewController it presents. Each test then calls the camera's delegate
 * directly instead of running the capture pipeline. It checks the host's recorded picks and
 * cancels, what is still presented, and whether the intent has been released. The shared capture
 * script and frame source are reset before and after every test, so scripted frames from one test
 * never reach another.
 */
#include <gtest/gtest.h>

#include "AVFoundation/AVCaptureFrameSource.h"
#include "AVFoundation/AVCaptureScript.h"
#include "Analytics/UsageAnalytics.h"
#include "UIKit/UITestDriver.h"
#include "capture/CameraViewController.h"
#include "intake/IntakeTestSupport.h"
#include "support/Images.h"

namespace {

class CameraIntakeTest : public folivo::test::IntakeTest {
protected:
    void SetUp() override {
        IntakeTest::SetUp();
        AVCaptureScript::sharedScript().reset();
        AVCaptureFrameSource::sharedSource().reset();
    }
    void TearDown() override {
        // A test that stops early can leave the camera on screen. It is closed and the queues
        // drained before the shared capture state is reset.
        if (host->presentedViewController()) host->dismissViewControllerAnimatedCompletion(false);
        settle();
        AVCaptureScript::sharedScript().reset();
        AVCaptureFrameSource::sharedSource().reset();
        IntakeTest::TearDown();
    }
    // The camera queue and the capture output have their turn, then the animations.
    void settle() {
        // This settle hides IntakeTest::settle and is also what TearDown uses here. It drains
        // three rounds, advances the virtual clock one tick, then drains three rounds more.
        for (int i = 0; i < 3; ++i) waitForBackgroundWork();
        UITestDriver::wait(1);
        for (int i = 0; i < 3; ++i) waitForBackgroundWork();
    }
    // The intent is handed out only as a weak pointer, and the local strong reference is dropped
    // before settling. A later intent.expired() therefore reflects only the references held by the
    // code under test.
    std::shared_ptr<CameraViewController> openCamera(std::weak_ptr<PickImageIntent>& intent) {
        auto made = host->makeIntent();
        intent = made;
        made->openCamera();
        made.reset();
        settle();
        // This is null if anything other than a CameraViewController was presented. Each test
        // catches that with ASSERT_TRUE.
        return std::dynamic_pointer_cast<CameraViewController>(host->presentedViewController());
    }
};

// The camera first closes what the list shows, and comes with its usage event.
TEST_F(CameraIntakeTest, TheCameraOpensOverWhateverWasShown) {
    host->presentViewControllerAnimatedCompletion(std::make_shared<UIViewController>(), false);
    UITestDriver::pump();
    std::weak_ptr<PickImageIntent> intent;
    auto camera = openCamera(intent);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->modalTransitionStyle(), UIModalTransitionStyle::CrossDissolve);
    // The intent itself is the camera's delegate, so the calls below reach PickImageIntent
    // directly.
    EXPECT_EQ(camera->delegate(), intent.lock());
    EXPECT_EQ(UsageAnalytics::sharedAnalytics().loggedEventsWithParameters(),
              (std::vector<UsageAnalytics::LoggedEvent>{{"SCAN", {{"source", "camera"}}}}));
}

TEST_F(CameraIntakeTest, ACameraCancelIsReportedAndEndsTheIntent) {
    std::weak_ptr<PickImageIntent> intent;
    auto camera = openCamera(intent);
    ASSERT_TRUE(camera);
    // The cancel reaches the host's imagePickerIntentDidCancel, which counts it and clears the
    // intent's owner. Clearing the owner is what lets the weak pointer expire.
    camera->delegate()->cameraViewControllerDidCancel(*camera);
    settle();
    EXPECT_EQ(host->cancels, 1);
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_TRUE(intent.expired());
}

TEST_F(CameraIntakeTest, TheCamerasPageGoesToTheDelegateUnchanged) {
    std::weak_ptr<PickImageIntent> intent;
    auto camera = openCamera(intent);
    ASSERT_TRUE(camera);
    auto page = folivo::test::solidImage(30, 40, cv::Vec4b(9, 8, 7, 255));
    // The page and post-processing type 1 must arrive at the host as they were given, with the
    // camera closed and the intent released.
    camera->delegate()->cameraViewControllerDidScanImagePostProcessingType(*camera, page, 1);
    settle();
    ASSERT_EQ(host->picks.size(), 1u);
    EXPECT_EQ(host->picks[0].image, page);
    EXPECT_EQ(host->picks[0].type, 1);
    EXPECT_FALSE(host->presentedViewController());
    EXPECT_TRUE(intent.expired());
}

}  // namespace
