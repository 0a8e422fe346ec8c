#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "HUD/ProgressHUD.h"
#include "PagesTestSupport.h"
#include "RatingPrompt/AppRatingPrompt.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UINavigationController.h"
#include "pages/NewPageViewController.h"
#include "scanner/UIImage+DurideReva.h"
#include "support/Images.h"
#include "ui/TQNotification.h"
#include "tests/engine/SceneGenerator.h"

namespace {

using folivo::test::PagesTest;

// A straightened page as the review screen hands it over: text on paper, with colour.
UIImagePtr newPagePicture() {
    cv::Mat bgr = folivo::test::renderPage({300, 420}, 7, true, cv::Scalar(236, 240, 242));
    cv::Mat rgba;
    cv::cvtColor(bgr, rgba, cv::COLOR_BGR2RGBA);
    return UIImage::imageWithMat(rgba, CGImagePixelFormat::RGBX);
}

bool samePixels(const UIImagePtr& a, const UIImagePtr& b) {
    if (!a || !b || a->pixels().size() != b->pixels().size() || a->pixels().type() != b->pixels().type()) return false;
    return cv::norm(a->pixels(), b->pixels(), cv::NORM_INF) == 0;
}

class NewPageTest : public PagesTest {
protected:
    std::shared_ptr<NewPageViewController> open(int32_t type) {
        original = newPagePicture();
        auto screen = NewPageViewController::loadImagePostProcessingType(original, type);
        screen->setFinishBlock([this](bool saved) { finishes.push_back(saved); });
        UITestDriver::pump();
        return screen;
    }
    static std::vector<std::string> hudTexts(const std::shared_ptr<UIWindow>& window) {
        std::vector<std::string> texts;
        for (const auto& hud : ProgressHUD::hudsInView(window)) texts.push_back(hud->labelText());
        return texts;
    }

    UIImagePtr original;
    std::vector<bool> finishes;
};

// Opening shows the screen over the root, tells the rating prompt, and enhances once visible:
// "Enhancing" covers the screen until the enhanced page replaces the picture; with no enhancement
// nothing covers it and the page is the picture itself.
TEST_F(NewPageTest, OpeningEnhancesAsChosenBehindTheOverlay) {
    auto screen = open(kPostProcessingTypeBlackAndWhite);
    EXPECT_EQ(UITestDriver::topViewController(), screen);
    EXPECT_EQ(AppRatingPrompt::sharedPrompt().record(), std::vector<std::string>{"significant event (may ask)"});
    EXPECT_EQ(screen->title(), "Scan");
    EXPECT_EQ(screen->toolbarController()->title(), "Image");
    UITestDriver::wait(0.02);
    EXPECT_EQ(hudTexts(window), std::vector<std::string>{"Enhancing"});
    settle();
    EXPECT_TRUE(hudTexts(window).empty());
    EXPECT_TRUE(samePixels(screen->image(), UIImageDurideReva::enhance(original, kPostProcessingTypeBlackAndWhite)));
    EXPECT_EQ(screen->originalImage(), original);

    screen->dismissViewControllerAnimatedCompletion(false);
    settle();
    auto plain = open(kPostProcessingTypeNone);
    EXPECT_EQ(UITestDriver::topViewController(), plain);
    UITestDriver::wait(0.02);
    EXPECT_TRUE(hudTexts(window).empty());
    EXPECT_EQ(plain->image(), original);
}

// Each enhancement starts again from the picture as it arrived, keeps a turn made before it, and
// choosing the one applied does nothing.
TEST_F(NewPageTest, EnhancementsStartFromTheOriginalAndKeepTurns) {
    auto screen = open(kPostProcessingTypeBlackAndWhite);
    settle();
    ASSERT_TRUE(UITestDriver::tap("Enhancements"));
    UITestDriver::pump();
    auto sheets = UIActionSheet::visibleActionSheets();
    ASSERT_EQ(sheets.size(), 1u);
    EXPECT_EQ(sheets[0]->title(), "Choose which image enhancement you want to apply:");
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("Color"));
    settle();
    EXPECT_TRUE(samePixels(screen->image(), UIImageDurideReva::enhance(original, kPostProcessingTypeColor)));

    screen->rotateRight();
    settle();
    auto turned = screen->originalImage();
    EXPECT_EQ(turned->pixels().cols, original->pixels().rows);
    screen->enhance(kPostProcessingTypeBlackAndWhite);
    settle();
    EXPECT_TRUE(samePixels(screen->image(), UIImageDurideReva::enhance(turned, kPostProcessingTypeBlackAndWhite)));

    auto before = screen->image();
    screen->enhance(kPostProcessingTypeBlackAndWhite);
    settle();
    EXPECT_EQ(screen->image(), before) << "the enhancement applied already";
    screen->enhance(kPostProcessingTypeNone);
    EXPECT_EQ(screen->image(), turned) << "no enhancement restores the picture at once";
}

// A turn and an enhancement take away their own overlays only: an import's "Importing…" on the same
// window stays up until the import ends.
TEST_F(NewPageTest, ATurnOrEnhancementLeavesAnImportsOverlayUp) {
    auto screen = open(kPostProcessingTypeNone);
    settle();
    auto importing = ProgressHUD::showInViewAnimated(window, true);
    importing->setLabelText("Importing…");

    screen->rotateRight();
    settle();
    EXPECT_EQ(hudTexts(window), std::vector<std::string>{"Importing…"});
    screen->enhance(kPostProcessingTypeColor);
    settle();
    EXPECT_EQ(hudTexts(window), std::vector<std::string>{"Importing…"});
    importing->hideAnimated(false);
}

// "Cancel" drops the page: nothing is stored, whatever was done to it before.
TEST_F(NewPageTest, CancelStoresNothingAfterEnhancementsAndTurns) {
    auto screen = open(kPostProcessingTypeColor);
    settle();
    screen->enhance(kPostProcessingTypeBlackAndWhite);
    settle();
    screen->rotateLeft();
    settle();
    ASSERT_TRUE(UITestDriver::tap("Cancel"));
    settle();
    EXPECT_NE(UITestDriver::topViewController(), screen);
    EXPECT_EQ(finishes, std::vector<bool>{false});
    EXPECT_TRUE(storedDocuments().empty());
    EXPECT_EQ(pageFileCount(), 0u);
}

// The export sheet gets a job of the page on show, a picture not stored yet, under a new name.
TEST_F(NewPageTest, ExportHandsTheSheetAJobOfThePictureOnShow) {
    auto screen = open(kPostProcessingTypeColor);
    settle();
    ASSERT_TRUE(UITestDriver::tap("Export"));
    settle();
    auto navigation = std::dynamic_pointer_cast<UINavigationController>(screen->presentedViewController());
    ASSERT_TRUE(navigation);
    auto sheet = std::dynamic_pointer_cast<StartExportViewController>(navigation->topViewController());
    ASSERT_TRUE(sheet && sheet->exportContainer());
    ASSERT_EQ(sheet->exportContainer()->exportables().size(), 1u);
    auto picture = std::dynamic_pointer_cast<ImageExportable>(sheet->exportContainer()->exportable());
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->image(), screen->image());
    EXPECT_EQ(picture->type(), "UIImage");
    EXPECT_FALSE(picture->title().empty());
    ASSERT_TRUE(UITestDriver::tap("Cancel"));
    settle();
    EXPECT_FALSE(screen->presentedViewController());
    EXPECT_TRUE(storedDocuments().empty());
}

// A screen without a picture (a file that did not decode) never stores a page: it says so.
TEST_F(NewPageTest, APageWithoutAPictureIsNeverStored) {
    auto screen = NewPageViewController::loadImagePostProcessingType(nullptr, kPostProcessingTypeColor);
    settle();
    ASSERT_TRUE(UITestDriver::tap("Save"));
    settle();
    EXPECT_TRUE(UIActionSheet::visibleActionSheets().empty());
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0].type, TQNotificationTypeError);
    EXPECT_TRUE(storedDocuments().empty());
    EXPECT_EQ(UITestDriver::topViewController(), screen);
}

}  // namespace
