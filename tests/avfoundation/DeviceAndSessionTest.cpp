/*
 * Tests the simulated capture device and session from the capture fixture. The device tests set
 * the camera's abilities through the shared script. They then check that a setter throws
 * NSException unless the device is locked for configuration and supports the value, and that a
 * failed lock reports its error and changes nothing. The session tests check that a connection
 * exists only while both the input and the output are in the session, and is active only while the
 * session runs and the connection is enabled. They also check that inputs and outputs belong to
 * one session at a time and that an unknown preset is refused.
 */
#include "avfoundation/CaptureFixture.h"

#include "Foundation/NSException.h"

namespace folivo::test {
namespace {

using DeviceTest = CaptureTest;

TEST_F(DeviceTest, ConfiguresOnlyUnderTheLockAndOnlyWhatItSupports) {
    // This device offers flash modes Off and On, focus mode AutoFocus only, and a settable focus
    // point, so the test can try one unsupported value of each kind.
    AVCaptureScript::sharedScript().setAbilities(
        {.hasFlash = true, .flashModes = {AVCaptureFlashMode::Off, AVCaptureFlashMode::On}, .focusModes = {AVCaptureFocusMode::AutoFocus},
         .focusPointOfInterestSupported = true});
    const auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    ASSERT_TRUE(device);
    // Setting a mode before locking throws, even though this mode is supported.
    EXPECT_THROW(device->setFocusMode(AVCaptureFocusMode::AutoFocus), NSException) << "not locked";

    ASSERT_TRUE(device->lockForConfiguration(nullptr));
    EXPECT_FALSE(device->isFocusModeSupported(AVCaptureFocusMode::ContinuousAutoFocus));
    EXPECT_THROW(device->setFocusMode(AVCaptureFocusMode::ContinuousAutoFocus), NSException);
    device->setFocusMode(AVCaptureFocusMode::AutoFocus);
    device->setFocusPointOfInterest(CGPointMake(0.25, 0.75));
    EXPECT_TRUE(device->hasFlash());
    EXPECT_FALSE(device->isFlashModeSupported(AVCaptureFlashMode::Auto));
    device->setFlashMode(AVCaptureFlashMode::On);
    // Values set under the lock stay in place after it is released.
    device->unlockForConfiguration();

    EXPECT_EQ(device->focusMode(), AVCaptureFocusMode::AutoFocus);
    EXPECT_EQ(device->focusPointOfInterest().x, 0.25);
    EXPECT_EQ(device->focusPointOfInterest().y, 0.75);
    EXPECT_EQ(device->flashMode(), AVCaptureFlashMode::On);
    EXPECT_THROW(device->setFlashMode(AVCaptureFlashMode::Off), NSException) << "unlocked again";
}

TEST_F(DeviceTest, ADeviceWithoutFlashSupportsNoFlashMode) {
    // Fields left out of the designated initializer keep their defaults.
    AVCaptureScript::sharedScript().setAbilities({.hasFlash = false, .focusPointOfInterestSupported = false});
    const auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    ASSERT_TRUE(device->lockForConfiguration(nullptr));
    EXPECT_FALSE(device->hasFlash());
    for (auto mode : {AVCaptureFlashMode::Off, AVCaptureFlashMode::On, AVCaptureFlashMode::Auto})
        EXPECT_FALSE(device->isFlashModeSupported(mode));
    EXPECT_THROW(device->setFlashMode(AVCaptureFlashMode::Auto), NSException);
    EXPECT_FALSE(device->focusPointOfInterestSupported());
    EXPECT_THROW(device->setFocusPointOfInterest(CGPointMake(0.5, 0.5)), NSException);
}

TEST_F(DeviceTest, AFailedLockReportsItsErrorAndLeavesTheDeviceUnlocked) {
    const auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    // The script makes the next lock fail, as if another process already held the device.
    AVCaptureScript::sharedScript().setLockFails(true);
    NSError error;
    EXPECT_FALSE(device->lockForConfiguration(&error));
    EXPECT_EQ(error.domain(), AVFoundationErrorDomain);
    EXPECT_EQ(error.code(), AVErrorDeviceLockedForConfigurationByAnotherProcess);
    EXPECT_THROW(device->setFocusMode(AVCaptureFocusMode::AutoFocus), NSException);
    // The rejected setter left the device at its starting focus mode.
    EXPECT_EQ(device->focusMode(), AVCaptureFocusMode::Locked);

    AVCaptureScript::sharedScript().setLockFails(false);
    EXPECT_TRUE(device->lockForConfiguration(nullptr));
}

using SessionTest = CaptureTest;

TEST_F(SessionTest, ConnectsItsInputToItsOutputsWhileBothAreIn) {
    const auto input = AVCaptureDeviceInput::deviceInputWithDeviceError(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo), nullptr);
    const auto output = AVCaptureStillImageOutput::create();
    const auto session = AVCaptureSession::create();
    ASSERT_TRUE(session->canAddOutput(output));
    session->addOutput(output);
    // No connection exists while the output has no input. Adding the input afterwards creates the
    // connection, so this order of adding works.
    EXPECT_TRUE(output->connections().empty()) << "no input yet";
    ASSERT_TRUE(session->canAddInput(input));
    session->addInput(input);

    ASSERT_EQ(output->connections().size(), 1u);
    const auto connection = output->connections()[0];
    ASSERT_EQ(connection->inputPorts().size(), 1u);
    EXPECT_EQ(connection->inputPorts()[0]->mediaType(), AVMediaTypeVideo);
    EXPECT_EQ(connection->inputPorts()[0]->input(), input.get());
    // A connection exists before the session runs, but it is not active until then.
    EXPECT_FALSE(connection->isActive()) << "not running";
    session->startRunning();
    EXPECT_TRUE(session->isRunning());
    EXPECT_TRUE(connection->isActive());
    // Disabling the connection deactivates it even while the session keeps running.
    connection->setEnabled(false);
    EXPECT_FALSE(connection->isActive());
    connection->setEnabled(true);
    session->stopRunning();
    EXPECT_FALSE(connection->isActive());

    // An input already in the session cannot be added again; canAddInput says so, and addInput
    // throws.
    EXPECT_FALSE(session->canAddInput(input));
    EXPECT_THROW(session->addInput(input), NSException);
    // The output cannot join another session until it is removed from this one, as the last line
    // shows.
    EXPECT_FALSE(AVCaptureSession::create()->canAddOutput(output)) << "it belongs to this session";

    session->removeInput(input);
    EXPECT_TRUE(output->connections().empty());
    session->removeOutput(output);
    EXPECT_TRUE(session->outputs().empty());
    EXPECT_TRUE(AVCaptureSession::create()->canAddOutput(output));
}

TEST_F(SessionTest, TakesOnlyPresetsItKnows) {
    const auto session = AVCaptureSession::create();
    // A new session starts at the High preset. An unknown name is refused, throws when forced, and
    // leaves High in place.
    EXPECT_EQ(session->sessionPreset(), AVCaptureSessionPresetHigh);
    EXPECT_FALSE(session->canSetSessionPreset("AVCaptureSessionPresetUltra"));
    EXPECT_THROW(session->setSessionPreset("AVCaptureSessionPresetUltra"), NSException);
    EXPECT_EQ(session->sessionPreset(), AVCaptureSessionPresetHigh);
}

}  // namespace
}  // namespace folivo::test
