// The document page viewer and its transitions, against a document screen that shows rows for
// the pages it is told to: the title while paging, the pictures, the zoom from and back onto a
// row, and the plain close when there is no row to land on.
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>

#include "PagesTestSupport.h"
#include "pages/DocumentPageViewController.h"
#include "pages/DocumentPagesScreen.h"
#include "pages/PageViewControllerDismissIntent.h"
#include "UIKit/UIAlertView.h"
#include "store/DocumentPage.h"
#include "store/DocumentPageImage.h"
#include "support/FileCalls.h"
#include "support/Images.h"
#include "ui/TQImageContentScrollView.h"
#include "ui/TQZoomingAnimator.h"

namespace {

using folivo::test::PagesTest;

class ViewerTestRowCell : public UITableViewCell, public DocumentPageThumbnailCell {
public:
    ViewerTestRowCell() : UITableViewCell(UITableViewCellStyle::Default, "Row") {}
    CGRect thumbnailFrame() override { return CGRectMake(10, 20, 30, 40); }
};

// The pages it shows have a row each; the others are scrolled away.
class ViewerTestScreen : public UIViewController, public DocumentPagesScreen {
public:
    std::shared_ptr<Document> document() const override { return document_; }
    std::shared_ptr<UITableViewCell> cellForPage(const std::shared_ptr<DocumentPage>& page) override {
        if (!shown.count(page->objectID())) return nullptr;
        auto& cell = cells[page->objectID()];
        if (!cell) cell = std::make_shared<ViewerTestRowCell>();
        view()->addSubview(cell);
        return cell;
    }
    void scrollToCellForPage(const std::shared_ptr<DocumentPage>&) override { ++scrolls; }
    void setIndexPathOfCellToScrollTo(std::optional<NSIndexPath> indexPath) override { rowToScrollTo = indexPath; }
    void restoreScrollPositionBeforeOpeningPageView() override { ++restores; }

    std::shared_ptr<Document> document_;
    std::set<NSManagedObjectID> shown;
    std::map<NSManagedObjectID, std::shared_ptr<UITableViewCell>> cells;
    std::optional<NSIndexPath> rowToScrollTo;
    int scrolls = 0;
    int restores = 0;
};

class DocumentPageViewerTest : public PagesTest {
protected:
    std::shared_ptr<DocumentPageViewController> open(long index) {
        PageViewControllerDismissIntent::initWithPageViewControllerInFavorOfPageWithID(nullptr, std::nullopt)
            ->showPageWithIndexFromDocumentViewController(index, screen);
        settle();
        return std::dynamic_pointer_cast<DocumentPageViewController>(root->presentedViewController());
    }
    void showScreen(const std::vector<int>& widths) {
        screen = std::make_shared<ViewerTestScreen>();
        screen->document_ = makeDocument("Five", widths);
        for (const auto& page : screen->document_->sortedPages()) screen->shown.insert(page->objectID());
        root->view()->addSubview(screen->view());
    }

    std::shared_ptr<ViewerTestScreen> screen;
};

TEST_F(DocumentPageViewerTest, TheTitleFollowsThePageOnShowAndEachPageShowsItsOwnPicture) {
    showScreen({10, 20, 30, 40, 50});
    auto viewer = open(2);
    ASSERT_TRUE(viewer);
    EXPECT_EQ(viewer->title(), "3/5");
    EXPECT_EQ(viewer->toolbarController()->title(), "3/5");
    ASSERT_TRUE(viewer->displayImage());
    EXPECT_EQ(viewer->displayImage()->size().width, 30);

    const CGFloat pageWidth = viewer->pagingView()->bounds().size.width;
    ASSERT_TRUE(UITestDriver::scrollTo(viewer->pagingView(), CGPointMake(3 * pageWidth, 0)));
    settle();
    EXPECT_EQ(viewer->title(), "4/5");
    ASSERT_TRUE(viewer->displayImage());
    EXPECT_EQ(viewer->displayImage()->size().width, 40);
    EXPECT_EQ(viewer->currentPage(), screen->document_->sortedPages()[3]);
    EXPECT_TRUE(viewer->toolbarController()->enhanceButton()->isHidden());
}

// A turn asked for while the page still shows a stand-in for its picture (the thumbnail it zoomed
// from) waits for the picture and turns it; the turned stand-in never takes the picture's place.
TEST_F(DocumentPageViewerTest, ATurnBeforeThePictureHasLoadedTurnsThePicture) {
    showScreen({60, 20});
    auto viewer = open(0);
    ASSERT_TRUE(viewer);
    auto page = std::dynamic_pointer_cast<TQImageContentScrollView>(viewer->currentContentView());
    ASSERT_TRUE(page);
    // The picture's load is held back until the turn has been asked for.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    const auto picture = folivo::test::patternImage(60, 10);
    page->imageView()->setImageLoadBlock([released, picture] {
        released.wait();
        return picture;
    });
    page->imageView()->load();
    page->imageView()->setImage(folivo::test::patternImage(6, 1));
    ASSERT_TRUE(page->imageView()->isLoading());

    ASSERT_TRUE(UITestDriver::tap("Rotate right"));
    UITestDriver::wait(1);
    release->set_value();
    settle();
    ASSERT_TRUE(viewer->displayImage());
    EXPECT_EQ(viewer->displayImage()->size().width, 10);
    EXPECT_EQ(viewer->displayImage()->size().height, 60);
    ASSERT_EQ(storedDocuments().size(), 1u);
    EXPECT_EQ(storedDocuments()[0].pageWidths, (std::vector<int>{10, 20})) << "the stored page is turned once";
}

// The turned picture is in its file even when its folder cannot be flushed afterwards: the turn is
// no failure, and the page's stored shape is left to be read from whichever picture the disk keeps.
TEST_F(DocumentPageViewerTest, ATurnWhoseFolderCannotBeFlushedIsNoFailedTurn) {
    showScreen({60});
    auto viewer = open(0);
    ASSERT_TRUE(viewer);
    folivo::test::filecalls::failFolderFlushes(true);
    const bool tapped = UITestDriver::tap("Rotate right");
    settle();
    folivo::test::filecalls::failFolderFlushes(false);
    ASSERT_TRUE(tapped);
    EXPECT_TRUE(UIAlertView::visibleAlertViews().empty()) << UIAlertView::visibleAlertViews().front()->title();
    ASSERT_EQ(storedDocuments().size(), 1u);
    EXPECT_EQ(storedDocuments()[0].pageWidths, (std::vector<int>{10}));
    auto context = DocumentManager::sharedManager().privateManagedObjectContext();
    context->performBlockAndWait([&] {
        auto pages = context->executeFetchRequestError(DocumentPage::fetchRequest());
        ASSERT_TRUE(pages && pages->size() == 1);
        auto image = std::dynamic_pointer_cast<DocumentPage>(pages->front())->image();
        EXPECT_EQ(image->storedAspectRatio(), 0.0) << "the shape is read from the file";
        EXPECT_DOUBLE_EQ(image->aspectRatio(), 10.0 / 60.0);
    });
}

TEST_F(DocumentPageViewerTest, BackZoomsOntoTheRowOfThePageOnShow) {
    showScreen({10, 20, 30});
    auto viewer = open(0);
    ASSERT_TRUE(viewer);
    auto opening = std::dynamic_pointer_cast<TQZoomingAnimator>(viewer->animatedTransitioning());
    ASSERT_TRUE(opening);
    const auto first = screen->document_->sortedPages()[0];
    EXPECT_EQ(opening->presentingView(), screen->cells[first->objectID()]);
    EXPECT_TRUE(CGRectEqualToRect(opening->presentingFrame(), CGRectMake(10, 20, 30, 40)));

    ASSERT_TRUE(UITestDriver::scrollTo(viewer->pagingView(), CGPointMake(viewer->pagingView()->bounds().size.width, 0)));
    settle();
    viewer->back();
    auto closing = std::dynamic_pointer_cast<TQZoomingAnimator>(viewer->animatedTransitioning());
    ASSERT_TRUE(closing);
    EXPECT_EQ(closing->presentingView(), screen->cells[screen->document_->sortedPages()[1]->objectID()]);
    EXPECT_EQ(screen->restores, 1) << "the list returns to where it was when the viewer opened";
    settle();
    EXPECT_FALSE(root->presentedViewController());
    EXPECT_FALSE(screen->rowToScrollTo) << "nothing left to jump to at the screen's next appearance";
}

TEST_F(DocumentPageViewerTest, WithoutARowToLandOnTheViewerSimplyCloses) {
    const struct {
        const char* what;
        bool deletePage;
    } cases[] = {{"page scrolled away", false}, {"page deleted", true}};
    for (const auto& c : cases) {
        showScreen({10, 20});
        auto viewer = open(1);
        ASSERT_TRUE(viewer) << c.what;
        auto page = screen->document_->sortedPages()[1];
        screen->shown.erase(page->objectID());
        if (c.deletePage) {
            DocumentManager::sharedManager().removePage(page);
            ASSERT_TRUE(DocumentManager::sharedManager().save());
        }
        viewer->back();
        EXPECT_FALSE(viewer->animatedTransitioning()) << c.what << ": not the opening's zoom onto a row that is gone";
        settle();
        EXPECT_FALSE(root->presentedViewController()) << c.what;
        screen->view()->removeFromSuperview();
    }
}

}  // namespace
