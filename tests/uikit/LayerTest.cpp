/*
 * Draws layer trees into one-pixel-per-point images and checks single pixels, so each test shows
 * what the layer properties do once rendered. Each test builds a 60-point square view with
 * canvas(), hangs layers or subviews on it, and draws it with render(). expectPixels then compares
 * chosen points with the colour strings that rgb() produces. The last tests need no drawing: they
 * check that a view and its layer stay in step, how the sublayer tree moves and refuses layers,
 * and the default property values. The final test reads pixels from the whole rendered screen
 * rather than from one view.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "UIKit/CALayer.h"
#include "UIKit/CAShapeLayer.h"
#include "UIKit/UIGraphics.h"
#include "UIKit/UIImage.h"
#include "UIKit/UIView.h"
#include "UIKitTestSupport.h"

namespace {

class LayerTest : public UIKitTest {};

const CGColor kRed{1, 0, 0, 1};
const CGColor kGreen{0, 1, 0, 1};
const CGColor kBlue{0, 0, 1, 1};
const CGColor kBlack{0, 0, 0, 1};

// The view drawn at one pixel a point onto white.
UIImagePtr render(const UIViewPtr& view) {
    // The context is opaque at scale 1, so pixel (x, y) is point (x, y). The white fill gives
    // every probe a known colour wherever nothing is drawn.
    UIGraphicsBeginImageContextWithOptions(view->bounds().size, true, 1);
    auto context = UIGraphicsGetCurrentContext();
    CGContextSetFillColorWithColor(context, CGColor{1, 1, 1, 1});
    CGContextFillRect(context, view->bounds());
    // The white fill must come first: anything the hierarchy leaves undrawn then reads as
    // "255,255,255".
    view->drawViewHierarchyInRectAfterScreenUpdates(view->bounds(), false);
    auto image = UIGraphicsGetImageFromCurrentImageContext();
    UIGraphicsEndImageContext();
    return image;
}

std::string rgb(const UIImagePtr& image, int x, int y) {
    // cv::Mat::at takes the row first, so y comes before x; alpha (p[3]) is left out of the
    // comparison.
    const auto p = image->pixels().at<cv::Vec4b>(y, x);
    return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
}

const std::string white = "255,255,255", red = "255,0,0", green = "0,255,0", blue = "0,0,255", black = "0,0,0";

UIViewPtr canvas() { return std::make_shared<UIView>(CGRectMake(0, 0, 60, 60)); }

struct Probe {
    int x, y;
    std::string expected;
    const char* what;
};

// Each failure names its probe and point, so one failed pixel can be told apart from the others in
// the same test.
void expectPixels(const UIImagePtr& image, std::initializer_list<Probe> probes) {
    for (const auto& p : probes) EXPECT_EQ(rgb(image, p.x, p.y), p.expected) << p.what << " at " << p.x << "," << p.y;
}

TEST_F(LayerTest, ShapeLayerStrokesItsDashedPathInItsOwnCoordinates) {
    auto view = canvas();
    auto shape = CAShapeLayer::layer();
    // The path is in layer coordinates: its y of 5 lands at y 15 in the view, and x runs from 10
    // to 50. The probe at (2, 5) would turn red only if the frame's origin were ignored.
    shape->setFrame(CGRectMake(10, 10, 40, 10));
    auto path = UIBezierPath::bezierPath();
    path->moveToPoint({0, 5});
    path->addLineToPoint({40, 5});
    shape->setPath(path);
    shape->setFillColor(std::nullopt);
    shape->setStrokeColor(kRed);
    shape->setLineWidth(4);
    // Dashes start at the path's start, view x 10: red from 10 to 15 and 20 to 25, gaps from 15 to
    // 20 and 25 to 30. That is why the probes sit at 12, 17, 22 and 27. A width of 4 centred on y
    // 15 covers 13 to 17, so y 19 stays white.
    shape->setLineDashPattern({5});  // one entry: 5 drawn, 5 left out
    view->layer()->addSublayer(shape);

    expectPixels(render(view), {
        {12, 15, red, "first dash"},
        {17, 15, white, "first gap"},
        {22, 15, red, "second dash"},
        {27, 15, white, "second gap"},
        {12, 19, white, "beyond the line's width"},
        {2, 5, white, "at the layer coordinates' origin, were the frame ignored"},
    });
}

TEST_F(LayerTest, FillRuleDecidesWhetherAnInnerSubpathIsAHole) {
    struct Case {
        std::string_view rule;
        std::string centre;
    };
    // Both rectangles wind the same way, so the centre has a winding count of 2. Non-zero fills
    // it; even-odd counts two crossings and leaves a hole.
    for (const Case& c : {Case{kCAFillRuleEvenOdd, white}, Case{kCAFillRuleNonZero, blue}}) {
        auto view = canvas();
        auto shape = CAShapeLayer::layer();
        shape->setFrame(view->bounds());
        auto path = UIBezierPath::bezierPathWithRect(CGRectMake(10, 10, 40, 40));
        path->appendPath(*UIBezierPath::bezierPathWithRect(CGRectMake(20, 20, 20, 20)));  // same direction
        shape->setPath(path);
        shape->setFillColor(kBlue);
        shape->setFillRule(c.rule);
        view->layer()->addSublayer(shape);

        expectPixels(render(view), {
            {15, 15, blue, "between the sub-paths"},
            {30, 30, c.centre, "inside the inner sub-path"},
            {5, 5, white, "outside"},
        });
    }
}

TEST_F(LayerTest, ViewLayerDrawsBorderInsideRoundedCorners) {
    auto view = canvas();
    auto box = std::make_shared<UIView>(CGRectMake(10, 10, 40, 40));
    box->layer()->setBackgroundColor(kGreen);
    box->layer()->setBorderColor(kBlack);
    box->layer()->setBorderWidth(4);
    // The border runs from 10 to 14 inside the box's edge, so (30, 11) and (11, 30) hit it. A
    // radius of 12 cuts away the square corner at (11, 11) and the one at (48, 48).
    box->layer()->setCornerRadius(12);
    view->addSubview(box);

    expectPixels(render(view), {
        {30, 11, black, "top edge"},
        {11, 30, black, "left edge"},
        {30, 30, green, "inside"},
        {11, 11, white, "cut-off corner"},
        {48, 48, white, "cut-off corner"},
        {9, 30, white, "outside"},
    });
}

TEST_F(LayerTest, MasksToBoundsClipsSublayersToTheRoundedOutline) {
    for (bool masks : {true, false}) {
        auto view = canvas();
        auto outer = CALayer::layer();
        outer->setFrame(CGRectMake(10, 10, 40, 40));
        // A radius of half the 40-point side turns the outline into a circle centred at (30, 30).
        // (12, 12) lies about 25.5 points from the centre, outside the circle; (30, 12) lies 18
        // points from it, inside.
        outer->setCornerRadius(20);
        outer->setMasksToBounds(masks);
        auto inner = CALayer::layer();
        // This frame is in outer's coordinates, so the red square covers the whole 60-point
        // canvas. Only clipping can keep any probe white.
        inner->setFrame(CGRectMake(-10, -10, 60, 60));
        inner->setBackgroundColor(kRed);
        outer->addSublayer(inner);
        view->layer()->addSublayer(outer);

        const std::string clipped = masks ? white : red;
        expectPixels(render(view), {
            {30, 30, red, "centre"},
            {5, 5, clipped, "beyond the bounds"},
            {12, 12, clipped, "in the rounded-off corner"},
            {30, 12, red, "inside the circle's top"},
        });
    }
}

TEST_F(LayerTest, ShadowOpacityAndHiddenShowInTheRendering) {
    auto view = canvas();
    auto card = CALayer::layer();
    card->setFrame(CGRectMake(10, 10, 20, 20));
    card->setBackgroundColor(kGreen);
    card->setShadowOpacity(1);
    card->setShadowRadius(0);
    // Opacity 1 and radius 0 give a hard shadow, expected black, over 15 to 35 on both axes. (33,
    // 33) falls in the shadow but past the card, which ends at 30.
    card->setShadowOffset({5, 5});
    auto faint = CALayer::layer();
    faint->setFrame(CGRectMake(40, 40, 10, 10));
    faint->setBackgroundColor(kRed);
    faint->setOpacity(0.5);
    auto gone = CALayer::layer();
    gone->setFrame(CGRectMake(40, 10, 10, 10));
    gone->setBackgroundColor(kBlue);
    gone->setHidden(true);
    for (const auto& l : {card, faint, gone}) view->layer()->addSublayer(l);

    auto image = render(view);
    expectPixels(image, {
        {20, 20, green, "the layer"},
        {33, 33, black, "its shadow, offset"},
        {8, 8, white, "before the shadow's offset"},
        {45, 15, white, "hidden layer"},
    });
    // At a half-opaque red over white, the red channel stays 255 and green comes to about 255 ×
    // 0.5 ≈ 128. The tolerance allows for rounding.
    const auto p = image->pixels().at<cv::Vec4b>(45, 45);
    EXPECT_EQ(p[0], 255);
    EXPECT_NEAR(p[1], 128, 2) << "half-opaque red over white";
}

TEST_F(LayerTest, ViewSublayersLieBetweenItsDrawingAndItsSubviews) {
    auto view = canvas();
    view->setBackgroundColor(UIColor::blueColor());
    auto cover = CALayer::layer();
    cover->setFrame(view->bounds());
    cover->setBackgroundColor(kRed);
    view->layer()->addSublayer(cover);
    // The green subview covers x 0 to 30 and the red layer covers the rest. This shows the
    // stacking order: background, then sublayers, then subviews.
    view->addSubview(std::make_shared<UIView>(CGRectMake(0, 0, 30, 60)));
    view->subviews()[0]->setBackgroundColor(UIColor::greenColor());

    expectPixels(render(view), {{15, 30, green, "subview over the layer"}, {45, 30, red, "layer over the background"}});
}

TEST_F(LayerTest, ViewLayerMirrorsTheView) {
    auto view = std::make_shared<UIView>(CGRectMake(10, 20, 30, 40));
    auto layer = view->layer();
    // layer() must return the same object each time, or the later checks that go through the layer
    // would not reach the view.
    EXPECT_EQ(view->layer(), layer) << "one layer for the view's life";
    EXPECT_EQ(layer->view(), view.get());
    EXPECT_EQ(layer->frame(), CGRectMake(10, 20, 30, 40));
    EXPECT_EQ(layer->bounds(), CGRectMake(0, 0, 30, 40));

    // Each property is changed once from each side, to show the link runs both ways.
    view->setFrame(CGRectMake(1, 2, 3, 4));
    EXPECT_EQ(layer->frame(), CGRectMake(1, 2, 3, 4));
    layer->setFrame(CGRectMake(5, 6, 7, 8));
    EXPECT_EQ(view->frame(), CGRectMake(5, 6, 7, 8));
    layer->setBounds(CGRectMake(0, 0, 17, 18));
    EXPECT_EQ(view->bounds().size, CGSizeMake(17, 18));

    view->setBackgroundColor(UIColor::redColor());
    EXPECT_EQ(layer->backgroundColor(), kRed);
    layer->setBackgroundColor(kBlue);
    ASSERT_TRUE(view->backgroundColor());
    EXPECT_EQ(view->backgroundColor()->CGColor(), kBlue);
    layer->setBackgroundColor(std::nullopt);
    EXPECT_FALSE(view->backgroundColor());

    view->setAlpha(0.25);
    EXPECT_FLOAT_EQ(layer->opacity(), 0.25f);
    layer->setOpacity(0.5f);
    EXPECT_DOUBLE_EQ(view->alpha(), 0.5);
    layer->setHidden(true);
    EXPECT_TRUE(view->isHidden());
    view->setClipsToBounds(true);
    EXPECT_TRUE(layer->masksToBounds());
    layer->setMasksToBounds(false);
    EXPECT_FALSE(view->clipsToBounds());

    // Held beyond its view, the layer keeps what the view last had.
    view.reset();
    EXPECT_EQ(layer->view(), nullptr);
    EXPECT_EQ(layer->frame().size, CGSizeMake(17, 18));
    EXPECT_TRUE(layer->isHidden());
    EXPECT_FLOAT_EQ(layer->opacity(), 0.5f);
}

TEST_F(LayerTest, SublayerTreeMovesLayersAndRefusesCycles) {
    auto a = CALayer::layer(), b = CALayer::layer(), x = CALayer::layer(), y = CALayer::layer();
    a->addSublayer(x);
    a->addSublayer(y);
    // A layer has one superlayer at a time, so adding x to b takes it out of a's list.
    b->addSublayer(x);  // moves it
    EXPECT_EQ(a->sublayers(), std::vector<CALayerPtr>{y});
    EXPECT_EQ(x->superlayer(), b.get());
    a->insertSublayerAtIndex(x, 0);
    EXPECT_EQ(a->sublayers(), (std::vector<CALayerPtr>{x, y}));
    EXPECT_TRUE(b->sublayers().empty());
    a->insertSublayerAtIndex(b, 99);  // past the end: appended
    EXPECT_EQ(a->sublayers().back(), b);

    // a is b's superlayer here, and a layer cannot be its own sublayer. Both calls are expected to
    // leave the tree as it was.
    b->addSublayer(a);  // would own itself
    a->addSublayer(a);
    EXPECT_EQ(a->superlayer(), nullptr);
    EXPECT_TRUE(b->sublayers().empty());

    y->removeFromSuperlayer();
    EXPECT_EQ(y->superlayer(), nullptr);
    EXPECT_EQ(a->sublayers(), (std::vector<CALayerPtr>{x, b}));
    // a's only owner is the local variable, so resetting it destroys a while x is still listed
    // under it.
    a.reset();
    EXPECT_EQ(x->superlayer(), nullptr) << "no dangling superlayer once the superlayer is gone";
}

TEST_F(LayerTest, PropertiesHaveThePlatformDefaultsAndThePathIsCopied) {
    auto shape = CAShapeLayer::layer();
    EXPECT_EQ(shape->fillColor(), kBlack);
    EXPECT_FALSE(shape->strokeColor());
    EXPECT_EQ(shape->lineWidth(), 1);
    EXPECT_EQ(shape->lineJoin(), kCALineJoinMiter);
    EXPECT_EQ(shape->fillRule(), kCAFillRuleNonZero);
    EXPECT_TRUE(shape->lineDashPattern().empty());
    EXPECT_EQ(shape->shadowOffset(), CGSizeMake(0, -3));
    EXPECT_EQ(shape->shadowRadius(), 3);
    EXPECT_EQ(shape->shadowOpacity(), 0);
    EXPECT_FLOAT_EQ(shape->opacity(), 1);
    EXPECT_FALSE(shape->backgroundColor());

    auto path = UIBezierPath::bezierPathWithRect(CGRectMake(0, 0, 10, 10));
    shape->setPath(path);
    // This mutates the caller's path after setPath. The layer must keep the old 10-point square,
    // so it holds a copy and not the same object.
    path->addLineToPoint({50, 50});
    EXPECT_EQ(shape->path()->bounds(), CGRectMake(0, 0, 10, 10));
    EXPECT_NE(shape->path(), path);
}

TEST_F(LayerTest, RenderedScreenShowsLayers) {
    auto controller = std::make_shared<UIViewController>();
    show(controller);
    auto shape = CAShapeLayer::layer();
    shape->setFrame(CGRectMake(0, 0, 100, 100));
    // The path lies below the layer's 100-point frame. It shows because nothing here sets
    // masksToBounds.
    shape->setPath(UIBezierPath::bezierPathWithRect(CGRectMake(20, 100, 40, 40)));
    shape->setFillColor(kRed);
    controller->view()->layer()->addSublayer(shape);

    // The frame's origin is 0, so layer coordinates equal the view's. Converting to nullptr gives
    // the point on screen, and adding 20 to each coordinate probes the middle of the 40-point
    // square.
    const auto topLeft = controller->view()->convertPointToView({20, 100}, nullptr);
    expectPixels(UITestDriver::renderScreen(), {{int(topLeft.x) + 20, int(topLeft.y) + 20, red, "filled path"}});
}

}  // namespace
