/*
 * Checks the magnifier: the pure computation that picks which part of a picture to copy and where
 * it lands in a 150-point lens, the rendering that shows picture pixels one to one around a
 * position, and the lens's round, rimmed, shadowed look. Test pictures carry each pixel's own
 * coordinates in its red and green samples, so a rendered pixel tells which picture pixel it came
 * from.
 */
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "UIKit/CALayer.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIGraphics.h"
#include "capture/MagnifierView.h"

namespace {

void expectRect(CGRect actual, CGRect expected, const char* what) {
    // Exact comparison; the actual rect is printed on failure.
    EXPECT_TRUE(CGRectEqualToRect(actual, expected))
        << what << ": (" << actual.origin.x << ", " << actual.origin.y << ", " << actual.size.width << ", "
        << actual.size.height << ")";
}

TEST(MagnifierTest, CutsAroundThePointAndKeepsItInTheMiddle) {
    struct Case {
        const char* name;
        CGPoint position;
        CGSize image;
        std::optional<CGRect> source, destination;
    };
    // The ideal source is the 150-square centred on the point; it is clipped to the picture, and
    // the destination moves by what was cut. E.g. at (10, 500) the source would start at x = −65,
    // so it is clipped to 0…85 and drawn from x = 65 in the lens. Between pixels, 100.5 − 75 =
    // 25.5 widens the source to 25…176 (151 wide) and shifts the destination by −0.5.
    const std::vector<Case> cases = {
        {"inside", {500, 500}, {1000, 1000}, CGRectMake(425, 425, 150, 150), CGRectMake(0, 0, 150, 150)},
        {"near the left edge", {10, 500}, {1000, 1000}, CGRectMake(0, 425, 85, 150), CGRectMake(65, 0, 85, 150)},
        {"near the right edge", {990, 500}, {1000, 1000}, CGRectMake(915, 425, 85, 150), CGRectMake(0, 0, 85, 150)},
        {"near the top edge", {500, 10}, {1000, 1000}, CGRectMake(425, 0, 150, 85), CGRectMake(0, 65, 150, 85)},
        {"near the bottom edge", {500, 990}, {1000, 1000}, CGRectMake(425, 915, 150, 85), CGRectMake(0, 0, 150, 85)},
        {"in a corner", {0, 1000}, {1000, 1000}, CGRectMake(0, 925, 75, 75), CGRectMake(75, 0, 75, 75)},
        // A picture lower than the lens is cut off at both edges and still centred on the point.
        {"near the top of a low picture", {200, 10}, {400, 100}, CGRectMake(125, 0, 150, 85), CGRectMake(0, 65, 150, 85)},
        {"in a low picture", {200, 50}, {400, 100}, CGRectMake(125, 0, 150, 100), CGRectMake(0, 25, 150, 100)},
        {"between pixels", {100.5, 100.5}, {1000, 1000}, CGRectMake(25, 25, 151, 151), CGRectMake(-0.5, -0.5, 151, 151)},
        {"wholly off the picture", {-200, 50}, {400, 100}, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // Arguments are the point, the picture size and the lens size.
        const auto cut = MagnifierInnerView::cutAround(c.position, c.image, 150);
        ASSERT_EQ(cut.has_value(), c.source.has_value()) << c.name;
        // No cut means the lens lies wholly off the picture, and there are no rects to compare.
        if (!cut) continue;
        expectRect(cut->source, *c.source, c.name);
        expectRect(cut->destination, *c.destination, c.name);
    }
}

// A picture whose red sample is its x and green sample its y.
UIImagePtr coordinateImage(int width, int height) {
    cv::Mat pixels(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y) {
        // Samples are 8-bit, so only coordinates below 256 read back as themselves.
        for (int x = 0; x < width; ++x) pixels.at<cv::Vec4b>(y, x) = cv::Vec4b(x, y, 0, 255);
    }
    return UIImage::imageWithMat(pixels, CGImagePixelFormat::RGBX);
}

cv::Mat render(const UIViewPtr& view) {
    UIGraphicsBeginImageContextWithOptions(view->bounds().size, false, 1);
    // Screen updates are taken before drawing, so the image and position just set are shown.
    view->drawViewHierarchyInRectAfterScreenUpdates(view->bounds(), true);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    // The clone keeps the pixels once the image is released; an empty Mat signals that no image
    // was made.
    return image ? image->pixels().clone() : cv::Mat();
}

TEST(MagnifierTest, DrawsThePictureOnePixelPerPointAroundTheSourcePosition) {
    auto magnifier = MagnifierView::initWithFrame(CGRectMake(0, 0, 150, 150));
    magnifier->setSourceImage(coordinateImage(200, 200));
    magnifier->setSourceImagePosition(CGPointMake(100, 100));
    // Position 100 in a 150 lens puts the cut's origin at 100 − 75 = 25, hence the +25 offset.
    const cv::Mat shown = render(magnifier);
    ASSERT_FALSE(shown.empty());
    // View point (x, y) shows picture pixel (x + 25, y + 25), upright.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{60, 60}, {40, 110}, {110, 40}}) {
        // OpenCV indexes row first, so (y, x).
        const cv::Vec4b p = shown.at<cv::Vec4b>(y, x);
        EXPECT_EQ(p[0], x + 25) << x << "," << y;
        EXPECT_EQ(p[1], y + 25) << x << "," << y;
    }
    // The cross-hair is grey over the picture.
    const cv::Vec4b cross = shown.at<cv::Vec4b>(65, 75);
    EXPECT_NE(cross[1], 65 + 25);
}

TEST(MagnifierTest, NearThePicturesEdgeThePointStaysInTheMiddle) {
    auto magnifier = MagnifierView::initWithFrame(CGRectMake(0, 0, 150, 150));
    magnifier->setSourceImage(coordinateImage(200, 200));
    // The source starts at x = 10 − 75 = −65 and y = 190 − 75 = 115, so view (100, 60) shows
    // picture (35, 175).
    magnifier->setSourceImagePosition(CGPointMake(10, 190));
    const cv::Mat shown = render(magnifier);
    ASSERT_FALSE(shown.empty());
    const cv::Vec4b inside = shown.at<cv::Vec4b>(60, 100);  // picture pixel (35, 175)
    EXPECT_EQ(inside[0], 35);
    EXPECT_EQ(inside[1], 175);
    // Left of the picture's edge and below its bottom, the lens is black.
    EXPECT_EQ(shown.at<cv::Vec4b>(60, 30), cv::Vec4b(0, 0, 0, 255));
    EXPECT_EQ(shown.at<cv::Vec4b>(120, 100), cv::Vec4b(0, 0, 0, 255));
}

TEST(MagnifierTest, IsARoundLensWithAWhiteRimAndAShadow) {
    auto magnifier = MagnifierView::initWithFrame(CGRectMake(0, 0, 150, 150));
    auto lens = magnifier->innerView();
    EXPECT_EQ(lens->frame().size.width, 150);
    EXPECT_EQ(lens->superview(), magnifier);
    // A radius of half the 150 width with masking makes the lens a circle.
    EXPECT_EQ(lens->layer()->cornerRadius(), 75);
    EXPECT_TRUE(lens->layer()->masksToBounds());
    EXPECT_EQ(lens->layer()->borderWidth(), 3);
    EXPECT_EQ(lens->layer()->borderColor(), UIColor::whiteColor()->CGColor());
    EXPECT_EQ(lens->layer()->backgroundColor(), UIColor::blackColor()->CGColor());
    EXPECT_EQ(magnifier->layer()->shadowColor(), UIColor::blackColor()->CGColor());
    EXPECT_EQ(magnifier->layer()->shadowOffset().height, 1);
    EXPECT_EQ(magnifier->layer()->shadowOffset().width, 0);
    EXPECT_EQ(magnifier->layer()->shadowRadius(), 5);
    EXPECT_EQ(magnifier->layer()->shadowOpacity(), 1.0f);

    magnifier->setSourceImage(coordinateImage(200, 200));
    magnifier->setSourceImagePosition(CGPointMake(100, 100));
    const cv::Mat shown = render(magnifier);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.at<cv::Vec4b>(75, 1), cv::Vec4b(255, 255, 255, 255));  // the rim
    // The corner pixel (2, 2) lies outside the 75 radius, so the mask leaves it transparent.
    EXPECT_EQ(shown.at<cv::Vec4b>(2, 2)[3], 0);                            // outside the circle
}

}  // namespace
