/*
 * Checks the scaling helpers against worked sizes: fitting the longer side to a maximum in points,
 * fitting inside separate width and height limits in pixels, scaling by a ratio, and shrinking by
 * the named PDF reduction ratios. Most cases use blank, a flat opaque grey picture, so any drawn
 * pixel must still read grey. halves gives a two-colour picture whose halves show where an
 * orientation flag moved them. Some tests set the main screen's scale, and the fixture resets it
 * after each test so no other test sees it.
 */
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "UIKit/UIScreen.h"
#include "imaging/UIImage+FV.h"
#include "imaging/UIImage+WBImage.h"
#include "support/Images.h"

namespace {

using folivo::test::solidImage;

using folivo::test::px;

// Flat opaque grey; the scale and flag change its point size, never its pixel values.
UIImagePtr blank(int w, int h, double scale = 1.0, UIImageOrientation o = UIImageOrientation::Up) {
    return solidImage(w, h, {90, 90, 90, 255}, CGImagePixelFormat::RGBX, scale, o);
}

// Left half red, right half blue, as stored.
UIImagePtr halves(int w, int h, UIImageOrientation o) {
    // The whole matrix starts blue, then the left w / 2 columns are overwritten red; with w 40
    // that is columns 0 to 19.
    cv::Mat m(h, w, CV_8UC4, cv::Scalar(0, 0, 255, 255));
    m.colRange(0, w / 2).setTo(cv::Scalar(255, 0, 0, 255));
    return UIImage::imageWithMat(m, CGImagePixelFormat::RGBX, 1.0, o);
}

class ScalingTest : public ::testing::Test {
protected:
    void TearDown() override { UIScreen::mainScreen().reset(); }
};

TEST_F(ScalingTest, ScaleWithMaxSizeFitsTheLongerSide) {
    // Fields: source pixels, source scale, maximum for the longer side in points, requested output
    // scale, then the expected points and pixels. For example, 3000 × 4000 with max 1000 gives a
    // factor of 1000 / 4000 = 0.25, so 750 × 1000; at output scale 2 the same points take twice
    // the pixels.
    const struct { int w, h; double imageScale, maxSize, scale; CGSize points; cv::Size pixels; } cases[] = {
        {3000, 4000, 1, 1000, 1, {750, 1000}, {750, 1000}},
        {400, 300, 1, 100, 1, {100, 75}, {100, 75}},
        {300, 300, 1, 100, 1, {100, 100}, {100, 100}},
        {400, 300, 1, 100, 2, {100, 75}, {200, 150}},   // 100 points, 200 pixels
        {400, 300, 2, 100, 1, {100, 75}, {100, 75}},    // measured in points: 200 × 150
        {401, 300, 1, 100, 1, {100, 75}, {100, 75}},    // 74.81 points: the bitmap rounds up to 75 pixels
    };
    for (const auto& c : cases) {
        const UIImagePtr out = UIImageWBImage::scaleWithMaxSizeQualityScale(blank(c.w, c.h, c.imageScale), c.maxSize,
                                                                           CGInterpolationQuality::High, c.scale);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->pixels().size(), c.pixels) << c.w << "x" << c.h;
        EXPECT_EQ(out->size(), c.points) << c.w << "x" << c.h;
        EXPECT_EQ(out->scale(), c.scale);
        EXPECT_EQ(out->pixelFormat(), CGImagePixelFormat::RGBX);  // opaque
        EXPECT_EQ(px(out, 0, 0), cv::Vec4b(90, 90, 90, 255));
    }
    // 100 × 80 already has its longer side at the maximum, so the very same pointer is expected
    // back, whatever the quality and requested scale.
    const UIImagePtr fits = blank(100, 80);
    EXPECT_EQ(UIImageWBImage::scaleWithMaxSizeQualityScale(fits, 100, CGInterpolationQuality::None, 2), fits);
}

TEST_F(ScalingTest, ScaleWithMaxSizeDrawsTransparencyBlackAndUsesTheScreen) {
    // scaleWithMaxSize takes no scale argument, and with the screen at 3 its result is expected at
    // scale 3.
    UIScreen::mainScreen().setScale(3.0);
    const UIImagePtr clear = solidImage(40, 20, {255, 255, 255, 0}, CGImagePixelFormat::RGBA);
    // 40 × 20 fitted to 10 is 10 × 5 points, which at scale 3 is 30 × 15 pixels.
    const UIImagePtr out = UIImageWBImage::scaleWithMaxSize(clear, 10);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->scale(), 3.0);
    EXPECT_EQ(out->pixels().size(), cv::Size(30, 15));
    // The fully transparent white source must read as opaque black in the middle of the result.
    EXPECT_EQ(px(out, 10, 7), cv::Vec4b(0, 0, 0, 255));
}

// The picture is measured with its orientation flag applied, so it is drawn with it applied too: a
// flagged photo comes out upright, not squeezed sideways into the turned size.
TEST_F(ScalingTest, ScaleWithMaxSizeRespectsTheOrientationFlag) {
    const UIImagePtr photo = halves(40, 30, UIImageOrientation::Right);  // shown 30 × 40, red on top
    // Measured upright, 30 × 40 fitted to 20 is 15 × 20. Red at both x 2 and x 12 near the top
    // shows the flag was applied when drawing.
    const UIImagePtr out = UIImageWBImage::scaleWithMaxSizeQualityScale(photo, 20, CGInterpolationQuality::High, 1);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pixels().size(), cv::Size(15, 20));
    EXPECT_EQ(out->imageOrientation(), UIImageOrientation::Up);
    EXPECT_EQ(px(out, 2, 4), cv::Vec4b(255, 0, 0, 255));
    EXPECT_EQ(px(out, 12, 4), cv::Vec4b(255, 0, 0, 255));
    EXPECT_EQ(px(out, 2, 16), cv::Vec4b(0, 0, 255, 255));

    // The camera variant runs with the screen scale at 1, and the same 15 × 20 pixels with red at
    // the top and blue at the bottom are expected.
    UIScreen::mainScreen().setScale(1.0);
    const UIImagePtr camera = UIImageWBImage::rotateAndScaleFromCameraWithMaxSize(photo, 20);
    ASSERT_TRUE(camera);
    EXPECT_EQ(camera->pixels().size(), cv::Size(15, 20));
    EXPECT_EQ(px(camera, 12, 4), cv::Vec4b(255, 0, 0, 255));
    EXPECT_EQ(px(camera, 12, 16), cv::Vec4b(0, 0, 255, 255));
}

TEST_F(ScalingTest, ScaleWithMaxSizeRefusesSizesItCannotDraw) {
    const UIImagePtr image = blank(40, 20);
    folivo::test::LogCapture log;
    // Zero, NaN and a negative scale each give null, and the count below expects exactly one log
    // line for each of these three. The null image also gives null but adds no line.
    EXPECT_EQ(UIImageWBImage::scaleWithMaxSizeQualityScale(image, 0, CGInterpolationQuality::High, 1), nullptr);
    EXPECT_EQ(UIImageWBImage::scaleWithMaxSizeQualityScale(image, std::nan(""), CGInterpolationQuality::High, 1), nullptr);
    EXPECT_EQ(UIImageWBImage::scaleWithMaxSizeQualityScale(image, 10, CGInterpolationQuality::High, -1), nullptr);
    EXPECT_EQ(UIImageWBImage::scaleWithMaxSizeQualityScale(nullptr, 10, CGInterpolationQuality::High, 1), nullptr);
    EXPECT_EQ(log.lines().size(), 3u);
}

// One factor from whichever limit binds: never larger than the bitmap, never past either limit.
TEST_F(ScalingTest, ScaleImageWithMaxWidthMaxHeightStaysInsideBothLimits) {
    // The factor is the smaller of maxW / w and maxH / h. For 200 × 300 into 100 × 1000 that is
    // min(0.5, 3.33) = 0.5, giving 100 × 150. Sources are at scale 2, but the limits apply to
    // pixels.
    const struct { int w, h; double maxW, maxH; cv::Size expected; } cases[] = {
        {200, 300, 100, 1000, {100, 150}},  // portrait bound by the width
        {300, 200, 1000, 100, {150, 100}},  // landscape bound by the height
        {300, 200, 150, 1000, {150, 100}},
        {200, 300, 1000, 150, {100, 150}},
        {300, 300, 100, 50, {50, 50}},
        {300, 300, 50, 100, {50, 50}},
        {400, 300, 102.5, 102.5, {102, 77}},  // never past a fractional limit
    };
    for (const auto& c : cases) {
        const UIImagePtr out = UIImageWBImage::scaleImageWithMaxWidthMaxHeight(blank(c.w, c.h, 2.0), c.maxW, c.maxH);
        ASSERT_TRUE(out);
        // For 400 × 300 into 102.5 the factor is 0.25625. The width of 102.5 may not round up past
        // the limit, so it becomes 102, while 76.875 becomes 77.
        EXPECT_EQ(out->pixels().size(), c.expected) << c.w << "x" << c.h << " into " << c.maxW << "x" << c.maxH;
        EXPECT_EQ(out->scale(), 1.0);
        EXPECT_EQ(px(out, 0, 0), cv::Vec4b(90, 90, 90, 255));
    }
    const UIImagePtr fits = blank(100, 80, 2.0);  // judged by pixels, whatever the scale
    EXPECT_EQ(UIImageWBImage::scaleImageWithMaxWidthMaxHeight(fits, 100, 80), fits);
}

TEST_F(ScalingTest, ScaleWithRatio) {
    const UIImagePtr image = blank(40, 20, 2.0);
    // A ratio of 1 returns the receiver itself.
    EXPECT_EQ(UIImageWBImage::scaleWithRatioQuality(image, 1.0, CGInterpolationQuality::High), image);
    const UIImagePtr half = UIImageWBImage::scaleWithRatioQuality(image, 0.5, CGInterpolationQuality::High);
    ASSERT_TRUE(half);
    EXPECT_EQ(half->pixels().size(), cv::Size(10, 5));  // the point size 20 × 10, halved, at scale 1
    // The Left flag shows the 40 × 30 picture as 30 × 40, which halves to 15 × 20 with the stored
    // red left half at the bottom.
    const UIImagePtr turned = UIImageWBImage::scaleWithRatioQuality(halves(40, 30, UIImageOrientation::Left), 0.5,
                                                                    CGInterpolationQuality::None);
    ASSERT_EQ(turned->pixels().size(), cv::Size(15, 20));
    EXPECT_EQ(px(turned, 7, 18), cv::Vec4b(255, 0, 0, 255));  // left shows at the bottom
}

TEST_F(ScalingTest, ReductionRatios) {
    // Only the four exact names map to ratios. Matching is case-sensitive, and any other name,
    // empty included, gives 1.
    EXPECT_EQ(UIImageFV::reductionRatioWithPDFSize("PDFSizeActual"), 1.0);
    EXPECT_EQ(UIImageFV::reductionRatioWithPDFSize("PDFSizeLarge"), 0.5);
    EXPECT_EQ(UIImageFV::reductionRatioWithPDFSize("PDFSizeMedium"), 0.25);
    // The Small ratio is 0.1 held as a float and widened to double, compared exactly.
    EXPECT_EQ(UIImageFV::reductionRatioWithPDFSize("PDFSizeSmall"), 0.10000000149011612);
    EXPECT_EQ(UIImageFV::reductionRatioWithPDFSize("pdfsizesmall"), 1.0);
    EXPECT_EQ(UIImageFV::reductionRatioWithPDFSize(""), 1.0);
}

TEST_F(ScalingTest, ScaleWithPDFSize) {
    const UIImagePtr picture = blank(2000, 1000);
    // Expected long sides are 2000 × √ratio, so the area rather than each side shrinks by the
    // ratio. For example, 2000 × √0.5 ≈ 1414.2 and 2000 × √0.1 ≈ 632.46, each allowed to be off by
    // one pixel.
    const struct { std::string_view name; double longSide; } cases[] = {
        {PDFSizeLarge, 1414.2135623730951}, {PDFSizeMedium, 1000}, {PDFSizeSmall, 632.4555}};
    for (const auto& c : cases) {
        const UIImagePtr out = UIImageFV::scaleWithPDFSize(picture, c.name);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->scale(), 1.0);
        EXPECT_NEAR(out->pixels().cols, c.longSide, 1.0) << c.name;
        EXPECT_NEAR(out->pixels().rows, c.longSide / 2, 1.0) << c.name;
    }
    // Actual, whose ratio is 1, and an unknown name both return the receiver unchanged.
    EXPECT_EQ(UIImageFV::scaleWithPDFSize(picture, PDFSizeActual), picture);
    EXPECT_EQ(UIImageFV::scaleWithPDFSize(picture, "PDFSizeHuge"), picture);
}

TEST_F(ScalingTest, ImageDescription) {
    // 200 × 150 pixels at scale 2 with a quarter-turn flag. The described size is the points with
    // the flag applied, 150 / 2 by 200 / 2, so {75, 100}.
    const UIImagePtr image = blank(200, 150, 2.0, UIImageOrientation::Right);
    const std::string text = UIImageFV::imageDescription(image);
    const std::string prefix = "<Image 0x", suffix = ": size {75, 100} orientation 3 scale 2.000000>";
    ASSERT_GT(text.size(), prefix.size() + suffix.size()) << text;
    EXPECT_EQ(text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    // Between prefix and suffix only lowercase hexadecimal digits may appear; their value is not
    // checked.
    const std::string address = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
    EXPECT_EQ(address.find_first_not_of("0123456789abcdef"), std::string::npos) << text;
}

}  // namespace
