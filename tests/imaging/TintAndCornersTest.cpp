/*
 * Checks that rounded corners clear only the pixels outside each corner's quarter circle. Checks
 * also that tinting repaints an icon's opaque shape in a colour while its transparent ground stays
 * clear. Results are read back pixel by pixel with px, and the named-image variants are compared
 * exactly against tinting the loaded bundle icon directly.
 */
#include <gtest/gtest.h>

#include "imaging/UIImage+WBImage.h"
#include "support/Images.h"

namespace {

using folivo::test::solidImage;

using folivo::test::px;

TEST(RoundedCorners, RadiusZeroKeepsThePlainRectangle) {
    const UIImagePtr image = folivo::test::patternImage(40, 30);
    // A zero radius clips nothing, yet the result is expected with an alpha channel and pixels
    // identical to the source.
    const UIImagePtr out = UIImageWBImage::imageWithRoundedCorners(image, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixelFormat(), CGImagePixelFormat::RGBA);
    cv::Mat diff;
    cv::absdiff(out->pixels(), image->pixels(), diff);
    EXPECT_EQ(cv::countNonZero(diff.reshape(1)), 0);
}

TEST(RoundedCorners, CornersBecomeTransparentQuarterCircles) {
    // 80 × 80 pixels at scale 2: the result has the point size, 40 × 40, at scale 1.
    const UIImagePtr image = solidImage(80, 80, {200, 10, 10, 255}, CGImagePixelFormat::RGBX, 2.0);
    const UIImagePtr out = UIImageWBImage::imageWithRoundedCorners(image, 10);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->pixels().size(), cv::Size(40, 40));
    EXPECT_EQ(out->scale(), 1.0);
    // (1, 1) must be cleared too: its pixel centre (1.5, 1.5) lies about 12 from the circle's
    // centre (10, 10), beyond the radius of 10.
    for (const cv::Point corner : {cv::Point(0, 0), cv::Point(39, 0), cv::Point(0, 39), cv::Point(39, 39),
                                   cv::Point(1, 1), cv::Point(38, 38)}) {
        EXPECT_EQ(px(out, corner.x, corner.y)[3], 0) << corner;
    }
    // Inside the quarter circle (about 9.2 from its centre at (10, 10)), along the edges and inside.
    for (const cv::Point in : {cv::Point(3, 3), cv::Point(36, 36), cv::Point(20, 0), cv::Point(0, 20), cv::Point(20, 20)}) {
        EXPECT_EQ(px(out, in.x, in.y), cv::Vec4b(200, 10, 10, 255)) << in;
    }
}

TEST(Tint, DarkIconComesOutInTheColourAtItsScale) {
    // An 8 × 8 clear icon with an opaque black 4 × 4 square at (2, 2); at scale 2 it is 4 × 4
    // points.
    cv::Mat icon(8, 8, CV_8UC4, cv::Scalar(0, 0, 0, 0));
    icon(cv::Rect(2, 2, 4, 4)).setTo(cv::Scalar(0, 0, 0, 255));
    const UIImagePtr image = UIImage::imageWithMat(icon, CGImagePixelFormat::RGBA, 2.0);
    // Green 0.5 of 255 is 127.5, expected as 128.
    const struct { UIColorPtr colour; cv::Vec4b expected; } cases[] = {
        {UIColor::whiteColor(), {255, 255, 255, 255}},
        {UIColor::colorWithRedGreenBlueAlpha(1, 0.5, 0, 1), {255, 128, 0, 255}},
    };
    for (const auto& c : cases) {
        const UIImagePtr out = UIImageWBImage::imageWithColor(image, c.colour);
        ASSERT_TRUE(out);
        // The tinted copy keeps the source's scale and point size. Pixel (3, 3) lies in the
        // square, while (0, 0) and (7, 1) lie outside it.
        EXPECT_EQ(out->scale(), 2.0);
        EXPECT_EQ(out->size(), CGSizeMake(4, 4));
        EXPECT_EQ(px(out, 3, 3), c.expected);
        EXPECT_EQ(px(out, 0, 0)[3], 0);
        EXPECT_EQ(px(out, 7, 1)[3], 0);
    }
}

TEST(Tint, BlendModeNormalPaintsTheShapeAndLeavesTheGroundClear) {
    // The left three columns are opaque grey and the rest white but fully transparent, so Normal
    // must paint only the opaque part.
    cv::Mat icon(6, 6, CV_8UC4, cv::Scalar(255, 255, 255, 0));
    icon(cv::Rect(0, 0, 3, 6)).setTo(cv::Scalar(40, 40, 40, 255));
    const UIImagePtr out = UIImageWBImage::imageWithColorBlendMode(UIImage::imageWithMat(icon, CGImagePixelFormat::RGBA),
                                                                   UIColor::blueColor(), CGBlendMode::Normal);
    ASSERT_TRUE(out);
    EXPECT_EQ(px(out, 1, 1), cv::Vec4b(0, 0, 255, 255));
    EXPECT_EQ(px(out, 4, 1)[3], 0);
}

// The bundle's icon tinted as imageWithColorBlendMode tints it; the short form uses Difference.
TEST(Tint, NamedBundleImagesAreTinted) {
    const UIImagePtr icon = UIImage::imageNamed("menu");
    ASSERT_TRUE(icon);
    const UIColorPtr orange = UIColor::colorWithRedGreenBlueAlpha(1, 0.5, 0, 1);
    const struct { UIImagePtr named, expected; } cases[] = {
        {UIImageWBImage::imageNamedWithColor("menu", orange),
         UIImageWBImage::imageWithColorBlendMode(icon, orange, CGBlendMode::Difference)},
        {UIImageWBImage::imageNamedWithColorBlendMode("menu.png", orange, CGBlendMode::Multiply),
         UIImageWBImage::imageWithColorBlendMode(icon, orange, CGBlendMode::Multiply)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(c.named);
        EXPECT_EQ(c.named->size(), icon->size());
        EXPECT_EQ(c.named->scale(), icon->scale());
        // A NORM_INF of 0 means no channel of any pixel differs.
        EXPECT_EQ(cv::norm(c.named->pixels(), c.expected->pixels(), cv::NORM_INF), 0.0);
    }
    // The two blend modes must give different pictures, or the matches above could not show which
    // mode each form used.
    EXPECT_NE(cv::norm(cases[0].named->pixels(), cases[1].named->pixels(), cv::NORM_INF), 0.0);
    // An unknown name gives no image.
    EXPECT_FALSE(UIImageWBImage::imageNamedWithColor("no-such-image", orange));
}

}  // namespace
