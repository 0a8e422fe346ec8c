/*
 * Tests the geometry and timing of views: autoresizing, coordinate conversion through bounds and
 * transforms, hit testing across windows, constraint strings, label measurement, animations,
 * scroll-view zooming and deferred layout. Tests that need a window call show() from the UIKitTest
 * fixture, and the others use loose views. Time moves only through UITestDriver::wait and the main
 * queue runs only on pump, so each test can check a view just before and just after a queue turn
 * or a given span of virtual time.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Foundation/NSException.h"
#include "UIKit/UIButton.h"
#include "UIKit/UILabel.h"
#include "UIKit/UIScrollView.h"
#include "UIKit/UIView+ConstraintStrings.h"
#include "UIKitTestSupport.h"

namespace {

class ViewTest : public UIKitTest {};

// Compares each field within 1e-6, so values such as 100 × 10 / 70 that are not exact in floating
// point still match. The name tags each failure.
void expectRect(CGRect actual, CGRect expected, const std::string& what) {
    EXPECT_NEAR(actual.origin.x, expected.origin.x, 1e-6) << what;
    EXPECT_NEAR(actual.origin.y, expected.origin.y, 1e-6) << what;
    EXPECT_NEAR(actual.size.width, expected.size.width, 1e-6) << what;
    EXPECT_NEAR(actual.size.height, expected.size.height, 1e-6) << what;
}

TEST_F(ViewTest, AutoresizingSharesTheChangeAmongTheFlexibleParts) {
    struct Case {
        const char* name;
        UIViewAutoresizing mask;
        CGRect expected;  // child (10, 10, 30, 30) in a 100 × 100 parent grown to 200 × 150
    };
    // The child has margins of 10 and 60 and a size of 30 in each direction. Growing the parent
    // shares the gain among the flexible parts in proportion to their size. With everything
    // flexible, 100 points across grow by 100, so x goes from 10 to 20 and the width from 30 to
    // 60. Down, the height grows by 50, so y goes from 10 to 15 and the height from 30 to 45.
    const Case cases[] = {
        {"none", UIViewAutoresizingNone, CGRectMake(10, 10, 30, 30)},
        {"width", UIViewAutoresizingFlexibleWidth, CGRectMake(10, 10, 130, 30)},
        {"left margin", UIViewAutoresizingFlexibleLeftMargin, CGRectMake(110, 10, 30, 30)},
        {"right margin", UIViewAutoresizingFlexibleRightMargin, CGRectMake(10, 10, 30, 30)},
        // margins of 10 and 60 share 100 points: 10/70 of it goes left
        {"both margins", UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin,
         CGRectMake(10 + 100.0 * 10 / 70, 10, 30, 30)},
        // height 30 and bottom margin 60 share 50 points
        {"height and bottom", UIViewAutoresizingFlexibleHeight | UIViewAutoresizingFlexibleBottomMargin,
         CGRectMake(10, 10, 30, 30 + 50.0 * 30 / 90)},
        {"everything", UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight |
                           UIViewAutoresizingFlexibleLeftMargin | UIViewAutoresizingFlexibleRightMargin |
                           UIViewAutoresizingFlexibleTopMargin | UIViewAutoresizingFlexibleBottomMargin,
         CGRectMake(20, 15, 60, 45)},
    };
    for (const auto& c : cases) {
        auto parent = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
        auto child = std::make_shared<UIView>(CGRectMake(10, 10, 30, 30));
        child->setAutoresizingMask(c.mask);
        parent->addSubview(child);
        // The margins are taken at 100 × 100 when the child is added. Setting the parent's frame
        // is what resizes the child.
        parent->setFrame(CGRectMake(0, 0, 200, 150));
        expectRect(child->frame(), c.expected, c.name);
    }
}

TEST_F(ViewTest, CoordinatesFollowFramesBoundsAndTransforms) {
    show(std::make_shared<UIViewController>());
    auto scrolled = std::make_shared<UIView>(CGRectMake(50, 50, 100, 100));
    scrolled->setBounds(CGRectMake(0, 20, 100, 100));  // scrolled down by 20
    auto child = std::make_shared<UIView>(CGRectMake(10, 10, 20, 20));
    window->addSubview(scrolled);
    scrolled->addSubview(child);
    // In scrolled's bounds, which start at y 20, the child's origin (10, 10) sits at (10, −10)
    // relative to scrolled's frame. Adding scrolled's origin (50, 50) gives (60, 40).
    EXPECT_EQ(child->convertPointToView(CGPointZero, nullptr), CGPointMake(60, 40));
    EXPECT_EQ(window->convertPointToView(CGPointMake(60, 40), child), CGPointZero);

    scrolled->setTransform(CGAffineTransformMakeScale(2, 2));  // around its centre (100, 100)
    const CGPoint p = child->convertPointToView(CGPointZero, nullptr);
    // Relative to the centre (50, 50) in bounds space, the point (10, −10) is (−40, −60). Doubled
    // and placed back around the frame centre (100, 100), it becomes (20, −20).
    EXPECT_NEAR(p.x, 100 + 2 * (10 - 50), 1e-9);
    EXPECT_NEAR(p.y, 100 + 2 * (10 - 70), 1e-9);
    // The scaled frame is the bounding box: 100 × 100 doubled to 200 × 200 around the centre (100,
    // 100), so it starts at the origin.
    expectRect(scrolled->frame(), CGRectMake(0, 0, 200, 200), "scaled frame");
    // The 20 × 20 child doubles to 40 × 40, starting at the (20, −20) traced above.
    expectRect(child->convertRectToView(child->bounds(), window), CGRectMake(20, -20, 40, 40), "converted rect");
}

// A window that lets every touch through, like a banner window outside its banner.
class PassThroughWindow : public UIWindow {
public:
    // Runs the normal hit test, then drops the window itself, so touches on its empty parts reach
    // windows below while hits on its subviews are kept.
    UIViewPtr hitTestWithEvent(CGPoint point, const UIEvent* event) override {
        auto hit = UIWindow::hitTestWithEvent(point, event);
        return hit.get() == this ? nullptr : hit;
    }
};

TEST_F(ViewTest, TouchesGoThroughWindowsAndSkipHiddenAndNonInteractiveViews) {
    show(std::make_shared<UIViewController>());
    auto content = window->rootViewController()->view();
    auto back = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto front = std::make_shared<UIView>(CGRectMake(0, 0, 100, 100));
    auto inFront = std::make_shared<UIView>(CGRectMake(10, 10, 20, 20));
    content->addSubview(back);
    content->addSubview(front);
    front->addSubview(inFront);

    // inFront spans (10, 10) to (30, 30), so it takes (15, 15), while (50, 50) falls only on
    // front.
    EXPECT_EQ(UIWindow::viewAtScreenPoint(CGPointMake(15, 15)), inFront);
    EXPECT_EQ(UIWindow::viewAtScreenPoint(CGPointMake(50, 50)), front);
    front->setUserInteractionEnabled(false);  // takes its subviews with it
    EXPECT_EQ(UIWindow::viewAtScreenPoint(CGPointMake(15, 15)), back);
    front->setUserInteractionEnabled(true);
    // A hidden view is skipped the same way, so back gets the touch.
    front->setHidden(true);
    EXPECT_EQ(UIWindow::viewAtScreenPoint(CGPointMake(15, 15)), back);
    front->setHidden(false);

    // A higher window takes the touches it hits and lets the others through.
    auto banner = std::make_shared<PassThroughWindow>();
    // At status-bar level this window is above the app's window.
    banner->setWindowLevel(UIWindowLevelStatusBar);
    auto bannerView = std::make_shared<UIView>(CGRectMake(0, 0, 320, 44));
    banner->addSubview(bannerView);
    // Shown by unhiding it rather than by making it key, so the key window does not change.
    banner->setHidden(false);
    EXPECT_EQ(UIWindow::viewAtScreenPoint(CGPointMake(15, 15)), bannerView);
    // (15, 60) lies below the 44-point banner view, so the pass-through window returns null and
    // the touch reaches front.
    EXPECT_EQ(UIWindow::viewAtScreenPoint(CGPointMake(15, 60)), front);
    EXPECT_EQ(UIWindow::keyWindow(), window);
    EXPECT_EQ(UIWindow::windows().back(), banner);
}

TEST_F(ViewTest, ConstraintStringsPlaceAndSizeViews) {
    show(std::make_shared<UIViewController>());
    auto super = window->rootViewController()->view();
    super->setFrame(CGRectMake(0, 0, 300, 400));
    auto label = std::make_shared<UILabel>();
    label->setText("Hello");  // 5 characters of 0.6 × 20 points, one line of 1.2 × 20
    label->setFont(UIFont::systemFontOfSize(20));
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    super->addSubview(label);
    // The map gives the view for each name the strings use, and super stands for the first
    // argument, the view the constraints are added to.
    UIViewConstraintStrings::addConstraintsWithStringsViews(
        super, {"emptyView.centerX = super.centerX", "emptyView.centerY = super.centerY"}, {{"emptyView", label}});
    auto banner = std::make_shared<UIView>(CGRectMake(0, 0, 10, 500));
    banner->setTranslatesAutoresizingMaskIntoConstraints(false);
    super->addSubview(banner);
    auto constraints = UIViewConstraintStrings::addConstraintsWithStringsViews(
        super, {"banner.width = 0.8 * super.width", "banner.height <= super.height * 0.5", "banner.top == super.top - 44",
                "banner.centerX = super.centerX"},
        {{"banner", banner}});
    UITestDriver::pump();
    // The label is 5 × 0.6 × 20 = 60 wide and 1.2 × 20 = 24 high. Centred in 300 × 400, that gives
    // x = 150 − 30 = 120 and y = 200 − 12 = 188.
    expectRect(label->frame(), CGRectMake(120, 188, 60, 24), "centred label");
    // The width is 0.8 × 300 = 240, which centred starts at 30. The 500-point height is held to at
    // most 0.5 × 400 = 200, and the top is 0 − 44.
    expectRect(banner->frame(), CGRectMake(30, -44, 240, 200), "banner");

    // Index 2 is the top constraint, third in the list. Its new constant moves the banner once
    // layout runs at the pump.
    constraints[2]->setConstant(10);  // dragging by the constant
    UITestDriver::pump();
    EXPECT_EQ(banner->frame().origin.y, 10);

    // In turn: an unknown attribute, an unknown view name, a missing relation and a trailing
    // operator. Each must throw NSException.
    for (const char* bad : {"banner.middle = super.centerX", "nobody.top = super.top", "banner.top super.top",
                            "banner.top = super.top +"}) {
        EXPECT_THROW(UIViewConstraintStrings::constraintWithStringViews(bad, super, {{"banner", banner}}), NSException) << bad;
    }
}

TEST_F(ViewTest, LabelsMeasureTextWithTheFixedMetric) {
    auto label = std::make_shared<UILabel>();
    label->setFont(UIFont::systemFontOfSize(10));
    label->setText("Hello world");
    // 11 characters × 0.6 × 10 = 66 wide, and one line of 1.2 × 10 = 12 high.
    EXPECT_EQ(label->sizeThatFits(CGSizeZero), CGSizeMake(66, 12));
    label->setNumberOfLines(0);
    // A width of 40 holds one 5-character word of 30 points, so the text takes two lines, 24 high.
    EXPECT_EQ(label->sizeThatFits(CGSizeMake(40, 0)), CGSizeMake(30, 24));
    label->setText("Überschrift");  // characters, not bytes
    // 11 characters again, so 66, even though Ü takes two bytes in UTF-8.
    EXPECT_EQ(label->sizeThatFits(CGSizeMake(1000, 0)).width, 66);
    label->setFrame(CGRectMake(5, 5, 24, 0));
    label->sizeToFit();  // a word longer than the line is broken between characters
    // At 6 points a character, a width of 24 holds 4 characters a line. The 11 characters take 4 +
    // 4 + 3, three lines of 12, so the height is 36 and the width stays 24.
    EXPECT_EQ(label->frame(), CGRectMake(5, 5, 24, 36));
}

TEST_F(ViewTest, AnimationsApplyAtOnceRecordThemselvesAndCompleteAfterTheirDurationOnTheClock) {
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    bool finished = false;
    // Both calls change the view at once. Only the completion waits for the clock.
    UIView::animateWithDurationDelayUsingSpringWithDampingInitialSpringVelocityOptionsAnimationsCompletion(
        0.5, 0, 0.8, 20, UIViewAnimationOptionAllowUserInteraction, [&] { view->setAlpha(0); },
        [&](bool done) { finished = done; });
    UIView::animateWithDurationAnimations(0.3, [&] { view->setCenter(CGPointMake(50, 50)); });
    EXPECT_EQ(view->alpha(), 0);
    EXPECT_EQ(view->center(), CGPointMake(50, 50));
    UITestDriver::pump();
    EXPECT_FALSE(finished) << "the main queue turning is not the animation ending";
    // The spring's duration is 0.5 s: 0.499 is not enough, and the last 0.001 reaches it.
    UITestDriver::wait(0.499);
    EXPECT_FALSE(finished);
    UITestDriver::wait(0.001);
    EXPECT_TRUE(finished);

    // Each animate call adds one record, in call order, keeping its spring values and options.
    const auto& records = UIView::recordedAnimations();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_TRUE(records[0].spring);
    EXPECT_EQ(records[0].duration, 0.5);
    EXPECT_EQ(records[0].springDamping, 0.8);
    EXPECT_EQ(records[0].initialSpringVelocity, 20);
    EXPECT_EQ(records[0].options, UIViewAnimationOptionAllowUserInteraction);
    EXPECT_FALSE(records[1].spring);
    EXPECT_EQ(records[1].duration, 0.3);
}

TEST_F(ViewTest, ADelayedAnimationChangesTheViewsWhenItsDelayHasPassed) {
    auto view = std::make_shared<UIView>(CGRectMake(0, 0, 10, 10));
    std::vector<double> finishedAt;
    // Mirrors the virtual clock, so each completion can note the time it ran.
    double now = 0;
    auto advance = [&](double seconds) {
        now += seconds;
        UITestDriver::wait(seconds);
    };
    UIView::animateWithDurationDelayOptionsAnimationsCompletion(
        0.2, 1.0, UIViewAnimationOptionCurveEaseOut, [&] { view->setAlpha(0.5); },
        [&](bool done) { if (done) finishedAt.push_back(now); });
    // Zero length: done once the main queue turns, as before any time passes.
    UIView::animateWithDurationAnimationsCompletion(0, [&] { view->setHidden(true); },
                                                    [&](bool done) { if (done) finishedAt.push_back(now); });
    EXPECT_TRUE(view->isHidden());
    EXPECT_EQ(view->alpha(), 1) << "a delayed animation leaves the view alone until its delay has passed";
    UITestDriver::pump();
    // The zero-length completion runs on the first queue turn, at time 0. The delayed one has not
    // run yet.
    EXPECT_EQ(finishedAt, std::vector<double>{0});

    advance(0.999);
    EXPECT_EQ(view->alpha(), 1);
    advance(0.001);
    // Reaching 1.0 s of delay applies the change.
    EXPECT_EQ(view->alpha(), 0.5);
    advance(0.199);
    EXPECT_EQ(finishedAt.size(), 1u);
    advance(0.001);
    ASSERT_EQ(finishedAt.size(), 2u) << "delay and duration have passed";
    // The completion comes at 1.0 s of delay plus 0.2 s of duration, that is 1.2.
    EXPECT_NEAR(finishedAt[1], 1.2, 1e-9);
    ASSERT_EQ(UIView::recordedAnimations().size(), 2u);
    EXPECT_EQ(UIView::recordedAnimations()[0].delay, 1.0);
}

// Names the view to scale while zooming and counts the zoom notices.
class Zoomer : public UIScrollViewDelegate {
public:
    UIViewPtr content;
    int zooms = 0;
    UIViewPtr viewForZoomingInScrollView(UIScrollView&) override { return content; }
    void scrollViewDidZoom(UIScrollView&) override { ++zooms; }
};

TEST_F(ViewTest, ZoomingScalesTheContentWithinTheLimits) {
    auto scroll = std::make_shared<UIScrollView>(CGRectMake(0, 0, 100, 100));
    auto zoomer = std::make_shared<Zoomer>();
    zoomer->content = std::make_shared<UIView>(CGRectMake(0, 0, 200, 100));
    scroll->addSubview(zoomer->content);
    scroll->setDelegate(zoomer);
    scroll->setMinimumZoomScale(0.5);
    scroll->setMaximumZoomScale(4);

    // 10 is held to the maximum of 4, so the 200 × 100 content becomes 800 × 400 and its frame
    // follows.
    scroll->setZoomScale(10);
    EXPECT_EQ(scroll->zoomScale(), 4);
    EXPECT_EQ(scroll->contentSize(), CGSizeMake(800, 400));
    EXPECT_EQ(zoomer->content->frame(), CGRectMake(0, 0, 800, 400));
    scroll->zoomToRectAnimated(CGRectMake(0, 0, 200, 100), false);  // the whole content: the width decides
    // Fitting 200 points of content into 100 needs 0.5, which is also the minimum. The content
    // size becomes 100 × 50.
    EXPECT_EQ(scroll->zoomScale(), 0.5);
    EXPECT_EQ(scroll->contentSize(), CGSizeMake(100, 50));
    // One notice for each of the two zoom changes.
    EXPECT_EQ(zoomer->zooms, 2);
}

class CountingView : public UIView {
public:
    using UIView::UIView;
    int layouts = 0;
    // Runs the base layout first, then counts, so the tests see how often layout ran.
    void layoutSubviews() override {
        UIView::layoutSubviews();
        ++layouts;
    }
};

TEST_F(ViewTest, ViewsInAWindowAreLaidOutWhenTheMainQueueRuns) {
    show(std::make_shared<UIViewController>());
    auto view = std::make_shared<CountingView>(CGRectMake(0, 0, 10, 10));
    window->addSubview(view);
    UITestDriver::pump();
    const int before = view->layouts;
    // Two requests before a queue turn fold into a single layout.
    view->setNeedsLayout();
    view->setNeedsLayout();
    EXPECT_EQ(view->layouts, before);
    UITestDriver::pump();
    EXPECT_EQ(view->layouts, before + 1);
    // A new size marks the view, so layoutIfNeeded lays it out at once, without a pump.
    view->setFrame(CGRectMake(0, 0, 20, 20));
    view->layoutIfNeeded();
    EXPECT_EQ(view->layouts, before + 2);
}

}  // namespace
