/*
 * Exercises still capture through CaptureRig, the session, input and still-image output that the
 * fixture sets up. A capture delivers the frame source's picture as a landscape JPEG sample
 * buffer, and its completion runs on the output's own queue. AVCaptureScript switches device
 * presence, authorisation, connection activity and capture errors to drive each failure path. The
 * tests also pin that the output stays alive until its completion has run, and that capturing
 * through another output's connection throws.
 */
#include "avfoundation/CaptureFixture.h"

#include "Foundation/NSException.h"

namespace folivo::test {
namespace {

using StillCaptureTest = CaptureTest;

TEST_F(StillCaptureTest, DeliversTheFoldersFrameAsLandscapeJPEGOnTheOutputsOwnQueue) {
    writeFrame("page.png", quarters(80, 60));
    CaptureRig rig;
    // The rig is expected to come up with the photo preset and JPEG as the output codec, both read
    // back from the session and the output settings.
    EXPECT_EQ(rig.session->sessionPreset(), AVCaptureSessionPresetPhoto);
    EXPECT_EQ(rig.output->outputSettings().at(std::string(AVVideoCodecKey)).asString(), AVVideoCodecJPEG);

    const Still still = rig.capture();
    // The description is streamed only when the assertion fails, that is when an error is present.
    ASSERT_FALSE(still.error) << still.error->description();
    EXPECT_FALSE(still.onMainThread);
    EXPECT_TRUE(still.onOutputQueue);
    // Once the completion has run, the output no longer reports a capture in progress.
    EXPECT_FALSE(rig.output->isCapturingStillImage());

    const NSData jpeg = AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(still.buffer);
    ASSERT_EQ(UIImageReadFileHeader(jpeg)->type, UIImageFileType::JPEG);
    const auto photo = UIImage::imageWithData(jpeg);
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->imageOrientation(), UIImageOrientation::Up);
    // quarters(80, 60) is stored landscape, so the photo keeps it as is: row 10 at columns 10 and
    // 70 falls in the top two quarters, row 50 column 40 in the bottom half; near allows for JPEG
    // loss.
    ASSERT_EQ(photo->pixels().size(), cv::Size(80, 60)) << "the sensor's landscape picture, as stored in the file";
    EXPECT_TRUE(near(photo->pixels().at<cv::Vec4b>(10, 10), {0, 255, 0, 255}));
    EXPECT_TRUE(near(photo->pixels().at<cv::Vec4b>(10, 70), {255, 0, 0, 255}));
    EXPECT_TRUE(near(photo->pixels().at<cv::Vec4b>(50, 40), {0, 0, 255, 255}));
}

TEST_F(StillCaptureTest, WithoutAFolderTheCameraShowsItsGreyTestPicture) {
    CaptureRig rig;
    // No writeFrame here, so the source has no image to read and falls back to its test picture;
    // the tolerance of 2 covers the JPEG round trip of the grey.
    const auto photo = UIImage::imageWithData(AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(rig.capture().buffer));
    ASSERT_TRUE(photo);
    EXPECT_EQ(photo->pixels().size(), cv::Size(AVCaptureFrameSource::kTestFrameWidth, AVCaptureFrameSource::kTestFrameHeight));
    EXPECT_TRUE(near(photo->pixels().at<cv::Vec4b>(240, 320), {128, 128, 128, 255}, 2));
}

TEST_F(StillCaptureTest, NoCameraGivesNoDeviceAndNoInput) {
    // With no device the default video device is null, and making an input from a null device
    // fails with the not-connected error.
    AVCaptureScript::sharedScript().setDeviceAvailable(false);
    EXPECT_EQ(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo), nullptr);
    NSError error;
    EXPECT_EQ(AVCaptureDeviceInput::deviceInputWithDeviceError(nullptr, &error), nullptr);
    EXPECT_EQ(error.domain(), AVFoundationErrorDomain);
    EXPECT_EQ(error.code(), AVErrorDeviceNotConnected);

    AVCaptureScript::sharedScript().setDeviceAvailable(true);
    // Even with the device back, asking for an audio device gives null.
    EXPECT_EQ(AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeAudio), nullptr) << "the camera has no microphone";
}

TEST_F(StillCaptureTest, AnAppNotAllowedTheCameraGetsTheAuthorisationError) {
    AVCaptureScript::sharedScript().setAuthorized(false);
    const auto device = AVCaptureDevice::defaultDeviceWithMediaType(AVMediaTypeVideo);
    ASSERT_TRUE(device) << "the device is there; only its use is refused";
    NSError error;
    EXPECT_EQ(AVCaptureDeviceInput::deviceInputWithDeviceError(device, &error), nullptr);
    EXPECT_EQ(error.domain(), AVFoundationErrorDomain);
    // The expected code is compared as a raw number.
    EXPECT_EQ(error.code(), -11852);
    // A null error pointer is accepted and the call still returns null.
    EXPECT_EQ(AVCaptureDeviceInput::deviceInputWithDeviceError(device, nullptr), nullptr) << "no error asked for";
}

TEST_F(StillCaptureTest, AnInactiveConnectionIsReportedAndItsCaptureFails) {
    CaptureRig rig;
    const auto connection = rig.output->connectionWithMediaType(AVMediaTypeVideo);
    ASSERT_TRUE(connection);
    EXPECT_TRUE(connection->isActive());

    // The script flag reaches a connection already handed out: isActive turns false on the same
    // object.
    AVCaptureScript::sharedScript().setConnectionsInactive(true);
    EXPECT_FALSE(connection->isActive());
    const Still still = rig.capture();
    EXPECT_FALSE(still.buffer);
    ASSERT_TRUE(still.error);
    EXPECT_EQ(still.error->code(), AVErrorSessionNotRunning);
    // The failure still comes through the completion on the output's queue, with no buffer.
    EXPECT_TRUE(still.onOutputQueue);
}

TEST_F(StillCaptureTest, AScriptedCaptureErrorArrivesOnTheOutputsQueueInPlaceOfThePhoto) {
    CaptureRig rig;
    const NSError scripted(std::string(AVFoundationErrorDomain), AVErrorUnknown);
    AVCaptureScript::sharedScript().setCaptureError(scripted);
    const Still still = rig.capture();
    EXPECT_FALSE(still.buffer);
    ASSERT_TRUE(still.error);
    EXPECT_EQ(*still.error, scripted);
    EXPECT_FALSE(still.onMainThread);
    EXPECT_TRUE(still.onOutputQueue);
    // A null buffer yields empty data rather than a JPEG.
    EXPECT_TRUE(AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(nullptr).empty());
}

TEST_F(StillCaptureTest, TheOutputOutlivesItsOwnersUntilTheCaptureIsDelivered) {
    auto rig = std::make_unique<CaptureRig>();
    // The queue and connection are taken before capturing because the completion destroys the rig;
    // rig is captured by reference, so reset inside the handler drops the test's ownership while
    // the capture is still being delivered.
    const auto queue = rig->output->captureQueue();
    const auto connection = rig->output->connectionWithMediaType(AVMediaTypeVideo);
    bool delivered = false;
    // As the camera screen does: the completion stops the session and lets go of everything.
    rig->output->captureStillImageAsynchronouslyFromConnectionCompletionHandler(
        connection, [&rig, &delivered](const CMSampleBufferRef& buffer, const NSError*) {
            rig->session->stopRunning();
            rig->session->removeInput(rig->input);
            rig->session->removeOutput(rig->output);
            rig.reset();
            delivered = !AVCaptureStillImageOutput::jpegStillImageNSDataRepresentation(buffer).empty();
        });
    // Waits on the output's queue with an empty block so that the check below sees the
    // completion's effect; it relies on that block running after the completion queued before it.
    dispatch_sync(queue, [] {});
    EXPECT_TRUE(delivered);
}

TEST_F(StillCaptureTest, AConnectionOfAnotherOutputIsTheCallersFault) {
    CaptureRig rig;
    // A fresh output never added to the rig's session; handing it the rig output's connection
    // throws NSException instead of capturing.
    const auto stranger = AVCaptureStillImageOutput::create();
    EXPECT_THROW(stranger->captureStillImageAsynchronouslyFromConnectionCompletionHandler(
                     rig.output->connectionWithMediaType(AVMediaTypeVideo), [](const CMSampleBufferRef&, const NSError*) {}),
                 NSException);
}

}  // namespace
}  // namespace folivo::test
