/*
 * Tests the paging gallery controller, the zoom rules of TQContentScrollView, and the asynchronous
 * image view of an image page. The gallery asks a PagesDelegate for page views and keeps only the
 * views for index − 1, index and index + 1, each framed at index × page width in its paging scroll
 * view. The delegate records every page it was asked for and every page change it was told about,
 * and keeps weak pointers to the views it made. The zoom tests build scroll views whose content
 * size is set directly and check the limits that setZoomLimits derives.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UITapGestureRecognizer.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "support/Images.h"
#include "ui/TQContentScrollView.h"
#include "ui/TQGalleryViewController.h"
#include "ui/TQImageContentScrollView.h"

namespace {

// Pages are plain views; the delegate writes down what it was asked and told.
class PagesDelegate : public TQGalleryViewControllerDelegate {
public:
    // Reports a fixed page count and gives each page a new plain view. It asks for a 64-point
    // inset at the top and 44 at the bottom, which the scroll-view pages later pick up.
    explicit PagesDelegate(long pages) : pages(pages) {}
    long galleryViewControllerNumberOfContentViews(TQGalleryViewController&) override { return pages; }
    UIViewPtr galleryViewControllerContentViewForIndex(TQGalleryViewController&, long index) override {
        asked.push_back(index);
        auto view = std::make_shared<UIView>();
        made[index] = view;
        return view;
    }
    UIEdgeInsets galleryViewControllerInsets(TQGalleryViewController&) override { return UIEdgeInsetsMake(64, 0, 44, 0); }
    void galleryViewControllerDidScrollToPageAtIndex(TQGalleryViewController&, long index) override { told.push_back(index); }

    long pages;
    std::vector<long> asked;
    std::vector<long> told;
    // Weak pointers, so a page the gallery has dropped shows up as expired instead of being kept
    // alive by the test.
    std::map<long, std::weak_ptr<UIView>> made;
};

class GalleryTest : public ::testing::Test {
protected:
    void SetUp() override {
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
    }
    void TearDown() override {
        UITestDriver::reset();
        RunLoop::main().reset();
        window.reset();
    }
    // The delegate and the starting page are set before the window shows the gallery, and the pump
    // lays it out, so the first window of pages is built at the requested index.
    std::shared_ptr<TQGalleryViewController> showGallery(const std::shared_ptr<PagesDelegate>& delegate, long index = 0) {
        auto gallery = TQGalleryViewController::create();
        gallery->setGalleryDelegate(delegate);
        gallery->setCurrentPageIndex(index);
        window = std::make_shared<UIWindow>();
        window->setRootViewController(gallery);
        window->makeKeyAndVisible();
        UITestDriver::pump();
        return gallery;
    }
    // Counts the paging view's subviews tagged as content views, which are the page views the
    // gallery currently holds.
    static long livePages(const std::shared_ptr<TQGalleryViewController>& gallery) {
        long n = 0;
        for (const auto& v : gallery->pagingView()->subviews()) n += v->tag() == TQGalleryViewController::kContentViewTag;
        return n;
    }
    // The live views are those made for index − 1, index and index + 1, framed at their pages.
    static void expectWindowAt(const std::shared_ptr<TQGalleryViewController>& gallery, const PagesDelegate& d, long index) {
        // An out-of-range slot, such as index − 1 at page 0, must be null. An in-range slot must
        // hold the very view the delegate made for that index, framed at i × w; for example, page
        // 3 sits at x 960 when w is 320.
        const CGFloat w = gallery->pagingView()->bounds().size.width;
        const std::vector<std::pair<UIViewPtr, long>> slots{
            {gallery->previousContentView(), index - 1}, {gallery->currentContentView(), index}, {gallery->nextContentView(), index + 1}};
        for (const auto& [view, i] : slots) {
            if (i < 0 || i >= d.pages) {
                EXPECT_EQ(view, nullptr) << i;
                continue;
            }
            ASSERT_NE(view, nullptr) << i;
            EXPECT_EQ(view, d.made.at(i).lock()) << i;
            EXPECT_EQ(view->frame().origin.x, static_cast<CGFloat>(i) * w) << i;
        }
    }

    std::shared_ptr<UIWindow> window;
};

TEST_F(GalleryTest, ScrollingAsksOnlyForThePageEnteringKeepsThreeViewsAndTellsEachChangeOnce) {
    auto d = std::make_shared<PagesDelegate>(6);
    auto gallery = showGallery(d);
    const CGFloat w = gallery->pagingView()->bounds().size.width;
    ASSERT_EQ(w, 320);
    EXPECT_EQ(gallery->pagingView()->contentSize().width, 6 * w);
    // The first layout asked for pages 0 and 1; clearing the list leaves only the asks caused by
    // scrolling.
    d->asked.clear();
    for (long page = 1; page < 6; ++page) {
        ASSERT_TRUE(UITestDriver::scrollTo(gallery->pagingView(), {page * w, 0}));
        EXPECT_EQ(gallery->currentPageIndex(), page);
        EXPECT_LE(livePages(gallery), 3);
        expectWindowAt(gallery, *d, page);
    }
    // Each step asks only for the page that enters at index + 1. Page 1 asks for 2, and so on up
    // to page 4, which asks for 5. Page 5 asks for nothing because page 6 does not exist. Every
    // change is reported exactly once.
    EXPECT_EQ(d->asked, (std::vector<long>{2, 3, 4, 5}));
    EXPECT_EQ(d->told, (std::vector<long>{1, 2, 3, 4, 5}));
    // Pages that left the window are gone, not kept.
    EXPECT_TRUE(d->made.at(0).expired());
    d->asked.clear();
    // Jumping from page 5 to page 3 rebuilds the window as pages 2, 3 and 4, and reports only the
    // page it lands on.
    ASSERT_TRUE(UITestDriver::scrollTo(gallery->pagingView(), {3 * w, 0}));  // two pages back in one drag
    expectWindowAt(gallery, *d, 3);
    EXPECT_EQ(d->told.back(), 3);
    EXPECT_EQ(livePages(gallery), 3);
}

TEST_F(GalleryTest, AnOffsetPastTheLastPageLeavesTheWindowAndComingBackKeepsItConsistent) {
    auto d = std::make_shared<PagesDelegate>(3);
    auto gallery = showGallery(d, 2);
    auto paging = gallery->pagingView();
    expectWindowAt(gallery, *d, 2);
    d->asked.clear();
    d->told.clear();
    // An offset of 970 is past the last page, and currentPageIndex reads 3. The live views stay
    // those of page 2, and the delegate is neither asked nor told anything, either now or when the
    // offset returns to 640.
    paging->setContentOffset({3 * 320 + 10, 0});  // bouncing past the end
    EXPECT_EQ(gallery->currentPageIndex(), 3);
    expectWindowAt(gallery, *d, 2);
    paging->setContentOffset({2 * 320, 0});
    EXPECT_EQ(gallery->currentPageIndex(), 2);
    expectWindowAt(gallery, *d, 2);
    EXPECT_TRUE(d->asked.empty());
    EXPECT_TRUE(d->told.empty());
    ASSERT_TRUE(UITestDriver::scrollTo(paging, {320, 0}));
    expectWindowAt(gallery, *d, 1);
    // A real scroll to page 1 afterwards moves the window normally and tells exactly one change.
    EXPECT_EQ(d->told, std::vector<long>{1});
}

TEST_F(GalleryTest, BeforeItsFirstLayoutTheGalleryTakesNoPageFromTheOffset) {
    auto d = std::make_shared<PagesDelegate>(4);
    auto gallery = TQGalleryViewController::create();
    gallery->setGalleryDelegate(d);
    // Before layout the paging view is 0 wide. A content offset then leaves the page at 0 and
    // reports nothing, while the current page view already exists.
    ASSERT_EQ(gallery->pagingView()->bounds().size.width, 0);
    gallery->pagingView()->setContentOffset({100, 0});
    EXPECT_EQ(gallery->currentPageIndex(), 0);
    EXPECT_TRUE(d->told.empty());
    EXPECT_NE(gallery->currentContentView(), nullptr);
}

TEST_F(GalleryTest, NoPagesMakeNoViewsAndAnEmptyContent) {
    auto d = std::make_shared<PagesDelegate>(0);
    auto gallery = showGallery(d);
    EXPECT_TRUE(d->asked.empty());
    EXPECT_EQ(livePages(gallery), 0);
    // With no pages, the content is 0 points wide and as tall as the 568-point screen.
    EXPECT_EQ(gallery->pagingView()->contentSize(), (CGSize{0, 568}));
}

TEST_F(GalleryTest, PagesThatAreScrollViewsGetTheInsetsAndARotationKeepsThePageOnShow) {
    class ScrollPages : public PagesDelegate {
    public:
        using PagesDelegate::PagesDelegate;
        // Calls the base method so the ask is still recorded, then replaces the recorded view with
        // an image scroll view, which is what the gallery receives.
        UIViewPtr galleryViewControllerContentViewForIndex(TQGalleryViewController& g, long index) override {
            PagesDelegate::galleryViewControllerContentViewForIndex(g, index);
            auto view = TQImageContentScrollView::init();
            made[index] = view;
            return view;
        }
    };
    auto d = std::make_shared<ScrollPages>(5);
    auto gallery = showGallery(d, 2);
    auto page = std::dynamic_pointer_cast<UIScrollView>(gallery->currentContentView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->contentInset(), UIEdgeInsetsMake(64, 0, 44, 0));
    EXPECT_EQ(page->scrollIndicatorInsets(), UIEdgeInsetsMake(64, 0, 44, 0));
    // Turning the window to 568 × 320 re-lays the pages. The offset 2 × 568 = 1136 keeps page 2 on
    // show, and the content grows to 5 × 568 points.
    window->setFrame(CGRectMake(0, 0, 568, 320));
    UITestDriver::pump();
    EXPECT_EQ(gallery->pagingView()->contentOffset().x, 2 * 568);
    EXPECT_EQ(gallery->pagingView()->contentSize(), (CGSize{5 * 568, 320}));
    expectWindowAt(gallery, *d, 2);
}

// Content of a given size in a scroll view of a given size.
class SizedContentScrollView : public TQContentScrollView {
public:
    using TQContentScrollView::TQContentScrollView;
    // The content size that contentViewContentSize reports, which setZoomLimits works from; the
    // test can change it between calls.
    CGSize size = CGSizeZero;
    CGSize contentViewContentSize() const override { return size; }
};

// The size must be set before setZoomLimits is called, because setZoomLimits reads it.
std::shared_ptr<SizedContentScrollView> sizedScrollView(CGSize bounds, UIEdgeInsets insets, CGSize content) {
    auto view = TQContentScrollView::createWithFrame<SizedContentScrollView>(CGRectMake(0, 0, bounds.width, bounds.height));
    view->setContentInset(insets);
    view->size = content;
    view->setContentView(std::make_shared<UIView>(CGRectMake(0, 0, content.width, content.height)));
    view->setZoomLimits();
    return view;
}

TEST(ContentScrollViewTest, ZoomLimitsFitTheContentBetweenTheTopAndBottomInsets) {
    struct Case { CGSize bounds; UIEdgeInsets insets; CGSize content; CGFloat minimum; CGFloat maximum; };
    // The minimum zoom fits the content within the width and the height left after the top and
    // bottom insets. For 640 × 480 that is min(320/640, 568/480) = 0.5. For 100 × 1000 between
    // bars taking 108 points it is min(3.2, 460/1000) = 0.46. Side insets are not subtracted. The
    // maximum is 4 unless the minimum is larger: a 20 × 10 picture gets min(16, 56.8) = 16 for
    // both. The zoom starts at the minimum.
    const std::vector<Case> cases{
        {{320, 568}, {}, {640, 480}, 0.5, 4},                     // wide: the width rules
        {{320, 568}, {}, {320, 1136}, 0.5, 4},                    // tall: the height rules
        {{320, 568}, {64, 0, 44, 0}, {100, 1000}, 0.46, 4},       // 460 points between the bars
        {{320, 568}, {0, 50, 0, 50}, {640, 480}, 0.5, 4},         // side insets take no room
        {{320, 568}, {}, {20, 10}, 16, 16},                       // a tiny picture may zoom to fit
        {{320, 568}, {}, {4000, 3000}, 0.08, 4},
    };
    for (const auto& c : cases) {
        auto view = sizedScrollView(c.bounds, c.insets, c.content);
        EXPECT_NEAR(view->minimumZoomScale(), c.minimum, 1e-9) << c.content.width << "x" << c.content.height;
        EXPECT_NEAR(view->maximumZoomScale(), c.maximum, 1e-9);
        EXPECT_NEAR(view->zoomScale(), c.minimum, 1e-9);
    }
}

TEST(ContentScrollViewTest, ANewContentSizeKeepsTheZoomUnlessBelowTheNewMinimum) {
    struct Case { CGFloat zoomBefore; CGSize newContent; CGFloat zoomAfter; };
    // The starting limits are 0.5 to 4. A 1280 × 960 content gives a new minimum of 320/1280 =
    // 0.25. An 80 × 60 content gives min(4, 9.47) = 4, which lifts a zoom of 2 up to 4.
    const std::vector<Case> cases{
        {0.5, {1280, 960}, 0.25},  // at its minimum: follows the new minimum
        {2.0, {1280, 960}, 2.0},   // zoomed in: stays
        {2.0, {80, 60}, 4.0},      // the new minimum (4) is above the zoom
    };
    for (const auto& c : cases) {
        auto view = sizedScrollView({320, 568}, {}, {640, 480});
        view->setZoomScale(c.zoomBefore);
        view->size = c.newContent;
        view->setZoomLimits();
        EXPECT_NEAR(view->zoomScale(), c.zoomAfter, 1e-9) << c.zoomBefore << " " << c.newContent.width;
    }
}

TEST(ContentScrollViewTest, TapsZoomByOneAndAHalfWithinTheLimitsAndSmallContentStaysCentred) {
    DispatchClock::useVirtualTime();
    UITestDriver::reset();
    auto window = std::make_shared<UIWindow>();
    auto view = sizedScrollView({320, 568}, {64, 0, 44, 0}, {640, 480});
    window->addSubview(view);
    window->makeKeyAndVisible();
    UITestDriver::pump();
    // 640 × 480 at 0.5 is 320 × 240, centred in the 460 points between the bars.
    EXPECT_EQ(view->contentView()->frame(), CGRectMake(0, 110, 320, 240));
    // Where a finger lands: the middle of what is on show, in the content's coordinates.
    auto visibleMiddle = [&] {
        const CGRect b = view->bounds();
        return view->contentView()->convertPointFromView({CGRectGetMidX(b), CGRectGetMidY(b)}, view);
    };
    // Each double tap multiplies the zoom by 1.5, from 0.5 through 0.75 to 3.796875. The next tap
    // would give 5.695, which is capped at 4, and a tap at 4 stays at 4.
    for (CGFloat expected : {0.75, 1.125, 1.6875, 2.53125, 3.796875, 4.0, 4.0}) {
        ASSERT_TRUE(UITestDriver::fireTap(view->doubleTapRecognizer(), visibleMiddle()));
        EXPECT_NEAR(view->zoomScale(), expected, 1e-9);
    }
    // A two-finger tap divides by 1.5. Starting from 4/1.5 = 2.667, five more taps give 1.778,
    // 1.185, 0.790, 0.527 and then 0.351, which is raised to the 0.5 minimum.
    ASSERT_TRUE(UITestDriver::fireTap(view->twoFingerTapRecognizer(), visibleMiddle()));
    EXPECT_NEAR(view->zoomScale(), 4.0 / 1.5, 1e-9);
    for (int i = 0; i < 5; ++i) {
        // This scroll view does not pull the offset back after zooming out; a user would drag there.
        view->setContentOffset(view->minimumContentOffset());
        ASSERT_TRUE(UITestDriver::fireTap(view->twoFingerTapRecognizer(), visibleMiddle()));
    }
    EXPECT_NEAR(view->zoomScale(), 0.5, 1e-9);
    // This test has no fixture, so it hides its window and resets the driver itself.
    window->setHidden(true);
    UITestDriver::reset();
}

TEST(AsyncImageViewTest, LoadsOffTheMainThreadAndShowsTheImageOnTheMainQueue) {
    DispatchClock::useVirtualTime();
    auto page = TQImageContentScrollView::init();
    page->setFrame(CGRectMake(0, 0, 320, 568));
    auto imageView = page->imageView();
    // The flag starts true, so only the load block running off the main thread can make it false.
    bool ranOnMain = true;
    imageView->setImageLoadBlock([&ranOnMain] {
        ranOnMain = isMainThread();
        return folivo::test::solidImage(640, 480, {200, 10, 10, 255});
    });
    imageView->load();
    EXPECT_TRUE(imageView->activityView()->isAnimating());
    EXPECT_EQ(imageView->image(), nullptr);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return imageView->image() != nullptr; }, 10));
    EXPECT_FALSE(ranOnMain);
    EXPECT_FALSE(imageView->activityView()->isAnimating());
    // A 640 × 480 image in a 320 × 568 page gets a zoom of 0.5, which makes the content 320 × 240.
    EXPECT_NEAR(page->zoomScale(), 0.5, 1e-9);
    EXPECT_EQ(page->contentSize(), (CGSize{320, 240}));
    // A load that produces nothing leaves the spinner stopped and the zoom as it was.
    imageView->setImageLoadBlock([] { return UIImagePtr(); });
    imageView->load();
    // The second load replaces the shown image with nothing, and the zoom set by the first image
    // stays.
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return imageView->image() == nullptr; }, 10));
    EXPECT_NEAR(page->zoomScale(), 0.5, 1e-9);
}

}  // namespace
