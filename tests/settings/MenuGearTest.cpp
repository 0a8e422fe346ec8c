/*
 * Checks that the menu's settings entry opens the settings sheet and that Done closes it. The
 * check runs twice: once with the menu shown as the window's root, and once with it inside a
 * navigation controller, where a left bar button must be present.
 */
#include "SettingsTestSupport.h"
#include "UIKit/UINavigationItem.h"
#include "documents/MenuViewController.h"
#include "settings/SettingsViewController.h"

namespace folivo::test {
namespace {

class MenuGear : public SettingsScreenTest {
protected:
    // Both cases share this path. The sheet must be a navigation controller presented by the menu,
    // with the settings screen on top, and nothing may stay presented after Done.
    void openAndCloseSettings(const std::shared_ptr<MenuViewController>& menu) {
        ASSERT_TRUE(UITestDriver::tap("Settings"));
        UITestDriver::wait(1);
        auto sheet = std::dynamic_pointer_cast<UINavigationController>(menu->presentedViewController());
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(std::dynamic_pointer_cast<SettingsViewController>(sheet->topViewController()));
        ASSERT_TRUE(UITestDriver::tap("Done"));
        UITestDriver::wait(1);
        EXPECT_FALSE(menu->presentedViewController());
    }
};

TEST_F(MenuGear, TheGearOpensTheSettingsSheetAndDoneClosesIt) {
    auto bare = std::make_shared<MenuViewController>();
    showRoot(bare);
    openAndCloseSettings(bare);

    auto onBar = std::make_shared<MenuViewController>();
    showInNavigation(onBar);
    EXPECT_TRUE(onBar->navigationItem()->leftBarButtonItem());
    openAndCloseSettings(onBar);
}

}  // namespace
}  // namespace folivo::test
