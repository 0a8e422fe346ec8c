/*
 * Tests the per-thread stack of current drawing contexts and what CGContext drawing leaves in the
 * pixels. Contexts are begun and ended in pairs, even when creation fails. Pattern images encode
 * each stored pixel's column in R and its row in G, so expectFrom can tell which source pixel
 * landed at a read position. This checks image flips, transforms and EXIF orientations exactly.
 * Other tests cover sampling quality, integer grey conversion, alpha compositing, clipping and
 * saved graphics state. The fixture resets the main screen after each test, so a scale set by one
 * test does not reach the next.
 */
#include <numbers>
#include <thread>

#include <gtest/gtest.h>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIScreen.h"
#include "support/Images.h"

namespace {

using folivo::test::LogCapture;
using folivo::test::patternImage;
using folivo::test::solidImage;

cv::Vec4b px(const UIImagePtr& image, int x, int y) { return image->pixels().at<cv::Vec4b>(y, x); }

// The stored pixel (u, v) of a pattern image, identified by its R = u, G = v.
void expectFrom(const cv::Vec4b& p, int u, int v, const std::string& where) {
    EXPECT_EQ(p[0], u) << where;
    EXPECT_EQ(p[1], v) << where;
}

class DrawingContextTest : public ::testing::Test {
protected:
    void TearDown() override { UIScreen::mainScreen().reset(); }
};

TEST_F(DrawingContextTest, ImageContextSizeScaleAndBackground) {
    // A screen scale of 3 lets the case with scale 0 prove it takes the screen's scale: 10 × 5
    // points become 30 × 15 pixels.
    UIScreen::mainScreen().setScale(3.0);
    // Opaque contexts give RGBX pixels that start black with alpha 255, and other contexts give
    // RGBA that starts all zero. A fractional size is rounded up, as in 10.25 × 4.5 to 11 × 5.
    const struct { CGSize size; bool opaque; double scale; int pw, ph; double imageScale; CGImagePixelFormat format; cv::Vec4b start; } cases[] = {
        {{10, 5}, false, 1.0, 10, 5, 1.0, CGImagePixelFormat::RGBA, {0, 0, 0, 0}},
        {{10, 5}, true, 2.0, 20, 10, 2.0, CGImagePixelFormat::RGBX, {0, 0, 0, 255}},
        {{10, 5}, false, 0.0, 30, 15, 3.0, CGImagePixelFormat::RGBA, {0, 0, 0, 0}},  // 0: the screen's scale
        {{10.25, 4.5}, true, 1.0, 11, 5, 1.0, CGImagePixelFormat::RGBX, {0, 0, 0, 255}},  // rounded up
    };
    for (const auto& c : cases) {
        UIGraphicsBeginImageContextWithOptions(c.size, c.opaque, c.scale);
        const UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixels().cols, c.pw);
        EXPECT_EQ(image->pixels().rows, c.ph);
        EXPECT_EQ(image->scale(), c.imageScale);
        EXPECT_EQ(image->pixelFormat(), c.format);
        EXPECT_EQ(px(image, 0, 0), c.start);
        EXPECT_EQ(image->imageOrientation(), UIImageOrientation::Up);
    }
    // After every begin has been ended, no context is left current on this thread.
    EXPECT_FALSE(UIGraphicsGetCurrentContext());
}

TEST_F(DrawingContextTest, ImpossibleSizesGiveANullContextThatStillPairs) {
    // Zero, negative, NaN, overlong and overlarge sizes, each of which must be refused.
    const CGSize sizes[] = {{0, 10}, {10, -1}, {std::nan(""), 5}, {40000, 1}, {20000, 20000}, {1e300, 1e300}};
    for (const CGSize& s : sizes) {
        LogCapture log;
        // An outer 1 × 1 context is begun first, so the check after the inner End shows that the
        // refused begin still took a stack slot and End popped only that slot.
        UIGraphicsBeginImageContext({1, 1});
        UIGraphicsBeginImageContext(s);
        EXPECT_FALSE(UIGraphicsGetCurrentContext());
        CGContextFillRect(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 1, 1));  // harmless
        EXPECT_FALSE(UIGraphicsGetImageFromCurrentImageContext());
        UIGraphicsEndImageContext();
        EXPECT_TRUE(UIGraphicsGetCurrentContext()) << "the outer context is current again";
        UIGraphicsEndImageContext();
        // Each pass logs exactly one line; with the refusal expected to produce that line, the
        // null fill, the null image request and the matching End add nothing.
        EXPECT_EQ(log.lines().size(), 1u);
    }
    LogCapture log;
    UIGraphicsEndImageContext();  // nothing to end: logged, no harm
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(DrawingContextTest, EachThreadHasItsOwnCurrentContext) {
    UIGraphicsBeginImageContext({4, 4});
    CGContextRef mine = UIGraphicsGetCurrentContext();
    CGContextRef seenElsewhere = mine;
    // seenElsewhere starts as this thread's context, so a null result shows the other thread saw
    // an empty stack of its own and not this one.
    std::thread([&] { seenElsewhere = UIGraphicsGetCurrentContext(); }).join();
    EXPECT_TRUE(mine);
    EXPECT_FALSE(seenElsewhere);
    // A pushed bitmap context sits on the same stack as image contexts: pop brings back the image
    // context begun before it.
    CGContextRef pushed = CGBitmapContextCreate(2, 2, CGImagePixelFormat::Gray);
    UIGraphicsPushContext(pushed);
    EXPECT_EQ(UIGraphicsGetCurrentContext(), pushed);
    UIGraphicsPopContext();
    EXPECT_EQ(UIGraphicsGetCurrentContext(), mine);
    UIGraphicsEndImageContext();
}

// The platform draws an image with its top row at the rectangle's maximum y: upright in a bitmap
// context's y-up space, upside down in an image context until the caller flips it.
TEST_F(DrawingContextTest, DrawImagePlacesTheTopRowAtMaximumY) {
    const UIImagePtr image = patternImage(3, 2);

    const CGContextRef bitmap = CGBitmapContextCreate(3, 2, CGImagePixelFormat::RGBX);
    // In a bitmap context the image's top row lands in memory row 0, so stored pixel (2, 1) is
    // read back at row 1, column 2, unflipped.
    CGContextDrawImage(bitmap, CGRectMake(0, 0, 3, 2), image->CGImage());
    expectFrom(bitmap->bitmap().at<cv::Vec4b>(0, 0), 0, 0, "bitmap context");
    expectFrom(bitmap->bitmap().at<cv::Vec4b>(1, 2), 2, 1, "bitmap context");

    UIGraphicsBeginImageContext({3, 2});
    CGContextDrawImage(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 3, 2), image->CGImage());
    const UIImagePtr unflipped = UIGraphicsGetImageFromCurrentImageContext();
    // Moving the origin down by the height and negating y flips the y-up drawing, so the second
    // draw puts source (0, 0) at the top left; unflipped, the top-left pixel came from source row
    // 1, the bottom row.
    CGContextTranslateCTM(UIGraphicsGetCurrentContext(), 0, 2);
    CGContextScaleCTM(UIGraphicsGetCurrentContext(), 1, -1);
    CGContextDrawImage(UIGraphicsGetCurrentContext(), CGRectMake(0, 0, 3, 2), image->CGImage());
    const UIImagePtr flipped = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    expectFrom(px(unflipped, 0, 0), 0, 1, "image context, unflipped");
    expectFrom(px(flipped, 0, 0), 0, 0, "image context, flipped");
    expectFrom(px(flipped, 2, 1), 2, 1, "image context, flipped");
    // Full alpha shows the flipped draw fully covered that pixel.
    EXPECT_EQ(px(flipped, 2, 1)[3], 255);
}

TEST_F(DrawingContextTest, TransformsMovePixelsExactly) {
    const UIImagePtr image = patternImage(4, 3);
    // A quarter turn about the origin, then moved back into view, at scale 2.
    UIGraphicsBeginImageContextWithOptions({3, 4}, false, 2.0);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    // Builders apply their own step first, so a point is rotated and then moved: (x, y) becomes (3
    // - y, x). Source pixel centre (u + 0.5, v + 0.5) lands at (2.5 - v, u + 0.5), which is point
    // column 2 - v and row u. At scale 2, each k from 0 to 3 then selects one of that point's four
    // pixels.
    CGContextTranslateCTM(c, 3, 0);
    CGContextRotateCTM(c, std::numbers::pi / 2);
    image->drawInRect(CGRectMake(0, 0, 4, 3));
    const UIImagePtr turned = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // 3 × 4 points at scale 2 give 6 × 8 pixels, and cv::Size is given as (width, height).
    ASSERT_EQ(turned->pixels().size(), cv::Size(6, 8));
    EXPECT_EQ(turned->size(), CGSizeMake(3, 4));
    // Turned clockwise on screen: the picture's top-left lands at the top right, each point 2 × 2 pixels.
    for (int v = 0; v < 3; ++v) {
        for (int u = 0; u < 4; ++u) {
            for (int k = 0; k < 4; ++k) {
                const int x = 2 * (2 - v) + k % 2, y = 2 * u + k / 2;
                expectFrom(px(turned, x, y), u, v, "pixel " + std::to_string(x) + "," + std::to_string(y));
            }
        }
    }
}

TEST_F(DrawingContextTest, InterpolationQualityChoosesTheSampling) {
    // A 1-pixel checkerboard drawn at half size: sampling picks pixels, filtering averages them.
    cv::Mat board(8, 8, CV_8UC4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) board.at<cv::Vec4b>(y, x) = (x + y) % 2 ? cv::Vec4b(255, 255, 255, 255) : cv::Vec4b(0, 0, 0, 255);
    const UIImagePtr image = UIImage::imageWithMat(board, CGImagePixelFormat::RGBX);
    for (const auto quality : {CGInterpolationQuality::None, CGInterpolationQuality::Default, CGInterpolationQuality::Low,
                               CGInterpolationQuality::Medium, CGInterpolationQuality::High}) {
        UIGraphicsBeginImageContext({4, 4});
        CGContextSetInterpolationQuality(UIGraphicsGetCurrentContext(), quality);
        image->drawInRect(CGRectMake(0, 0, 4, 4));
        const UIImagePtr small = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        const int value = px(small, 1, 1)[0];
        if (quality == CGInterpolationQuality::None) EXPECT_TRUE(value == 0 || value == 255) << value;
        else EXPECT_NEAR(value, 128, 1) << static_cast<int>(quality);
    }
    // The same holds when the drawing is turned by an angle that no pixel grid fits.
    UIGraphicsBeginImageContext({8, 8});
    CGContextTranslateCTM(UIGraphicsGetCurrentContext(), 4, 4);
    CGContextRotateCTM(UIGraphicsGetCurrentContext(), 0.3);
    image->drawInRect(CGRectMake(-2, -2, 4, 4));
    const UIImagePtr turned = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_NEAR(px(turned, 4, 4)[0], 128, 20);
    EXPECT_EQ(px(turned, 4, 4)[3], 255);
    EXPECT_EQ(px(turned, 0, 0)[3], 0);
}

TEST_F(DrawingContextTest, GreyContextUsesIntegerBT601) {
    const cv::Vec4b colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {17, 130, 201, 255}, {255, 255, 255, 255}};
    cv::Mat row(1, 5, CV_8UC4);
    for (int i = 0; i < 5; ++i) row.at<cv::Vec4b>(0, i) = colours[i];
    const CGContextRef grey = CGBitmapContextCreate(5, 1, CGImagePixelFormat::Gray);
    CGContextDrawImage(grey, CGRectMake(0, 0, 5, 1), CGImage::create(row, CGImagePixelFormat::RGBX));
    for (int i = 0; i < 5; ++i) {
        const cv::Vec4b c = colours[i];
        // The weights 4899, 9617 and 1868 sum to 16384 = 2^14, and adding 8192 rounds before the
        // shift. Pure red gives (4899 · 255 + 8192) >> 14 = 76, and white gives exactly 255.
        EXPECT_EQ(grey->bitmap().at<std::uint8_t>(0, i), (4899 * c[0] + 9617 * c[1] + 1868 * c[2] + 8192) >> 14) << i;
    }
    // A context over the caller's memory draws into it.
    cv::Mat mine(2, 2, CV_8UC1, cv::Scalar(7));
    // The context draws straight into the caller's matrix. Filling x 0 to 1 over the full height
    // sets only column 0 to 255, and column 1 keeps its 7.
    const CGContextRef over = CGBitmapContextCreateOver(mine, CGImagePixelFormat::Gray);
    CGContextSetGrayFillColor(over, 1.0, 1.0);
    CGContextFillRect(over, CGRectMake(0, 0, 1, 2));
    EXPECT_EQ(mine.at<std::uint8_t>(0, 0), 255);
    EXPECT_EQ(mine.at<std::uint8_t>(0, 1), 7);
}

TEST_F(DrawingContextTest, FillsCompositeWithCoverageAndAlpha) {
    UIGraphicsBeginImageContextWithOptions({4, 1}, true, 1.0);
    const CGContextRef c = UIGraphicsGetCurrentContext();
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 1));
    CGContextSetRGBFillColor(c, 1, 0, 0, 0.5);
    CGContextFillRect(c, CGRectMake(0, 0, 1, 1));    // half-transparent red over blue
    CGContextSetRGBFillColor(c, 1, 1, 1, 1);
    CGContextFillRect(c, CGRectMake(2.5, 0, 1, 1));  // straddles pixels 2 and 3: half of each
    const UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // With alpha 128/255 over blue, R = 255 · 128/255 = 128 and B = 255 · 127/255 = 127.
    EXPECT_EQ(px(image, 0, 0), cv::Vec4b(128, 0, 127, 255));  // alpha 0.5 is stored as 128 / 255
    EXPECT_EQ(px(image, 1, 0), cv::Vec4b(0, 0, 255, 255));
    // Half coverage of white over blue raises R and G from 0 to 127.5, rounded to 128, while B
    // stays 255.
    EXPECT_EQ(px(image, 2, 0), cv::Vec4b(128, 128, 255, 255));
    EXPECT_EQ(px(image, 3, 0), cv::Vec4b(128, 128, 255, 255));
}

TEST_F(DrawingContextTest, TransparentSourcesKeepStraightAlpha) {
    // Green at alpha 64: on a clear context the colour is stored unpremultiplied, as 255 with
    // alpha 64, while over opaque black it becomes 255 · 64/255 = 64 green at alpha 255.
    const UIImagePtr halfGreen = solidImage(2, 2, {0, 255, 0, 64}, CGImagePixelFormat::RGBA);
    UIGraphicsBeginImageContext({2, 2});
    halfGreen->drawInRect(CGRectMake(0, 0, 2, 2));
    const UIImagePtr onClear = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(px(onClear, 1, 1), cv::Vec4b(0, 255, 0, 64));

    UIGraphicsBeginImageContextWithOptions({2, 2}, true, 1.0);
    halfGreen->drawInRect(CGRectMake(0, 0, 2, 2));
    const UIImagePtr onBlack = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    EXPECT_EQ(px(onBlack, 1, 1), cv::Vec4b(0, 64, 0, 255));
}

// drawInRect shows the picture as its orientation flag says, per the EXIF meaning of each value.
TEST_F(DrawingContextTest, DrawInRectAppliesEveryOrientation) {
    // A non-square 5 × 3 picture makes any swap of the axes show in the read positions.
    const int W = 5, H = 3;
    // Where stored pixel (u, v) shows, for each orientation (pixel indices).
    const auto shown = [&](UIImageOrientation o, int u, int v) -> cv::Point {
        switch (o) {
            case UIImageOrientation::Up: return {u, v};
            case UIImageOrientation::Down: return {W - 1 - u, H - 1 - v};
            case UIImageOrientation::Left: return {v, W - 1 - u};
            case UIImageOrientation::Right: return {H - 1 - v, u};
            case UIImageOrientation::UpMirrored: return {W - 1 - u, v};
            case UIImageOrientation::DownMirrored: return {u, H - 1 - v};
            case UIImageOrientation::LeftMirrored: return {v, u};
            case UIImageOrientation::RightMirrored: return {H - 1 - v, W - 1 - u};
        }
        return {};
    };
    // Walks all eight orientations by casting the values 0 to 7.
    for (int value = 0; value < 8; ++value) {
        const auto o = static_cast<UIImageOrientation>(value);
        const UIImagePtr image = patternImage(W, H, o);
        // The context is sized from image->size(), and for the turned orientations the reads go
        // down to row W - 1, so the test relies on size() already giving the upright, swapped
        // shape.
        const CGSize size = image->size();
        UIGraphicsBeginImageContext(size);
        image->drawAtPoint(CGPointZero);
        const UIImagePtr upright = UIGraphicsGetImageFromCurrentImageContext();
        UIGraphicsEndImageContext();
        for (int v = 0; v < H; ++v) {
            for (int u = 0; u < W; ++u) {
                const cv::Point p = shown(o, u, v);
                expectFrom(px(upright, p.x, p.y), u, v, "orientation " + std::to_string(value));
            }
        }
    }
}

TEST_F(DrawingContextTest, ClipsAndSavedStates) {
    UIGraphicsBeginImageContext({4, 4});
    const CGContextRef c = UIGraphicsGetCurrentContext();
    // Saving before the clip lets the restore drop it, so the later triangle fill can reach
    // columns 2 and 3.
    CGContextSaveGState(c);
    CGContextClipToRect(c, CGRectMake(0, 0, 2, 4));
    CGContextSetRGBFillColor(c, 1, 0, 0, 1);
    CGContextFillRect(c, CGRectMake(0, 0, 4, 4));
    CGContextRestoreGState(c);
    // Restoring leaves the interpolation quality at its default.
    EXPECT_EQ(CGContextGetInterpolationQuality(c), CGInterpolationQuality::Default);
    // A path: the triangle below the diagonal, hard-edged.
    CGContextSetShouldAntialias(c, false);
    CGContextSetRGBFillColor(c, 0, 0, 1, 1);
    CGContextBeginPath(c);
    CGContextMoveToPoint(c, 0, 4);
    CGContextAddLineToPoint(c, 4, 4);
    CGContextAddLineToPoint(c, 4, 0);
    CGContextClosePath(c);
    CGContextFillPath(c);
    const UIImagePtr image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // (0, 0) lies inside the clip, so it was filled red.
    EXPECT_EQ(px(image, 0, 0), cv::Vec4b(255, 0, 0, 255));
    EXPECT_EQ(px(image, 2, 0), cv::Vec4b(0, 0, 0, 0));  // outside the clip, above the diagonal
    // Centre (3.5, 3.5) has x + y = 7, inside the triangle x + y ≥ 4.
    EXPECT_EQ(px(image, 3, 3), cv::Vec4b(0, 0, 255, 255));
    EXPECT_EQ(px(image, 0, 3)[2], 0);  // centre (0.5, 3.5) is above the line x + y = 4
}

}  // namespace
