#include "avfoundation/CaptureFixture.h"

#include "AVFoundation/AVCaptureVideoPreviewLayer.h"
#include "UIKit/UIGraphics.h"

namespace folivo::test {
namespace {

class PreviewLayerTest : public CaptureTest {
protected:
    // The layer drawn alone on a transparent bitmap of its size, one pixel a point.
    static UIImagePtr render(const std::shared_ptr<AVCaptureVideoPreviewLayer>& layer) {
        UIGraphicsBeginImageContextWithOptions(layer->bounds().size, false, 1);
        layer->renderInContext(UIGraphicsGetCurrentContext());
        auto image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        return image;
    }
    static cv::Vec4b at(const UIImagePtr& image, int x, int y) { return image->pixels().at<cv::Vec4b>(y, x); }
};

TEST_F(PreviewLayerTest, DrawsTheCurrentFrameUprightForPortraitAndAspectFilled) {
    // Turned a quarter clockwise the 80 × 60 frame stands 60 × 80: green top right, red bottom
    // right, blue on the left.
    writeFrame("frame.png", quarters(80, 60));
    CaptureRig rig;
    auto layer = AVCaptureVideoPreviewLayer::layerWithSession(rig.session);
    layer->setVideoGravity(AVLayerVideoGravityResizeAspectFill);
    layer->setFrame(CGRectMake(0, 0, 30, 40));

    auto image = render(layer);
    EXPECT_EQ(at(image, 25, 5), cv::Vec4b(0, 255, 0, 255));
    EXPECT_EQ(at(image, 25, 35), cv::Vec4b(255, 0, 0, 255));
    EXPECT_EQ(at(image, 5, 20), cv::Vec4b(0, 0, 255, 255));

    // Filling a square crops the top and bottom: the picture's middle rows meet the edges.
    layer->setFrame(CGRectMake(0, 0, 40, 40));
    image = render(layer);
    EXPECT_EQ(at(image, 35, 1), cv::Vec4b(0, 255, 0, 255));
    EXPECT_EQ(at(image, 35, 38), cv::Vec4b(255, 0, 0, 255));
    EXPECT_EQ(at(image, 1, 20), cv::Vec4b(0, 0, 255, 255));

    // Fitting leaves black bars at the sides.
    layer->setVideoGravity(AVLayerVideoGravityResizeAspect);
    image = render(layer);
    EXPECT_EQ(at(image, 2, 20), cv::Vec4b(0, 0, 0, 255));
    EXPECT_EQ(at(image, 37, 20), cv::Vec4b(0, 0, 0, 255));
    EXPECT_EQ(at(image, 30, 5), cv::Vec4b(0, 255, 0, 255));
}

TEST_F(PreviewLayerTest, IsBlackWhileTheSessionIsStoppedOrMissing) {
    writeFrame("frame.png", quarters(80, 60));
    CaptureRig rig;
    auto layer = AVCaptureVideoPreviewLayer::layerWithSession(rig.session);
    layer->setFrame(CGRectMake(0, 0, 30, 40));
    rig.session->stopRunning();
    for (auto [x, y] : {std::pair{25, 5}, {25, 35}, {5, 20}}) EXPECT_EQ(at(render(layer), x, y), cv::Vec4b(0, 0, 0, 255));

    layer->setSession(nullptr);
    EXPECT_EQ(at(render(layer), 15, 20), cv::Vec4b(0, 0, 0, 255));
}

}  // namespace
}  // namespace folivo::test
