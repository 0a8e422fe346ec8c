#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "UIKit/UIGraphics.h"
#include "imaging/UIImage+WBImage.h"
#include "support/Images.h"

namespace {

using folivo::test::patternImage;

using folivo::test::px;

constexpr int W = 5, H = 3;

// Where the bitmap pixel (u, v) lands, in pixel indices, and the output size. Rows 0 to 5 are the
// plain turns and mirrors; 6 and 7 are the diagonal mirrors as the orientation flags define them
// (EXIF 5 and 7): left mirrored is the transpose, right mirrored the mirror across the other diagonal.
struct Row {
    UIImageOrientation orientation;
    int outWidth, outHeight;
    cv::Point (*lands)(int u, int v);
};
const Row kTable[] = {
    {UIImageOrientation::Down, W, H, [](int u, int v) { return cv::Point(W - 1 - u, H - 1 - v); }},
    {UIImageOrientation::Left, H, W, [](int u, int v) { return cv::Point(v, W - 1 - u); }},
    {UIImageOrientation::Right, H, W, [](int u, int v) { return cv::Point(H - 1 - v, u); }},
    {UIImageOrientation::UpMirrored, W, H, [](int u, int v) { return cv::Point(W - 1 - u, v); }},
    {UIImageOrientation::DownMirrored, W, H, [](int u, int v) { return cv::Point(u, H - 1 - v); }},
    {UIImageOrientation::LeftMirrored, H, W, [](int u, int v) { return cv::Point(v, u); }},
    {UIImageOrientation::RightMirrored, H, W, [](int u, int v) { return cv::Point(H - 1 - v, W - 1 - u); }},
};

TEST(Rotate, EveryOrientationMovesEachPixelWhereTheTableSays) {
    // Scale 2 and a flag on the receiver do not matter: the bitmap is what is drawn.
    const UIImagePtr image = patternImage(W, H, UIImageOrientation::Down, 2.0);
    for (const Row& row : kTable) {
        const std::string name = "orientation " + std::to_string(static_cast<int>(row.orientation));
        const UIImagePtr out = UIImageWBImage::rotate(image, row.orientation);
        ASSERT_TRUE(out) << name;
        ASSERT_EQ(out->pixels().cols, row.outWidth) << name;
        ASSERT_EQ(out->pixels().rows, row.outHeight) << name;
        EXPECT_EQ(out->scale(), 1.0);
        EXPECT_EQ(out->imageOrientation(), UIImageOrientation::Up);
        EXPECT_EQ(out->size(), CGSizeMake(row.outWidth, row.outHeight));
        for (int v = 0; v < H; ++v) {
            for (int u = 0; u < W; ++u) {
                const cv::Point p = row.lands(u, v);
                const cv::Vec4b got = px(out, p.x, p.y);
                EXPECT_EQ(got[0], u) << name << " pixel " << u << "," << v;
                EXPECT_EQ(got[1], v) << name << " pixel " << u << "," << v;
                EXPECT_EQ(got[3], 255);
            }
        }
    }
}

// rotate() with an image's own flag gives the picture the platform shows for that flag.
TEST(Rotate, MatchesHowTheFlaggedImageIsShown) {
    for (const Row& row : kTable) {
        const UIImagePtr flagged = patternImage(W, H, row.orientation);
        UIGraphicsBeginImageContext(flagged->size());
        flagged->drawInRect(CGRectMake(0, 0, flagged->size().width, flagged->size().height));
        const UIImagePtr shown = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        const UIImagePtr upright = UIImageWBImage::rotate(flagged, flagged->imageOrientation());
        cv::Mat diff;
        cv::absdiff(shown->pixels(), upright->pixels(), diff);
        EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0) << static_cast<int>(row.orientation);
    }
}

TEST(Rotate, UpReturnsTheReceiverAndBadValuesThrow) {
    const UIImagePtr image = patternImage(W, H, UIImageOrientation::Right);
    EXPECT_EQ(UIImageWBImage::rotate(image, UIImageOrientation::Up), image);
    EXPECT_THROW(UIImageWBImage::rotate(image, static_cast<UIImageOrientation>(8)), std::invalid_argument);
    EXPECT_THROW(UIImageWBImage::rotate(image, static_cast<UIImageOrientation>(-1)), std::invalid_argument);
    EXPECT_EQ(UIImageWBImage::rotate(nullptr, UIImageOrientation::Left), nullptr);
}

TEST(Rotate, RightTurnsALandscapePhotoUpright) {
    // The top row of the result is the bitmap's left column read from bottom to top.
    const UIImagePtr photo = patternImage(200, 150);
    const UIImagePtr upright = UIImageWBImage::rotate(photo, UIImageOrientation::Right);
    ASSERT_EQ(upright->pixels().size(), cv::Size(150, 200));
    for (int x = 0; x < 150; ++x) {
        EXPECT_EQ(px(upright, x, 0)[0], 0);
        EXPECT_EQ(px(upright, x, 0)[1], 149 - x);
    }
}

}  // namespace
