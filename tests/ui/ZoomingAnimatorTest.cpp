/*
 * Plays the zoom transition between a thumbnail and a gallery under virtual time and checks what
 * is hidden, recorded and reachable at each step. The fixture shows a list screen holding a
 * thumbnail in a window, and prepares a gallery whose delegate gives three image pages, with page
 * 1 current. animator() builds a fresh zoom animator from the thumbnail, its bounds and a solid
 * 40×50 image. Each transition gets its own animator, set on the controller being presented or
 * dismissed before the call. UITestDriver::wait moves the virtual clock, so the timing checks are
 * exact and no test sleeps.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Dispatch/Dispatch.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIWindow.h"
#include "support/Images.h"
#include "ui/TQGalleryViewController.h"
#include "ui/TQImageContentScrollView.h"
#include "ui/TQZoomingAnimator.h"

namespace {

// Every page is a new image scroll view, and the gallery has no insets, so the current page is one
// the animator can fill with the image.
class ImagePages : public TQGalleryViewControllerDelegate {
public:
    long galleryViewControllerNumberOfContentViews(TQGalleryViewController&) override { return 3; }
    UIViewPtr galleryViewControllerContentViewForIndex(TQGalleryViewController&, long) override {
        return TQImageContentScrollView::init();
    }
    UIEdgeInsets galleryViewControllerInsets(TQGalleryViewController&) override { return {}; }
};

class ZoomingAnimatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Virtual time is switched on before anything is built, so that every timer and animation
        // created afterwards runs on the driver's clock.
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        list = std::make_shared<UIViewController>();
        thumbnail = std::make_shared<UIView>(CGRectMake(10, 100, 80, 100));
        list->view()->addSubview(thumbnail);
        window = std::make_shared<UIWindow>();
        window->setRootViewController(list);
        window->makeKeyAndVisible();
        UITestDriver::pump();
        pages = std::make_shared<ImagePages>();
        gallery = TQGalleryViewController::create();
        gallery->setGalleryDelegate(pages);
        gallery->setCurrentPageIndex(1);
    }
    void TearDown() override {
        UITestDriver::reset();
        // The driver and the main run loop are reset before the window is released, so that queued
        // work from one test does not run in the next.
        RunLoop::main().reset();
        window.reset();
    }
    std::shared_ptr<TQZoomingAnimator> animator() const {
        auto a = std::make_shared<TQZoomingAnimator>();
        a->setPresentingView(thumbnail);
        // The presenting frame is given in the thumbnail's own coordinates. On dismissal the
        // gallery view ends on that rectangle converted to window coordinates.
        a->setPresentingFrame(thumbnail->bounds());
        a->setImageToZoom(image);
        return a;
    }

    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UIViewController> list;
    std::shared_ptr<UIView> thumbnail;
    std::shared_ptr<ImagePages> pages;
    std::shared_ptr<TQGalleryViewController> gallery;
    UIImagePtr image = folivo::test::solidImage(40, 50, {10, 200, 10, 255});
};

TEST_F(ZoomingAnimatorTest, ZoomsIntoTheGalleryAndBackOntoTheThumbnail) {
    auto in = animator();
    // The duration is 0.3 even without a transition context.
    EXPECT_DOUBLE_EQ(in->transitionDuration(nullptr), 0.3);
    gallery->setAnimatedTransitioning(in);
    // Recorded animations are cleared first, so the count below covers only this transition.
    UIView::clearRecordedAnimations();
    list->presentViewControllerAnimatedCompletion(gallery, true);
    // Under way: only the flying picture is seen.
    EXPECT_TRUE(thumbnail->isHidden());
    auto page = std::dynamic_pointer_cast<TQImageContentScrollView>(gallery->currentContentView());
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isHidden());
    EXPECT_EQ(page->imageView()->image(), image);
    // Presenting records one spring animation: 0.3 seconds, damping 0.8, initial velocity 20.
    // Dismissing records damping 1.0, so it does not bounce.
    ASSERT_EQ(UIView::recordedAnimations().size(), 1u);
    EXPECT_DOUBLE_EQ(UIView::recordedAnimations()[0].duration, 0.3);
    EXPECT_DOUBLE_EQ(UIView::recordedAnimations()[0].springDamping, 0.8);
    EXPECT_DOUBLE_EQ(UIView::recordedAnimations()[0].initialSpringVelocity, 20);
    // The zoom plays for its whole duration on the clock before the gallery is in place.
    UITestDriver::wait(0.29);
    EXPECT_TRUE(thumbnail->isHidden());
    EXPECT_TRUE(gallery->isBeingPresented());
    UITestDriver::wait(0.01);
    EXPECT_EQ(UITestDriver::topViewController(), gallery);
    EXPECT_EQ(gallery->appearance(), UIViewControllerAppearance::Appeared);
    EXPECT_FALSE(thumbnail->isHidden());
    EXPECT_FALSE(page->isHidden());
    EXPECT_DOUBLE_EQ(gallery->view()->alpha(), 1);
    EXPECT_TRUE(UITestDriver::isReachable(page));

    // A fresh animator is set on the gallery before it is dismissed.
    gallery->setAnimatedTransitioning(animator());
    UIView::clearRecordedAnimations();
    gallery->dismissViewControllerAnimatedCompletion(true);
    EXPECT_TRUE(thumbnail->isHidden());
    ASSERT_EQ(UIView::recordedAnimations().size(), 1u);
    EXPECT_DOUBLE_EQ(UIView::recordedAnimations()[0].springDamping, 1.0);
    // Right after the dismissal starts, the gallery view's frame already holds the animation's end
    // value, the thumbnail's rectangle in window coordinates.
    EXPECT_TRUE(gallery->view()->frame() == thumbnail->convertRectToView(thumbnail->bounds(), nullptr));
    // After 0.3 seconds the list is on top again, the gallery view stays hidden and nothing is
    // presented.
    UITestDriver::wait(0.3);
    EXPECT_EQ(UITestDriver::topViewController(), list);
    EXPECT_EQ(list->view()->window(), window);
    EXPECT_FALSE(thumbnail->isHidden());
    EXPECT_TRUE(gallery->view()->isHidden());
    EXPECT_EQ(list->presentedViewController(), nullptr);
    EXPECT_TRUE(UITestDriver::isReachable(thumbnail));
}

// The second gallery is presented from the first, and it still zooms in: its page receives the
// image and its view is shown after 0.3 seconds.
TEST_F(ZoomingAnimatorTest, TheChoiceOfAnimationDependsOnlyOnWhetherTheDestinationIsAGallery) {
    // A gallery presented over another gallery zooms in, not out.
    auto first = gallery;
    first->setAnimatedTransitioning(animator());
    list->presentViewControllerAnimatedCompletion(first, true);
    UITestDriver::wait(0.3);
    auto second = TQGalleryViewController::create();
    second->setGalleryDelegate(pages);
    second->setAnimatedTransitioning(animator());
    first->presentViewControllerAnimatedCompletion(second, true);
    UITestDriver::wait(0.3);
    EXPECT_EQ(UITestDriver::topViewController(), second);
    auto page = std::dynamic_pointer_cast<TQImageContentScrollView>(second->currentContentView());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->imageView()->image(), image);
    EXPECT_FALSE(second->view()->isHidden());
}

}  // namespace
