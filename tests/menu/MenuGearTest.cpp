/*
 * Checks the gear in the menu's own navigation bar. It must present the settings screen as a form
 * sheet inside a navigation controller, presented from the menu rather than from the reveal
 * controller. Done must dismiss that sheet and leave the side menu open behind it.
 */
#include <gtest/gtest.h>

#include "MenuTestSupport.h"
#include "UIKit/UINavigationItem.h"
#include "settings/SettingsViewController.h"

namespace folivo::test {
namespace {

TEST_F(MenuTest, TheGearOpensTheSettingsSheetAndDoneClosesIt) {
    showRoot();
    openMenu();
    EXPECT_TRUE(menu->navigationItem()->leftBarButtonItem());
    ASSERT_TRUE(UITestDriver::tap("Settings"));
    UITestDriver::wait(1);
    auto sheet = std::dynamic_pointer_cast<UINavigationController>(menu->presentedViewController());
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->modalPresentationStyle(), UIModalPresentationStyle::FormSheet);
    EXPECT_TRUE(std::dynamic_pointer_cast<SettingsViewController>(sheet->topViewController()));
    ASSERT_TRUE(UITestDriver::tap("Done"));
    UITestDriver::wait(1);
    EXPECT_FALSE(menu->presentedViewController());
    EXPECT_TRUE(reveal->isLeftViewShown()) << "the menu stays open behind the settings";
}

}  // namespace
}  // namespace folivo::test
