/*
 * Checks the shared frame source that feeds the capture classes. It reads the image files of a
 * folder in name order and wraps round, skipping and logging what will not decode. It turns
 * pictures so they come out landscape, and falls back to a grey test picture when a folder holds
 * no image. Each test writes files into the fixture's folder through the CaptureTest helpers, then
 * reads frames with currentFrame or takeFrame. setFolder is called whenever a test needs the
 * source to start again on fresh files.
 */
#include "avfoundation/CaptureFixture.h"

#include "support/Images.h"

namespace folivo::test {
namespace {

using FrameSourceTest = CaptureTest;

// Reads only the top-left pixel; the frames here are solid colours, so that one pixel stands for
// the whole frame.
cv::Vec4b colourOf(const UIImagePtr& frame) { return frame->pixels().at<cv::Vec4b>(0, 0); }

TEST_F(FrameSourceTest, TakesTheFilesInNameOrderThenRoundAgainSkippingWhatDoesNotDecode) {
    writeFrame("b.png", solid(8, 6, {0, 0, 255, 255}));
    writeFrame("a.png", solid(8, 6, {255, 0, 0, 255}));
    // Names sort as a.png, a2.jpg, b.png, c.png ('.' comes before '2'), so the undecodable file
    // sits between the first two pictures and must be stepped over.
    writeBytes(dir_.path() / "a2.jpg", {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'});
    writeFrame("c.png", solid(8, 6, {0, 255, 0, 255}));
    auto& source = AVCaptureFrameSource::sharedSource();
    LogCapture log;

    EXPECT_EQ(colourOf(source.currentFrame()), cv::Vec4b(255, 0, 0, 255));
    EXPECT_EQ(colourOf(source.currentFrame()), cv::Vec4b(255, 0, 0, 255)) << "looking does not move on";
    std::vector<cv::Vec4b> taken;
    // Four takes over three good files: a, then b (a2.jpg skipped), then c, then a again after
    // wrapping.
    for (int i = 0; i < 4; ++i) taken.push_back(colourOf(source.takeFrame()));
    EXPECT_EQ(taken, (std::vector<cv::Vec4b>{{255, 0, 0, 255}, {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}}));

    const auto skipped = std::count_if(log.lines().begin(), log.lines().end(), [](const std::string& line) {
        return line.find("Camera frame skipped") != std::string::npos && line.find("a2.jpg") != std::string::npos;
    });
    EXPECT_EQ(skipped, 1) << "logged once, however often the file comes round";

    // setFolder on the same folder still resets the position, which had moved past the first file
    // after the wrap.
    source.setFolder(dir_.path());
    EXPECT_EQ(colourOf(source.takeFrame()), cv::Vec4b(255, 0, 0, 255)) << "a new folder starts at its first file";
}

TEST_F(FrameSourceTest, PicturesComeAsTheLandscapeSensorOfAnUprightPhoneSeesThem) {
    struct Case {
        const char* what;
        cv::Mat pixels;
        UIImageOrientation orientation;
        cv::Size expectedSize;
        cv::Point greenAt;  // where the green top-left quarter of the stored pixels lands
    };
    // Each case is written as a JPEG carrying its orientation flag and read back through
    // takeFrame; frames come out RGBX with orientation Up, the flag already applied to the pixels.
    const Case cases[] = {
        {"landscape, as stored", quarters(40, 30), UIImageOrientation::Up, {40, 30}, {5, 5}},
        // Portrait 30 × 40, turned a quarter counter-clockwise: its top-left goes to the bottom-left.
        {"portrait, turned", quarters(30, 40), UIImageOrientation::Up, {40, 30}, {5, 25}},
        // Stored landscape with the flag "turn clockwise": upright it is portrait, so it comes back as stored.
        {"flagged portrait", quarters(40, 30), UIImageOrientation::Right, {40, 30}, {5, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto path = dir_.path() / "frame.jpg";
        writeBytes(path, UIImageJPEGRepresentation(UIImage::imageWithMat(c.pixels.clone(), CGImagePixelFormat::RGBX, 1, c.orientation), 1));
        AVCaptureFrameSource::sharedSource().setFolder(dir_.path());
        const auto frame = AVCaptureFrameSource::sharedSource().takeFrame();
        ASSERT_EQ(frame->pixels().size(), c.expectedSize);
        EXPECT_EQ(frame->pixelFormat(), CGImagePixelFormat::RGBX);
        EXPECT_EQ(frame->imageOrientation(), UIImageOrientation::Up);
        // near allows for the JPEG round trip; greenAt is an (x, y) point.
        EXPECT_TRUE(near(frame->pixels().at<cv::Vec4b>(c.greenAt), {0, 255, 0, 255}));
    }
}

TEST_F(FrameSourceTest, AFolderWithoutImagesGivesTheGreyTestPicture) {
    writeBytes(dir_.path() / "notes.txt", {'h', 'i'});
    AVCaptureFrameSource::sharedSource().setFolder(dir_.path());
    LogCapture log;
    const auto frame = AVCaptureFrameSource::sharedSource().takeFrame();
    EXPECT_EQ(frame->pixels().size(), cv::Size(AVCaptureFrameSource::kTestFrameWidth, AVCaptureFrameSource::kTestFrameHeight));
    EXPECT_EQ(colourOf(frame), cv::Vec4b(128, 128, 128, 255));
    EXPECT_FALSE(log.lines().empty());

    // A folder that does not exist gives the same grey picture as one without images.
    AVCaptureFrameSource::sharedSource().setFolder(dir_.path() / "missing");
    EXPECT_EQ(colourOf(AVCaptureFrameSource::sharedSource().takeFrame()), cv::Vec4b(128, 128, 128, 255));
}

}  // namespace
}  // namespace folivo::test
