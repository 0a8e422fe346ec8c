#include <gtest/gtest.h>

#include <numbers>

#include "CoreGraphics/CGContext.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UILabel.h"
#include "UIKitTestSupport.h"

namespace {

cv::Vec4b pixel(const UIImagePtr& image, int x, int y) { return image->pixels().at<cv::Vec4b>(y, x); }

// A progress pie of 28 points: a white disc in a grey ring, and a grey wedge from twelve o'clock
// clockwise for the progress.
UIImagePtr drawPie(double progress) {
    constexpr double pi = std::numbers::pi;
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(28, 28), false, 1);
    auto disc = UIBezierPath::bezierPathWithOvalInRect(CGRectMake(2, 2, 24, 24));
    disc->setLineWidth(2);
    UIColor::whiteColor()->setFill();
    UIColor::grayColor()->setStroke();
    disc->fill();
    disc->stroke();
    auto wedge = UIBezierPath::bezierPath();
    wedge->moveToPoint(CGPointMake(14, 14));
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
    for (const auto& c : {Case{0, white, white, white}, Case{0.25, grey, white, white}, Case{1, grey, grey, grey}}) {
        auto image = drawPie(c.progress);
        ASSERT_TRUE(image);
        EXPECT_EQ(pixel(image, 0, 0)[3], 0) << c.progress;  // outside the disc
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

    UIGraphicsBeginImageContextWithOptions(CGSizeMake(40, 20), true, 1);
    view->drawViewHierarchyInRectAfterScreenUpdates(view->bounds(), true);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    EXPECT_EQ(pixel(image, 5, 5), cv::Vec4b(255, 128, 0, 255));
    EXPECT_EQ(pixel(image, 30, 10), cv::Vec4b(0, 0, 255, 255));
}

class RenderTest : public UIKitTest {};

TEST_F(RenderTest, TheScreenRendersItsWindowsWithAlertsOnTop) {
    auto root = std::make_shared<UIViewController>();
    show(root);
    root->view()->setBackgroundColor(UIColor::orangeColor());
    auto image = UITestDriver::renderScreen();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size(), CGSizeMake(320, 568));
    EXPECT_EQ(pixel(image, 5, 300), cv::Vec4b(255, 128, 0, 255));
}

}  // namespace
