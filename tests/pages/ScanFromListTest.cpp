#include <gtest/gtest.h>

#include <fstream>

#include "PagesTestSupport.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UIApplication.h"
#include "capture/ReviewViewController.h"
#include "documents/MainDocumentListController.h"
#include "pages/NewPageViewController.h"
#include "store/FVEnvironment.h"
#include "support/Images.h"
#include "ui/UIViewController+FV.h"

namespace {

using folivo::test::PagesTest;

enum class ScanEnd { CancelReview, CancelNewPage, Save };

// An image file opened from the list: reviewed, then on the new-page screen; the app's inbox copy
// goes however the scan ends, the caller's file stays.
class ScanFromListTest : public PagesTest, public ::testing::WithParamInterface<ScanEnd> {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        list = std::make_shared<MainDocumentListController>();
        window->setRootViewController(list);
        UIViewControllerFV::revealControllerProvider = [this] { return list; };
        UITestDriver::pump();
    }
    std::shared_ptr<MainDocumentListController> list;
};

TEST_P(ScanFromListTest, TheInboxCopyGoesWhenTheScanEnds) {
    const auto callers = dataRoot() / "tmp" / "receipt.png";
    std::filesystem::create_directories(callers.parent_path());
    const auto bytes = UIImagePNGRepresentation(folivo::test::patternImage(300, 400));
    std::ofstream(callers, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const auto copy = UIApplication::copyFileIntoInbox(callers);
    ASSERT_TRUE(copy);

    list->openImageURL(NSURL::fileURLWithPath(*copy));
    UITestDriver::wait(1);
    auto review = std::dynamic_pointer_cast<ReviewViewController>(UITestDriver::topViewController());
    ASSERT_TRUE(review);
    ASSERT_TRUE(RunLoop::main().runUntil([&] { return review->edges().has_value(); }));
    UITestDriver::pump();
    if (GetParam() == ScanEnd::CancelReview) {
        ASSERT_TRUE(UITestDriver::tap("Cancel"));
    } else {
        ASSERT_TRUE(UITestDriver::tap("Use"));
        FVEnvironment::sharedFVEnvironment().operationQueue()->waitUntilAllOperationsAreFinished();
        settle();
        auto screen = std::dynamic_pointer_cast<NewPageViewController>(UITestDriver::topViewController());
        ASSERT_TRUE(screen);
        EXPECT_EQ(screen->dismissToViewController(), list);
        EXPECT_TRUE(std::filesystem::exists(*copy)) << "kept while the scan goes on";
        if (GetParam() == ScanEnd::CancelNewPage) {
            ASSERT_TRUE(UITestDriver::tap("Cancel"));
        } else {
            ASSERT_TRUE(UITestDriver::tap("Save"));
            UITestDriver::pump();
            ASSERT_TRUE(UITestDriver::tapActionSheetButton("New Document"));
        }
    }
    settle();
    EXPECT_EQ(UITestDriver::topViewController(), list);
    EXPECT_FALSE(std::filesystem::exists(*copy));
    EXPECT_TRUE(std::filesystem::exists(callers));
    EXPECT_EQ(storedDocuments().size(), GetParam() == ScanEnd::Save ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Ends, ScanFromListTest, ::testing::Values(ScanEnd::CancelReview, ScanEnd::CancelNewPage, ScanEnd::Save));

}  // namespace
