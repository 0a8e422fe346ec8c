// Choosing a row: a fresh screen in front on a phone; on a tablet the document lists in front and
// every other screen as a sheet with Done. Either way the menu closes.
#include <gtest/gtest.h>

#include "MenuTestSupport.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UINavigationItem.h"
#include "UIKit/UIScreen.h"
#include "documents/TagDocumentListController.h"
#include "ui/FlatSectionHeaderView.h"

namespace folivo::test {
namespace {

// Adds two helpers to MenuTest: one finds the navigation stack that receives the chosen screens,
// the other acts on a menu row or header button as a tap would.
class MenuChoiceTest : public MenuTest {
protected:
    // The navigation controller the menu puts screens in.
    std::shared_ptr<UINavigationController> frontNavigation() {
        // On a tablet the front is a split view, so the chosen screens land in its master
        // navigation controller. On a phone the front is itself the navigation controller.
        if (auto split = std::dynamic_pointer_cast<FVSplitViewController>(reveal->frontViewController()))
            return split->masterNavigationController();
        return std::dynamic_pointer_cast<UINavigationController>(reveal->frontViewController());
    }
    // The "Edit" button of the tags header, else the row.
    bool choose(long section, long row) {
        // A non-negative row is selected through the table as a user's tap would select it, and
        // the driver reports whether that worked.
        if (row >= 0) return UITestDriver::selectRow(table(), NSIndexPath::indexPathForRowInSection(row, section));
        // A negative row stands for the section header's button. The helper returns false when the
        // header is not a FlatSectionHeaderView or has no button, so the caller's ASSERT fails
        // cleanly instead of dereferencing null.
        auto header = std::dynamic_pointer_cast<FlatSectionHeaderView>(table()->headerViewForSection(section));
        return header && header->button() && UITestDriver::tapView(header->button());
    }
};

// Every case runs on both idioms, fourteen runs in all, and each run starts from a reset driver
// and a newly built root.
TEST_F(MenuChoiceTest, EachRowPutsItsScreenInFrontOrPresentsIt) {
    struct Case {
        long section;
        long row;  // -1: the header's "Edit"
        std::string screen;
        bool sheetOnTablet;
    };
    const std::vector<Case> cases = {
        {MenuViewController::kMainSection, 0, "AllDocumentListController", false},
        {MenuViewController::kMainSection, 1, "BgUploadViewController", true},
        {MenuViewController::kMainSection, 2, "WifiSharingController", true},
        {MenuViewController::kTagsSection, 1, "TagDocumentListController", false},
        {MenuViewController::kTagsSection, -1, "TagsViewController", true},
        {MenuViewController::kAboutSection, 0, "HelpViewController", true},
        {MenuViewController::kAboutSection, 1, "AboutViewController", true},
    };
    // Tags list by name, so row 1 of the tags section is "Work", which the tag-list check below
    // expects.
    makeDocument("Invoice", {"Home", "Work"});
    save();
    for (auto idiom : {UIUserInterfaceIdiom::Phone, UIUserInterfaceIdiom::Pad}) {
        for (const auto& c : cases) {
            const bool pad = idiom == UIUserInterfaceIdiom::Pad;
            SCOPED_TRACE((pad ? "tablet " : "phone ") + c.screen);
            UITestDriver::reset();
            UIDevice::currentDevice().setUserInterfaceIdiom(idiom);
            // The tablet screen size is set before showRoot, so the split view is built and laid
            // out at that size.
            if (pad) UIScreen::mainScreen().setBounds(CGRectMake(0, 0, 768, 1024));
            showRoot();
            openMenu();
            // This snapshot is taken before the choice. It proves that a sheet leaves the front
            // stack untouched and that an in-front screen is a new object.
            const auto listBefore = frontNavigation()->viewControllers();

            ASSERT_TRUE(choose(c.section, c.row));
            // Waiting lets the menu's closing animation and any presentation finish before their
            // results are read.
            UITestDriver::wait(1);
            EXPECT_FALSE(reveal->isLeftViewShown()) << "the menu closes";
            auto presented = std::dynamic_pointer_cast<UINavigationController>(reveal->presentedViewController());
            // The sheet path applies only on a tablet and only for rows whose screen is not a
            // list. Every other case falls through to the in-front checks.
            if (pad && c.sheetOnTablet) {
                ASSERT_TRUE(presented);
                EXPECT_EQ(presented->modalPresentationStyle(), UIModalPresentationStyle::FormSheet);
                EXPECT_EQ(presented->viewControllers().front()->className(), c.screen);
                EXPECT_EQ(frontNavigation()->viewControllers(), listBefore);
                // Done must dismiss the sheet. The continue then skips the stack checks, which do
                // not apply when the screen is presented.
                ASSERT_TRUE(UITestDriver::tap("Done"));
                UITestDriver::wait(1);
                EXPECT_FALSE(reveal->presentedViewController());
                continue;
            }
            EXPECT_FALSE(presented);
            const auto stack = frontNavigation()->viewControllers();
            // The chosen screen replaces the whole stack instead of being pushed onto it, so
            // exactly one controller remains.
            ASSERT_EQ(stack.size(), 1u);
            EXPECT_EQ(stack.front()->className(), c.screen);
            // This compares pointers, so choosing "Documents" while a documents list is already in
            // front must still build a new list.
            EXPECT_NE(stack.front(), listBefore.front()) << "a fresh screen";
            if (auto tagList = std::dynamic_pointer_cast<TagDocumentListController>(stack.front())) {
                EXPECT_EQ(tagList->tag()->name(), "Work");
            }
            // On a phone the screen in front leads back to the menu.
            if (!pad) {
                EXPECT_TRUE(stack.front()->navigationItem()->leftBarButtonItem());
            }
        }
    }
}

}  // namespace
}  // namespace folivo::test
