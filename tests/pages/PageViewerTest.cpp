#include <gtest/gtest.h>

#include <cmath>

#include "PagesTestSupport.h"
#include "HUD/ProgressHUD.h"
#include "UIKit/UIScreen.h"
#include "imaging/UIImage+WBImage.h"
#include "pages/NewPageViewController.h"
#include "support/Images.h"

namespace {

using folivo::test::PagesTest;

class PageViewerTest : public PagesTest {
protected:
    // A new-page screen on show with a picture of that size, type none so nothing is enhanced.
    std::shared_ptr<NewPageViewController> showPage(int width, int height) {
        auto screen = NewPageViewController::loadImagePostProcessingType(folivo::test::patternImage(width, height), 0);
        settle();
        return screen;
    }
};

bool viewerFramesInside(CGRect inner, CGRect outer) {
    return inner.origin.x >= outer.origin.x - 0.5 && inner.origin.y >= outer.origin.y - 0.5 &&
           CGRectGetMaxX(inner) <= CGRectGetMaxX(outer) + 0.5 && CGRectGetMaxY(inner) <= CGRectGetMaxY(outer) + 0.5;
}

// The bars frame the page area; the top buttons sit under the status bar, the title between them
// without overlapping either, the rotate buttons in the middle of the bottom bar.
TEST_F(PageViewerTest, BarsAndButtonsAreLaidOutBetweenTheEdges) {
    auto screen = showPage(600, 800);
    auto bars = screen->toolbarController();
    const CGSize size = screen->view()->bounds().size;
    EXPECT_TRUE(CGRectEqualToRect(bars->topToolbarView()->frame(), CGRectMake(0, 0, size.width, 64)));
    EXPECT_TRUE(CGRectEqualToRect(bars->bottomToolbarView()->frame(), CGRectMake(0, size.height - 44, size.width, 44)));

    auto inTop = [&](const UIViewPtr& v) { return v->convertRectToView(v->bounds(), bars->topToolbarView()); };
    const CGRect back = inTop(bars->backButton()), save = inTop(bars->saveButton()), title = inTop(bars->titleLabel());
    for (const CGRect& r : {back, save, title}) {
        EXPECT_NEAR(CGRectGetMidY(r), 42, 0.5);
        EXPECT_TRUE(viewerFramesInside(r, bars->topToolbarView()->bounds()));
    }
    EXPECT_NEAR(back.origin.x, 7, 0.5);
    EXPECT_NEAR(CGRectGetMaxX(save), size.width - 7, 0.5);
    EXPECT_NEAR(title.origin.x, CGRectGetMaxX(back) + 10, 0.5);
    EXPECT_NEAR(CGRectGetMaxX(title), save.origin.x - 10, 0.5);

    auto inBottom = [&](const UIViewPtr& v) { return v->convertRectToView(v->bounds(), bars->bottomToolbarView()); };
    const CGRect left = inBottom(bars->rotateLeftButton()), right = inBottom(bars->rotateRightButton());
    EXPECT_NEAR(left.origin.x, size.width / 2 - 44, 0.5);
    EXPECT_NEAR(CGRectGetMaxX(right), size.width / 2 + 44, 0.5);
    EXPECT_EQ(screen->galleryViewControllerInsets(*screen).top, 64);
    EXPECT_EQ(screen->galleryViewControllerInsets(*screen).bottom, 44);
}

// The page on show fills the area between the bars at its fit zoom, neither under a bar nor beyond.
TEST_F(PageViewerTest, ThePageRestsBetweenTheBars) {
    for (auto [width, height] : {std::pair{604, 879}, std::pair{900, 300}, std::pair{60, 80}}) {
        auto screen = showPage(width, height);
        screen->setDisplayImage(PageViewController::displayImageForImage(screen->image()));
        settle();
        auto page = std::dynamic_pointer_cast<TQImageContentScrollView>(screen->currentContentView());
        ASSERT_TRUE(page);
        const CGRect shown = page->imageView()->convertRectToView(page->imageView()->bounds(), nullptr);
        const CGSize size = screen->view()->bounds().size;
        EXPECT_TRUE(viewerFramesInside(shown, CGRectMake(0, 64, size.width, size.height - 108))) << width << "x" << height;
        EXPECT_TRUE(std::fabs(shown.size.width - size.width) < 1 || std::fabs(shown.size.height - (size.height - 108)) < 1)
            << width << "x" << height << " fills the area in one direction";
        screen->dismissViewControllerAnimatedCompletion(false);
        settle();
    }
}

// Display copies are never scaled up, and are fitted to the screen's longer side otherwise.
TEST_F(PageViewerTest, DisplayImagesFitTheScreenWithoutGrowing) {
    const CGSize screen = UIScreen::mainScreen().bounds().size;
    const CGFloat longest = std::max(screen.width, screen.height);
    auto small = folivo::test::patternImage(100, 150);
    EXPECT_EQ(PageViewController::displayImageForImage(small), small);
    auto large = PageViewController::displayImageForImage(folivo::test::patternImage(2000, 3000));
    EXPECT_NEAR(large->size().height, longest, 0.5);
    EXPECT_NEAR(large->size().width, longest * 2 / 3, 1);
}

// A turn while zoomed in first zooms out, then turns; the display copy, the picture and the
// original all end turned, and the overlay is gone.
TEST_F(PageViewerTest, TurningZoomsOutFirstAndTurnsEveryPicture) {
    auto screen = showPage(300, 400);
    auto page = std::dynamic_pointer_cast<TQImageContentScrollView>(screen->currentContentView());
    ASSERT_TRUE(page);
    page->setZoomScale(page->minimumZoomScale() * 2);
    screen->rotateRight();
    EXPECT_EQ(page->zoomScale(), page->minimumZoomScale());
    EXPECT_TRUE(CGAffineTransformIsIdentity(page->imageView()->transform()) ||
                page->imageView()->transform().b == 0) << "no turn before the zoom-out has played";
    UITestDriver::wait(0.15);
    EXPECT_GT(page->imageView()->transform().b, 0) << "turning right once zoomed out";
    settle();
    EXPECT_EQ(screen->image()->pixels().cols, 400);
    EXPECT_EQ(screen->originalImage()->pixels().cols, 400);
    EXPECT_GT(screen->displayImage()->size().width, screen->displayImage()->size().height);
    EXPECT_TRUE(ProgressHUD::hudsInView(window).empty());
    // The turned page fits its new width between the screen's sides.
    EXPECT_LE(page->imageView()->frame().size.width, screen->view()->bounds().size.width + 0.5);
}

}  // namespace
