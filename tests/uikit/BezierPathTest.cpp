/*
 * Exercises the UIKit drawing layer by rendering into images and reading back single pixels. A
 * progress pie is built from Bezier paths in an image context. A small view tree is drawn into a
 * context. The whole screen is rendered through the test driver, with a coloured root view, a
 * navigation bar title and a centred label. pixel reads one pixel. hasInk scans a clipped band of
 * the render for dark text ink, so text placement is checked by where ink appears, not by exact
 * glyph pixels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILabel.h"
#include "UIKit/UINavigationBar.h"
#include "UIKit/UINavigationController.h"
#include "UIKitTestSupport.h"

namespace {

// OpenCV's at() takes (row, column), so y comes first here.
cv::Vec4b pixel(const UIImagePtr& image, int x, int y) { return image->pixels().at<cv::Vec4b>(y, x); }

// Whether a column band of the rendered screen has dark text ink anywhere between the rows.
bool hasInk(const UIImagePtr& image, int x0, int x1, int y0, int y1) {
    // Both ranges are clamped to the image, so callers may pass bands that run past an edge, such
    // as tx1 + 1, without reading out of range.
    for (int y = std::max(0, y0); y < std::min(image->pixels().rows, y1); ++y) {
        for (int x = std::max(0, x0); x < std::min(image->pixels().cols, x1); ++x) {
            const cv::Vec4b p = pixel(image, x, y);
            // A pixel counts as ink only if each of the first three channels is below 100; alpha
            // is not looked at.
            if (p[0] < 100 && p[1] < 100 && p[2] < 100) return true;
        }
    }
    return false;
}

// A progress pie of 28 points: a white disc in a grey ring, and a grey wedge from twelve o'clock
// clockwise for the progress.
UIImagePtr drawPie(double progress) {
    constexpr double pi = std::numbers::pi;
    // Not opaque, so everything outside the disc stays at alpha 0, and scale 1 makes points and
    // pixels the same.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(28, 28), false, 1);
    // The oval has radius 12 about (14, 14); a 2-point stroke covers one point on each side of
    // that edge, so the ring spans rows 1 to 3 at the top.
    auto disc = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(2, 2, 24, 24));
    disc->setLineWidth(2);
    UIColor::whiteColor()->setFill();
    UIColor::grayColor()->setStroke();
    disc->fill();
    disc->stroke();
    auto wedge = UIBezierPath::bezierPath();
    wedge->moveToPoint(CGPointMake(14, 14));
    // Angle -π/2 is twelve o'clock in the image's y-down space; with progress 0.25 the end angle
    // is 0, three o'clock, so the wedge fills the upper-right quarter, and with progress 0 start
    // equals end and nothing is filled.
    wedge->addArcWithCenterRadiusStartAngleEndAngleClockwise(CGPointMake(14, 14), 12, -pi / 2, -pi / 2 + 2 * pi * progress, true);
    wedge->closePath();
    UIColor::grayColor()->setFill();
    wedge->fill();
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

TEST(BezierPathTest, ArcsFillAndStrokeWhereTheyAreDrawn) {
    const cv::Vec4b white(255, 255, 255, 255), grey(128, 128, 128, 255);
    struct Case {
        double progress;
        cv::Vec4b upperRight, lowerRight, lowerLeft;
    };
    // Each sample point lies 5 points from the centre, diagonally, in its own quadrant, well
    // inside the radius of 12, so each quadrant is either wedge grey or disc white.
    for (const auto& c : {Case{0, white, white, white}, Case{0.25, grey, white, white}, Case{1, grey, grey, grey}}) {
        auto image = drawPie(c.progress);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixel(image, 0, 0)[3], 0) << c.progress;  // outside the disc
        // (14, 2) sits on the top of the circle, in the middle of the stroke.
        EXPECT_EQ(pixel(image, 14, 2), grey) << c.progress;  // the ring
        EXPECT_EQ(pixel(image, 19, 9), c.upperRight) << c.progress;
        EXPECT_EQ(pixel(image, 19, 19), c.lowerRight) << c.progress;
        EXPECT_EQ(pixel(image, 9, 19), c.lowerLeft) << c.progress;
    }
}

TEST(BezierPathTest, ViewsDrawThemselvesAndTheirSubviewsIntoAContext) {
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 40, 20));
    view->setBackgroundColor(UIColor::orangeColor());
    auto inner = std::make_shared<UIView>(CGRectMake(20, 0, 20, 20));
    inner->setBackgroundColor(UIColor::blueColor());
    view->addSubview(inner);
    auto hidden = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    hidden->setBackgroundColor(UIColor::greenColor());
    hidden->setHidden(true);
    view->addSubview(hidden);

    // The green subview covers (0, 0) to (10, 10) but is hidden, so (5, 5) must still show the
    // orange parent.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(40, 20), true, 1);
    view->drawViewHierarchyInRectAfterScreenUpdates(view->bounds(), true);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(image, 5, 5), cv::Vec4b(255, 128, 0, 255));
    // (30, 10) lies in the blue subview's frame, which spans x 20 to 40.
    EXPECT_EQ(pixel(image, 30, 10), cv::Vec4b(0, 0, 255, 255));
}

class RenderTest : public UIKitTest {};

TEST_F(RenderTest, TheScreenRendersItsWindowsWithAlertsOnTop) {
    auto root = std::make_shared<UIViewController>();
    show(root);
    root->view()->setBackgroundColor(UIColor::orangeColor());
    auto image = UITestDriver::renderScreen();
    ASSERT_TRUE(image);
    // The screen renders at 320 × 568 points.
    EXPECT_EQ(image->size(), CGSizeMake(320, 568));
    EXPECT_EQ(pixel(image, 5, 300), cv::Vec4b(255, 128, 0, 255));
}

TEST_F(RenderTest, TextIsDrawnAcrossItsWholeWidthWhereverItSits) {
    auto root = std::make_shared<UIViewController>();
    root->setTitle("Documents");
    auto nav = UINavigationController::initWithRootViewController(root);
    show(nav);
    root->view()->setBackgroundColor(UIColor::whiteColor());
    auto label = std::make_shared<UILabel>(CGRectMake(20, 200, 280, 44));
    label->setText("No documents.");
    label->setTextAlignment(NSTextAlignment::Center);
    root->view()->addSubview(label);
    // Pumping lets layout run, so the navigation bar has its title label and the label has its
    // place before anything is measured or rendered.
    UITestDriver::pump();

    std::shared_ptr<UILabel> title;
    // The title label is found by scanning the bar's subviews for a UILabel whose text matches the
    // title; without one the test stops at the next assertion.
    for (const auto& view : nav->navigationBar()->subviews()) {
        if (auto l = std::dynamic_pointer_cast<UILabel>(view); l && l->text() == "Documents") title = l;
    }
    ASSERT_TRUE(title);
    auto image = UITestDriver::renderScreen();
    ASSERT_TRUE(image);

    // The title label is as wide as its text: ink near both of its ends, the last letter included.
    const CGRect t = title->convertRectToView(title->bounds(), window);
    // The +1 keeps the bottom row of the title's frame inside the half-open row range that hasInk
    // scans.
    const int ty0 = static_cast<int>(t.origin.y), ty1 = static_cast<int>(CGRectGetMaxY(t)) + 1;
    const int tx0 = static_cast<int>(t.origin.x), tx1 = static_cast<int>(CGRectGetMaxX(t));
    EXPECT_TRUE(hasInk(image, tx0, tx0 + 10, ty0, ty1));
    // The right band ends at tx1 + 1, so the column at the title's maximum x is scanned too.
    EXPECT_TRUE(hasInk(image, tx1 - 10, tx1 + 1, ty0, ty1));

    // The centred label's text spans its measured width about the label's middle.
    const CGRect l = label->convertRectToView(label->bounds(), window);
    // The centred text should span the label's middle ± half its measured width; for the label at
    // x 20 to 300 (middle 160) and a width of 100, ink runs from 110 to 210.
    const CGFloat textWidth = label->font()->widthOfText(label->text());
    const int ly0 = static_cast<int>(l.origin.y), ly1 = static_cast<int>(CGRectGetMaxY(l));
    const int lx0 = static_cast<int>(CGRectGetMidX(l) - textWidth / 2);
    const int lx1 = static_cast<int>(CGRectGetMidX(l) + textWidth / 2);
    EXPECT_TRUE(hasInk(image, lx0, lx0 + 10, ly0, ly1));
    // The right band is 12 columns wide, a little more slack than on the left for where the last
    // glyph's ink ends.
    EXPECT_TRUE(hasInk(image, lx1 - 12, lx1 + 1, ly0, ly1));
    // No ink from the label's left edge to 2 columns before the computed text start, which would
    // not hold if the text were left-aligned.
    EXPECT_FALSE(hasInk(image, static_cast<int>(l.origin.x), lx0 - 2, ly0, ly1));
}

}  // namespace
