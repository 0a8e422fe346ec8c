/*
 * Tests ReviewView and its crop frame on a 300 x 400 view holding a 200 x 100 picture, with
 * detected corners set at 10 % and 20 % in. The cases cover the mapping between picture and view
 * points, where the handles are laid out, how pan gestures pick a corner and clamp it, and the
 * double tap that takes the whole picture. They also check clearing, a missing picture or
 * zero-size view, accessibility, and the shade, outline and grid as geometry, layers and rendered
 * pixels. The last cases check where the magnifier appears. Gestures are fired through the test
 * driver or by setting recogniser states directly.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "CoreGraphics/CGContext.h"
#include "Dispatch/Dispatch.h"
#include "UIKit/CAShapeLayer.h"
#include "UIKit/UIBezierPath.h"
#include "UIKit/UIColor.h"
#include "UIKit/UIDevice.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIPanGestureRecognizer.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "capture/ReviewView.h"
#include "ui/UIColor+FV.h"

namespace {

// A picture of 200 x 100 in a view of 300 x 400: it fills the width at 1.5 and sits 125 points
// down, so its area on screen is (0, 125) to (300, 275).
constexpr CGRect kPictureArea{{0, 125}, {300, 150}};

// Solid colour, 40, 120, 200 by default, the picture colour the rendering test looks for between
// grid lines.
UIImagePtr plainImage(int width, int height, cv::Vec4b colour = {40, 120, 200, 255}) {
    return UIImage::imageWithMat(cv::Mat(height, width, CV_8UC4, cv::Scalar(colour[0], colour[1], colour[2], colour[3])),
                                 CGImagePixelFormat::RGBX);
}

void expectPoint(CGPoint actual, CGPoint expected, const char* what) {
    // Exact tolerance: every mapping here uses factors such as 1.5 and offsets such as 125, whose
    // results the tests expect to hit exactly.
    EXPECT_NEAR(actual.x, expected.x, 1e-9) << what;
    EXPECT_NEAR(actual.y, expected.y, 1e-9) << what;
}

class ReviewViewTest : public ::testing::Test {
protected:
    // SetUp also runs once per case inside the drag table, so it must build a fresh view and
    // window each time. setImage comes before initializeSelectionWithEdges, so the normalised
    // corners have a picture to scale against.
    void SetUp() override {
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Phone);
        view = ReviewView::initWithFrame(CGRectMake(0, 0, 300, 400));
        view->setImage(plainImage(200, 100));
        window = std::make_shared<UIWindow>();
        window->addSubview(view);
        window->makeKeyAndVisible();
        // Detected corners at 10 % / 20 % in: (30, 155), (270, 155), (30, 245), (270, 245) on screen.
        view->initializeSelectionWithEdges(Quadrangle({0.1, 0.2}, {0.9, 0.2}, {0.1, 0.8}, {0.9, 0.8}));
        UITestDriver::pump();
    }
    void TearDown() override {
        // The idiom goes back to phone because the magnifier placement cases switch it to pad or
        // unspecified.
        UIDevice::currentDevice().setUserInterfaceIdiom(UIUserInterfaceIdiom::Phone);
        UITestDriver::reset();
        window.reset();
        view.reset();
        RunLoop::main().runUntilIdle();
    }

    // Read afresh each time because clearSelection replaces the frame with a new one.
    std::shared_ptr<Frame> frame() { return view->imageSelection(); }
    bool drag(CGPoint start, std::vector<CGPoint> translations) {
        // Each translation is measured from start, not from the previous step; the return value
        // says whether the pan recogniser accepted the drag.
        const bool fired = UITestDriver::firePan(frame()->panRecognizer(), start, translations);
        UITestDriver::pump();
        return fired;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<ReviewView> view;
};

TEST_F(ReviewViewTest, MapsThePictureScaledToFitAndCentred) {
    // Fit is the smaller of 300 / 200 = 1.5 and 400 / 100 = 4, so 1.5. The picture is then 150
    // high, centred at (400 - 150) / 2 = 125.
    EXPECT_DOUBLE_EQ(view->imageToViewScale(), 1.5);
    expectPoint(view->imageOffsetInView(), {0, 125}, "offset");
    EXPECT_TRUE(CGRectEqualToRect(view->boundsForFrameCorners(), kPictureArea));
    expectPoint(view->transformPointToImageView({200, 100}), {300, 275}, "to view");
    // From view: ((30 - 0) / 1.5, (155 - 125) / 1.5) = (20, 20).
    expectPoint(view->transformPointFromImageView({30, 155}), {20, 20}, "from view");

    // A tall picture fills the height and is centred across.
    view->setImage(plainImage(100, 400));
    // 100 x 400 fits at min(3, 1) = 1, and is centred across at (300 - 100) / 2 = 100.
    EXPECT_DOUBLE_EQ(view->imageToViewScale(), 1.0);
    expectPoint(view->imageOffsetInView(), {100, 0}, "tall offset");
}

TEST_F(ReviewViewTest, LaysTheDetectedCornersOutOnThePicture) {
    ASSERT_FALSE(frame()->isHidden());
    // Normalised (0.1, 0.2) is picture (20, 20), which sits on screen at (0 + 20 * 1.5, 125 + 20 *
    // 1.5) = (30, 155).
    expectPoint(frame()->topLeft()->center(), {30, 155}, "top left");
    expectPoint(frame()->topRight()->center(), {270, 155}, "top right");
    expectPoint(frame()->bottomLeft()->center(), {30, 245}, "bottom left");
    expectPoint(frame()->bottomRight()->center(), {270, 245}, "bottom right");
    // The frame covers the whole view, not only the picture area, so its shade can reach the
    // letterbox bands.
    EXPECT_EQ(frame()->bounds().size.width, 300);
    EXPECT_EQ(frame()->bounds().size.height, 400);
    const Quadrangle n = view->normalizedSelectedEdges();
    expectPoint(n.topLeft(), {0.1, 0.2}, "normalised top left");
    expectPoint(n.bottomRight(), {0.9, 0.8}, "normalised bottom right");
}

TEST_F(ReviewViewTest, DragsMoveTheNearestCornerAndStopAtThePicturesEdges) {
    enum Corner { TL, TR, BL, BR };
    struct Case {
        const char* name;
        CGPoint start;
        std::vector<CGPoint> translations;
        Corner moved;
        CGPoint expected;
    };
    // The nearest corner to the touch moves. From (160, 210), the bottom-right at (270, 245) is
    // nearer than the top-left at (30, 155). The moved corner is clamped to the picture area (0,
    // 125) to (300, 275): the top case gives 155 - 100 = 55, raised to 125.
    const std::vector<Case> cases = {
        {"plain move", {30, 155}, {{10, 5}}, TL, {40, 160}},
        {"from the middle of the picture", {160, 210}, {{-10, 10}}, BR, {260, 255}},
        // From the top letterbox band, as far from the top-left as from the top-right corner.
        {"far away, tie goes to top-left", {150, 30}, {{5, 0}}, TL, {35, 155}},
        {"past the left edge", {30, 155}, {{-100, 0}}, TL, {0, 155}},
        {"past the top into the band", {30, 155}, {{-50, -100}}, TL, {0, 125}},
        {"past the bottom-right", {270, 245}, {{100, 100}}, BR, {300, 275}},
        {"far beyond the view", {30, 245}, {{-1000, 1000}}, BL, {0, 275}},
        // Each step is measured from where the drag began, so clamping does not build up.
        {"back from beyond the edge", {30, 245}, {{500, 0}, {-20, 0}}, BL, {10, 245}},
        // The neighbouring corners do not stop a corner.
        {"across the neighbour", {270, 155}, {{-260, 0}}, TR, {10, 155}},
    };
    for (const auto& c : cases) {
        // SetUp and TearDown are called by hand so each case starts from the same corners on a new
        // view.
        SetUp();
        const std::shared_ptr<FrameCorner> corners[] = {frame()->topLeft(), frame()->topRight(), frame()->bottomLeft(),
                                                        frame()->bottomRight()};
        std::vector<CGPoint> before;
        for (const auto& corner : corners) before.push_back(corner->center());
        ASSERT_TRUE(drag(c.start, c.translations)) << c.name;
        for (int i = 0; i < 4; ++i) {
            expectPoint(corners[i]->center(), i == c.moved ? c.expected : before[i], c.name);
        }
        // The corners read back are the moved handles, in picture points.
        const Quadrangle edges = *view->scaledEdges();
        const CGPoint picturePoints[] = {edges.topLeft(), edges.topRight(), edges.bottomLeft(), edges.bottomRight()};
        expectPoint(picturePoints[c.moved], view->transformPointFromImageView(c.expected), c.name);
        // Once the drag ends, no corner is held.
        EXPECT_FALSE(frame()->currentFrameCorner()) << c.name;
        TearDown();
    }
}

TEST_F(ReviewViewTest, ACornerOnThePicturesCornerIsNormalisedToExactlyOne) {
    // Dragging past the bottom-right clamps to (300, 275), picture (200, 100), which must come out
    // as exactly (1, 1) when normalised.
    ASSERT_TRUE(drag({270, 245}, {{100, 100}}));
    expectPoint(view->normalizedSelectedEdges().bottomRight(), {1, 1}, "bottom right");
}

TEST_F(ReviewViewTest, DoubleTapTakesTheWholePictureAndTheNextDragCancelsIt) {
    EXPECT_FALSE(view->noCrop());
    // A double tap anywhere sets noCrop and moves the four handles onto the picture area's
    // corners, (0, 125) to (300, 275).
    ASSERT_TRUE(UITestDriver::fireTap(frame()->doubleTapRecognizer(), CGPointMake(150, 200)));
    UITestDriver::pump();
    EXPECT_TRUE(view->noCrop());
    expectPoint(frame()->topLeft()->center(), {0, 125}, "top left");
    expectPoint(frame()->topRight()->center(), {300, 125}, "top right");
    expectPoint(frame()->bottomLeft()->center(), {0, 275}, "bottom left");
    expectPoint(frame()->bottomRight()->center(), {300, 275}, "bottom right");
    const Quadrangle n = view->normalizedSelectedEdges();
    expectPoint(n.topLeft(), {0, 0}, "normalised top left");
    expectPoint(n.topRight(), {1, 0}, "normalised top right");
    expectPoint(n.bottomLeft(), {0, 1}, "normalised bottom left");
    expectPoint(n.bottomRight(), {1, 1}, "normalised bottom right");

    // Even a drag with no movement clears noCrop.
    ASSERT_TRUE(drag({0, 125}, {}));
    EXPECT_FALSE(view->noCrop());
}

TEST_F(ReviewViewTest, ClearingDropsTheFrameWithItsFlag) {
    // noCrop is set first so the test can show that clearSelection also resets it.
    view->setNoCrop(true);
    auto old = frame();
    view->clearSelection();
    // The old frame is taken out of the view, and its replacement starts hidden with noCrop off.
    EXPECT_FALSE(old->superview());
    EXPECT_NE(frame(), old);
    EXPECT_FALSE(view->noCrop());
    EXPECT_TRUE(frame()->isHidden());
}

TEST_F(ReviewViewTest, WithoutCornersTheFrameStaysHiddenAndCannotBeDragged) {
    view->clearSelection();
    // With edges cleared, layout keeps the frame hidden and its pan recogniser does not fire.
    view->setScaledEdges(std::nullopt);
    view->layoutIfNeeded();
    EXPECT_TRUE(frame()->isHidden());
    EXPECT_FALSE(UITestDriver::firePan(frame()->panRecognizer(), {30, 155}, {{10, 10}}));
}

TEST_F(ReviewViewTest, WithoutAPictureLayoutPlacesNothingAndTheCornersStayFinite) {
    // No picture: layout adds no subviews, the scale is 0, and the normalised corners come back as
    // the empty Quadrangle.
    auto empty = ReviewView::initWithFrame(CGRectMake(0, 0, 300, 400));
    empty->layoutIfNeeded();
    EXPECT_TRUE(empty->subviews().empty());
    EXPECT_EQ(empty->imageToViewScale(), 0);
    const Quadrangle n = empty->normalizedSelectedEdges();
    EXPECT_EQ(n, Quadrangle());
}

TEST_F(ReviewViewTest, AViewOfNoSizeKeepsTheCornersItWasGiven) {
    // In a zero-size view the normalised corners stay exactly as given, even after layout.
    auto flat = ReviewView::initWithFrame(CGRectZero);
    flat->setImage(plainImage(200, 100));
    const Quadrangle given = Quadrangle({0.1, 0.2}, {0.9, 0.2}, {0.1, 0.8}, {0.9, 0.8});
    flat->initializeSelectionWithEdges(given);
    flat->layoutIfNeeded();
    const Quadrangle n = flat->normalizedSelectedEdges();
    expectPoint(n.topLeft(), given.topLeft(), "top left");
    expectPoint(n.bottomRight(), given.bottomRight(), "bottom right");
}

TEST_F(ReviewViewTest, IsOneAccessibilityElementThatSummarisesTheFrame) {
    // The view is one accessibility element labelled "Preview", and it is a summary element.
    EXPECT_TRUE(view->isAccessibilityElement());
    EXPECT_EQ(view->accessibilityLabel(), "Preview");
    EXPECT_EQ(view->accessibilityHint(), "Previews the frame of the detected document.");
    EXPECT_TRUE(view->isAccessibilitySummaryElement());
}

// ---------------------------------------------------------------------------------------------
// The shade, outline and grid

TEST_F(ReviewViewTest, TheMaskIsTheGrownBoundsAroundTheQuadrangle) {
    const auto outlines = frame()->maskOutlines();
    // The outer ring is the view's bounds grown by 5 on each side, traced down the left side
    // first. The inner ring runs the other way round, top-left to top-right, so under the non-zero
    // rule the quadrangle's winding cancels and it is left unfilled.
    const std::vector<CGPoint> outer = {{-5, -5}, {-5, 405}, {305, 405}, {305, -5}};
    const std::vector<CGPoint> inner = {{30, 155}, {270, 155}, {270, 245}, {30, 245}};
    ASSERT_EQ(outlines[0].size(), 4u);
    ASSERT_EQ(outlines[1].size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        expectPoint(outlines[0][i], outer[i], "outer");
        expectPoint(outlines[1][i], inner[i], "inner");
    }

    // Filled by the non-zero rule, the path shades everything but the quadrangle.
    UIGraphicsBeginImageContextWithOptions(CGSizeMake(300, 400), false, 1);
    UIColor::blackColor()->setFill();
    frame()->maskPath()->fill();
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    ASSERT_TRUE(image);
    auto alphaAt = [&](int x, int y) { return image->pixels().at<cv::Vec4b>(y, x)[3]; };
    EXPECT_EQ(alphaAt(150, 200), 0);  // inside the quadrangle
    EXPECT_EQ(alphaAt(10, 10), 255);
    EXPECT_EQ(alphaAt(150, 140), 255);  // on the picture, above the quadrangle
    EXPECT_EQ(alphaAt(290, 390), 255);
}

TEST_F(ReviewViewTest, TheGridCutsTheQuadrangleIntoFourByFour) {
    // With the bottom-right at (300, 275), the quarter line across runs from the top edge at 30 +
    // 0.25 * 240 = 90 to the bottom edge at (30 + 0.25 * 270, 245 + 0.25 * 30) = (97.5, 252.5).
    // Lines come in pairs, vertical then horizontal, for each of the three fractions.
    ASSERT_TRUE(drag({270, 245}, {{30, 30}}));  // bottom-right to (300, 275): no longer a rectangle
    const auto lines = frame()->gridLines();
    const std::vector<std::pair<CGPoint, CGPoint>> expected = {
        {{90, 155}, {97.5, 252.5}},   {{30, 177.5}, {277.5, 185}},  // a quarter
        {{150, 155}, {165, 260}},     {{30, 200}, {285, 215}},      // half
        {{210, 155}, {232.5, 267.5}}, {{30, 222.5}, {292.5, 245}},  // three quarters
    };
    ASSERT_EQ(lines.size(), expected.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        expectPoint(lines[i].first, expected[i].first, "from");
        expectPoint(lines[i].second, expected[i].second, "to");
    }
}

TEST_F(ReviewViewTest, TheShadeAndGridLayersFollowTheCorners) {
    auto mask = frame()->maskLayer(), grid = frame()->gridLayer();
    const auto& sublayers = frame()->layer()->sublayers();
    // Exactly two sublayers, the shade first and the grid drawn above it.
    ASSERT_EQ(sublayers.size(), 2u);
    EXPECT_EQ(sublayers[0], mask);
    EXPECT_EQ(sublayers[1], grid);  // above the shade
    EXPECT_EQ(mask->fillColor(), UIColorFV::fvOutsideCropFrame()->CGColor());
    EXPECT_EQ(mask->strokeColor(), UIColor::orangeColor()->CGColor());
    EXPECT_EQ(mask->lineJoin(), kCALineJoinRound);
    EXPECT_EQ(mask->lineWidth(), 3);
    EXPECT_EQ(mask->fillRule(), kCAFillRuleNonZero);
    EXPECT_EQ(grid->strokeColor(), UIColor::orangeColor()->CGColor());
    EXPECT_EQ(grid->lineWidth(), 1);
    // The grid is dashed 5 points on and 5 off.
    EXPECT_EQ(grid->lineDashPattern(), std::vector<CGFloat>{5});

    // A drag rebuilds both paths around the moved corner.
    ASSERT_TRUE(drag({270, 245}, {{30, 30}}));
    const CGRect maskBox = mask->path()->bounds(), gridBox = grid->path()->bounds();
    // The mask's box is set by its outer ring, so it stays (-5, -5, 310, 410). The grid's box runs
    // from x 30 to 292.5 and from y 155 to the half line's end at 267.5.
    EXPECT_TRUE(CGRectEqualToRect(maskBox, CGRectMake(-5, -5, 310, 410)));
    EXPECT_TRUE(CGRectEqualToRect(gridBox, CGRectMake(30, 155, 262.5, 112.5)));
}

TEST_F(ReviewViewTest, RendersTheShadeOutlineAndGridOverThePicture) {
    // The screen is rendered, then encoded to PNG and decoded again, so the test reads the pixels
    // as written.
    const auto png = UIImagePNGRepresentation(UITestDriver::renderScreen());
    ASSERT_FALSE(png.empty());
    auto shot = UIImage::imageWithData(png);
    ASSERT_TRUE(shot);
    auto rgb = [&](int x, int y) {
        const cv::Vec4b p = shot->pixels().at<cv::Vec4b>(y, x);
        return cv::Vec3i(p[0], p[1], p[2]);
    };
    auto near = [](cv::Vec3i a, cv::Vec3i b) { return std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2; };
    // The expected shaded colour is the picture's at 60 %: 40, 120, 200 becomes 24, 72, 120.
    const cv::Vec3i picture(40, 120, 200), orange(255, 128, 0), shaded(24, 72, 120);
    EXPECT_TRUE(near(rgb(120, 155), orange)) << rgb(120, 155);    // the top edge
    EXPECT_TRUE(near(rgb(270, 200), orange)) << rgb(270, 200);    // the right edge
    // Point (120, 190) lies inside the quadrangle, between the vertical lines at 90 and 150 and
    // above the half line at 200.
    EXPECT_TRUE(near(rgb(120, 190), picture)) << rgb(120, 190);   // inside, between grid lines
    EXPECT_TRUE(near(rgb(120, 140), shaded)) << rgb(120, 140);    // on the picture, outside the frame
    EXPECT_TRUE(near(rgb(290, 260), shaded)) << rgb(290, 260);
    // The half-way grid line is dashed 5 on, 5 off from the left edge.
    const cv::Vec3i dash = rgb(52, 200), gap = rgb(57, 200);
    EXPECT_GT(dash[0], picture[0] + 50) << dash;
    EXPECT_TRUE(near(gap, picture)) << gap;
}

// ---------------------------------------------------------------------------------------------
// The magnifier

TEST_F(ReviewViewTest, TheMagnifierShowsDuringADragAwayFromTheCorner) {
    auto pan = frame()->panRecognizer();
    // The recogniser's states are set directly, so the magnifier can be checked between Began and
    // Ended.
    pan->setLocation(CGPointMake(30, 155));
    ASSERT_TRUE(pan->setState(UIGestureRecognizerState::Began));
    auto magnifier = view->magnifierView();
    ASSERT_TRUE(magnifier);
    EXPECT_EQ(magnifier->superview(), view);
    EXPECT_EQ(view->subviews().back(), magnifier);  // above the frame
    // Touching the top-left, in the left half on a phone, puts the magnifier at (225, 75). It
    // shows picture point (20, 20) of the view's own image, and it is the view's topmost subview.
    expectPoint(magnifier->center(), {225, 75}, "centre");
    expectPoint(magnifier->innerView()->sourceImagePosition(), {20, 20}, "source position");
    EXPECT_EQ(magnifier->innerView()->sourceImage(), view->image());

    pan->setLocation(CGPointMake(40, 165));
    pan->setState(UIGestureRecognizerState::Changed);
    // A 10-point move in the view is 10 / 1.5 picture points, so the source position follows the
    // finger in picture coordinates.
    expectPoint(magnifier->innerView()->sourceImagePosition(), {20 + 10 / 1.5, 20 + 10 / 1.5}, "followed");

    pan->setState(UIGestureRecognizerState::Ended);
    EXPECT_FALSE(magnifier->superview());

    // The same magnifier serves the next drag.
    ASSERT_TRUE(drag({270, 245}, {}));
    // The magnifier is taken out of the view when the drag ends but kept, so the next drag shows
    // the same one.
    EXPECT_EQ(view->magnifierView(), magnifier);
}

TEST_F(ReviewViewTest, ACancelledDragReleasesTheCornerAndTheMagnifier) {
    auto pan = frame()->panRecognizer();
    pan->setLocation(CGPointMake(30, 155));
    ASSERT_TRUE(pan->setState(UIGestureRecognizerState::Began));
    // A cancelled pan clears the held corner and removes the magnifier, as an ended pan does.
    pan->setState(UIGestureRecognizerState::Cancelled);
    EXPECT_FALSE(frame()->currentFrameCorner());
    EXPECT_FALSE(view->magnifierView()->superview());
}

TEST_F(ReviewViewTest, TheMagnifierIsPlacedByWhereTheCornerIs) {
    struct Case {
        UIUserInterfaceIdiom idiom;
        CGPoint cornerInPicture;  // moved there as the top-right corner
        CGPoint expected;
    };
    const auto phone = UIUserInterfaceIdiom::Phone, pad = UIUserInterfaceIdiom::Pad,
               unknown = UIUserInterfaceIdiom::Unspecified;
    // On screen: (20, 20) is (30, 155); (180, 80) is (270, 245); (100, 50) is exactly the middle (150, 200).
    const std::vector<Case> cases = {
        {phone, {20, 20}, {225, 75}},    // left half: top right
        {phone, {180, 20}, {75, 325}},   // upper right: bottom left
        {phone, {180, 80}, {75, 75}},    // lower right: top left
        {phone, {100, 50}, {75, 325}},   // on both middle lines: right half, upper half
        {unknown, {20, 20}, {225, 75}},  // a device that cannot tell counts as a phone
        {pad, {20, 20}, {200, 133}},
        {pad, {180, 20}, {100, 267}},
        {pad, {180, 80}, {100, 133}},
        {pad, {100, 50}, {100, 267}},
    };
    for (const auto& c : cases) {
        UIDevice::currentDevice().setUserInterfaceIdiom(c.idiom);
        // The top-right is moved through setScaledEdges and layout. A drag with no movement that
        // starts on it then picks that corner, whose distance is 0.
        Quadrangle edges = *view->scaledEdges();
        edges.setTopRight(c.cornerInPicture);
        view->setScaledEdges(edges);
        view->layoutIfNeeded();
        const CGPoint corner = view->transformPointToImageView(c.cornerInPicture);
        ASSERT_TRUE(drag(corner, {}));
        expectPoint(view->magnifierView()->center(), c.expected, "centre");
    }
}

}  // namespace

namespace {

// A person at the console reads where the handles are before dragging one.
TEST_F(ReviewViewTest, TheScreenDumpTellsWhereEachCornerIs) {
    // The screen dump lists each FrameCorner with its centre in view points, the same positions
    // the layout test checks.
    const std::string dump = UITestDriver::screenDump();
    for (const char* corner : {"FrameCorner at (30, 155)", "FrameCorner at (270, 155)", "FrameCorner at (30, 245)",
                               "FrameCorner at (270, 245)"})
        EXPECT_NE(dump.find(corner), std::string::npos) << corner << " in\n" << dump;
}

}  // namespace
