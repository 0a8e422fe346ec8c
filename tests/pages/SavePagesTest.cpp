#include <gtest/gtest.h>

#include <fstream>

#include "HUD/ProgressHUD.h"
#include "PagesTestSupport.h"
#include "UIKit/UIActionSheet.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UITableView.h"
#include "pages/NewPageViewController.h"
#include "pages/PageViewSaveIntentController.h"
#include "store/DocumentPage.h"
#include "store/Tag.h"
#include "support/Images.h"
#include "ui/TQNotification.h"

namespace {

using folivo::test::PagesTest;

std::vector<std::string> sheetButtons() {
    std::vector<std::string> titles;
    auto sheets = UIActionSheet::visibleActionSheets();
    if (sheets.empty()) return titles;
    for (long i = 0; i < sheets.back()->numberOfButtons(); ++i) titles.push_back(sheets.back()->buttonTitleAtIndex(i));
    return titles;
}

class SavePagesTest : public PagesTest {
protected:
    void SetUp() override {
        PagesTest::SetUp();
        savedToken = NSNotificationCenter::defaultCenter().addObserverForNameObjectQueueUsingBlock(
            std::string(DocumentSavedNotification), nullptr, nullptr, [this](const NSNotification&) { ++documentSaves; });
    }
    void TearDown() override {
        NSNotificationCenter::defaultCenter().removeObserver(savedToken);
        PagesTest::TearDown();
    }
    // A new-page screen with a 120 × 160 picture, no enhancement, on show.
    std::shared_ptr<NewPageViewController> openNewPage() {
        auto screen = NewPageViewController::loadImagePostProcessingType(folivo::test::patternImage(120, 160), 0);
        screen->setFinishBlock([this](bool saved) { finishes.push_back(saved); });
        settle();
        return screen;
    }
    // Page files can no longer be written: their folder is a plain file.
    void breakPageFolder() {
        std::filesystem::remove_all(pageFolder());
        std::ofstream(pageFolder()) << "not a folder";
    }
    void mendPageFolder() { std::filesystem::remove(pageFolder()); }

    std::vector<bool> finishes;
    int documentSaves = 0;
    NSObserverToken savedToken;
};

// The whole way of a new page into a new document: the sheet offers only a new document while
// there is none, the page is stored as a JPEG file, the document's save is announced and the
// screen closes.
TEST_F(SavePagesTest, ANewPageGoesIntoANewDocument) {
    auto screen = openNewPage();
    ASSERT_TRUE(UITestDriver::tap("Save"));
    UITestDriver::pump();
    EXPECT_EQ(UIActionSheet::visibleActionSheets().back()->title(), "Save to\u2026");
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"New Document", "Cancel"}));
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("New Document"));
    settle();

    auto stored = storedDocuments();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].pageWidths, std::vector<int>{120});
    EXPECT_EQ(pageFileCount(), 1u);
    EXPECT_GE(documentSaves, 1);
    EXPECT_EQ(finishes, std::vector<bool>{true});
    EXPECT_NE(UITestDriver::topViewController(), screen);
    EXPECT_TRUE(banners.empty());
}

// A save that cannot write its page file is reported, not shown as success: the screen stays with
// its picture, nothing half-made is stored, and saving again once the disk is fine stores it once.
TEST_F(SavePagesTest, AFailedSaveKeepsThePageAndTellsTheUser) {
    auto screen = openNewPage();
    breakPageFolder();
    ASSERT_TRUE(UITestDriver::tap("Save"));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("New Document"));
    settle();
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0].type, TQNotificationTypeError);
    EXPECT_EQ(banners[0].text, "The page could not be saved.");
    EXPECT_TRUE(finishes.empty()) << "the page-saved block must not run";
    EXPECT_EQ(UITestDriver::topViewController(), screen);
    ASSERT_TRUE(screen->image());
    EXPECT_TRUE(storedDocuments().empty());

    mendPageFolder();
    ASSERT_TRUE(UITestDriver::tap("Save"));
    UITestDriver::pump();
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("New Document"));
    settle();
    auto stored = storedDocuments();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].pageWidths, std::vector<int>{120});
    EXPECT_EQ(finishes, std::vector<bool>{true});
}

// With a current document the page goes straight into it; a failed save there leaves no page
// behind in the screens' context, so a retry adds exactly one.
TEST_F(SavePagesTest, ACurrentDocumentTakesThePageWithoutAsking) {
    auto document = makeDocument("Receipts", {40});
    auto screen = openNewPage();
    screen->setCurrentDocument(document);
    breakPageFolder();
    ASSERT_TRUE(UITestDriver::tap("Save"));
    settle();
    EXPECT_TRUE(UIActionSheet::visibleActionSheets().empty());
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_EQ(banners[0].type, TQNotificationTypeError);
    EXPECT_TRUE(finishes.empty());

    mendPageFolder();
    ASSERT_TRUE(UITestDriver::tap("Save"));
    settle();
    EXPECT_EQ(finishes, std::vector<bool>{true});
    auto stored = storedDocuments();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].pageWidths.size(), 2u);
    EXPECT_EQ(stored[0].pageWidths.back(), 120);
}

// A failed save into the current document leaves nothing of itself pending in the screens'
// context: not the page, and not the document's new date, which the next unrelated save would
// otherwise store as if the page had come.
TEST_F(SavePagesTest, AFailedSaveIntoTheCurrentDocumentLeavesItsDateAsStored) {
    auto document = makeDocument("Receipts", {40});
    const auto id = document->objectID();
    auto storedDateNow = [id] {
        auto reading = DocumentManager::sharedManager().privateManagedObjectContext();
        std::optional<NSDate> date;
        reading->performBlockAndWait([&] { date = Document::instanceWithObjectIDInManagedObjectContext(id, reading)->updatedAt(); });
        return date;
    };
    const auto storedDate = storedDateNow();
    ASSERT_TRUE(storedDate);
    auto screen = openNewPage();
    screen->setCurrentDocument(document);
    breakPageFolder();
    NSDateHelpers::setFixedDateForTesting(NSDateHelpers::dateByAddingTimeInterval(*storedDate, 3600));
    ASSERT_TRUE(UITestDriver::tap("Save"));
    settle();
    ASSERT_EQ(banners.size(), 1u);
    EXPECT_FALSE(document->hasChanges());

    mendPageFolder();
    makeDocument("Unrelated", {20});
    EXPECT_EQ(storedDateNow(), storedDate) << "the next save stored no date of the failed one";
    EXPECT_EQ(document->pages().size(), 1u) << "nor the half-made page";
    NSDateHelpers::setFixedDateForTesting(std::nullopt);
}

// An existing document is picked in the chooser; the current tag comes along.
TEST_F(SavePagesTest, AnExistingDocumentIsChosenAndGetsTheTag) {
    makeDocument("Letters", {40});
    auto tag = Tag::createTagWithNameInManagedObjectContext("Work", mainContext());
    ASSERT_TRUE(DocumentManager::sharedManager().save());
    auto screen = openNewPage();
    screen->setCurrentTag(tag);
    ASSERT_TRUE(UITestDriver::tap("Save"));
    UITestDriver::pump();
    EXPECT_EQ(sheetButtons(), (std::vector<std::string>{"Existing Document", "New Document", "Cancel"}));
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("Existing Document"));
    UITestDriver::wait(1);
    EXPECT_EQ(UITestDriver::topViewController()->title(), "Save to\u2026");
    EXPECT_EQ(UITestDriver::topViewController()->navigationItem()->title(), "Save to\u2026");
    ASSERT_EQ(UITestDriver::visibleTableView()->numberOfRowsInSection(0), 1);
    ASSERT_TRUE(UITestDriver::selectRow(0));
    settle();
    auto stored = storedDocuments();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].pageWidths, (std::vector<int>{40, 120}));
    EXPECT_EQ(stored[0].tags, std::vector<std::string>{"Work"});
}

// Two pages move out of their document into another, in order, under the "Saving…" overlay; the
// source is left out of the chooser and keeps its other page.
TEST_F(SavePagesTest, TwoPagesMoveIntoAnotherDocument) {
    auto source = makeDocument("Source", {10, 20, 30});
    makeDocument("Target", {40});
    auto pages = source->sortedPages();
    auto intent = PageViewSaveIntentController::initWithViewController(root);
    intent->setDocument(source);
    intent->setPages({pages[1], pages[2]});
    intent->setEditMode(false);
    intent->setShowFromView(root->view());
    std::vector<NSManagedObjectID> reported;
    int completions = 0;
    intent->setPageSavedBlock([&](const std::vector<NSManagedObjectID>& ids) { reported = ids; });
    intent->setCompleteBlock([&] { ++completions; });
    intent->saveImage();
    UITestDriver::pump();
    EXPECT_EQ(UIActionSheet::visibleActionSheets().back()->title(), "Move to\u2026");
    ASSERT_TRUE(UITestDriver::tapActionSheetButton("Existing Document"));
    UITestDriver::wait(1);
    EXPECT_EQ(UITestDriver::topViewController()->title(), "Move to\u2026");
    EXPECT_NE(UITestDriver::screenDump().find("Move to\u2026"), std::string::npos);
    ASSERT_EQ(UITestDriver::visibleTableView()->numberOfRowsInSection(0), 1) << "the source is not offered";
    ASSERT_TRUE(UITestDriver::selectRow(0));
    UITestDriver::wait(1);
    bool overlaid = false;
    for (const auto& hud : ProgressHUD::hudsInView(window)) overlaid |= hud->labelText() == "Saving\u2026";
    EXPECT_TRUE(overlaid);
    settle();
    EXPECT_TRUE(ProgressHUD::hudsInView(window).empty());

    auto stored = storedDocuments();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].pageWidths, std::vector<int>{10});
    EXPECT_EQ(stored[1].pageWidths, (std::vector<int>{40, 20, 30}));
    EXPECT_EQ(reported.size(), 2u);
    EXPECT_EQ(completions, 2) << "once when the chooser came, once after the move";
    EXPECT_TRUE(banners.empty()) << "a move of several pages never warns";
}

// Saving one page warns only when its document then has more than 30 pages.
TEST_F(SavePagesTest, OnlyALongDocumentDrawsTheWarning) {
    for (auto [before, warns] : {std::pair{29, false}, std::pair{30, true}}) {
        banners.clear();
        auto document = makeDocument("Long " + std::to_string(before), std::vector<int>(static_cast<size_t>(before), 12));
        auto intent = PageViewSaveIntentController::initWithViewController(root);
        intent->setCurrentDocument(document);
        intent->setImage(folivo::test::patternImage(12, 10));
        intent->setEditMode(true);
        intent->saveImage();
        settle();
        ASSERT_EQ(banners.size(), warns ? 1u : 0u) << before;
        if (!warns) continue;
        EXPECT_EQ(banners[0].type, TQNotificationTypeWarning);
        EXPECT_EQ(banners[0].text, "The document 'Long 30' has a lot of pages. This might cause issues when exporting.");
    }
}

}  // namespace
