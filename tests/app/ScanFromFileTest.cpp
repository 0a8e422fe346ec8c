#include <fstream>

#include "UIKit/UITestDriver.h"
#include "app/AppTestSupport.h"
#include "capture/ReviewViewController.h"
#include "documents/FVNavigationController.h"
#include "documents/MainDocumentListController.h"
#include "pages/NewPageViewController.h"
#include "support/Images.h"

namespace {

// An image file handed to the app is shown on the review screen, presented on its own; its "Use"
// closes the screen and leaves the page with the list.
TEST_F(AppTest, AnOpenedImageFileIsReviewedAndGoesOnToTheNewPageScreen) {
    launch();
    auto front = std::dynamic_pointer_cast<FVFrontViewController>(app->revealController()->frontViewController());
    auto list = std::dynamic_pointer_cast<MainDocumentListController>(front->documentListController());
    ASSERT_TRUE(list);
    const auto file = UIApplication::inboxDirectory() / "receipt.png";
    std::filesystem::create_directories(file.parent_path());
    const auto bytes = UIImagePNGRepresentation(folivo::test::solidImage(300, 2000, cv::Vec4b(240, 240, 240, 255)));
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    EXPECT_TRUE(app->handleOpenURL(NSURL::fileURLWithPath(file)));
    // The picture is read off the main thread, then the review is presented.
    std::shared_ptr<ReviewViewController> review;
    for (int turn = 0; turn < 10 && !review; ++turn) {
        ASSERT_TRUE(RunLoop::main().runUntilBackgroundWorkEnds());
        UITestDriver::wait(1);
        review = std::dynamic_pointer_cast<ReviewViewController>(UITestDriver::topViewController());
    }
    ASSERT_TRUE(review);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return review->edges().has_value(); }));
    UITestDriver::pump();
    EXPECT_EQ(review->retakeButton()->currentTitle(), "Cancel");

    EXPECT_TRUE(UITestDriver::tap("Use"));
    FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
    UITestDriver::wait(1);
    auto newPage = std::dynamic_pointer_cast<NewPageViewController>(UITestDriver::topViewController());
    ASSERT_TRUE(newPage) << "the page goes on to the new-page screen";
    EXPECT_EQ(newPage->originalImage(), review->image()) << "no page found: the whole photo, unchanged";
}

}  // namespace
