/*
 * Checks that the shared main screen and current device start from the phone defaults, that a
 * change made through one reference shows through a fresh lookup, and that reset brings back those
 * defaults.
 */
#include <gtest/gtest.h>

#include "UIKit/UIDevice.h"
#include "UIKit/UIScreen.h"

namespace {

TEST(UIScreen, SettingsAndReset) {
    UIScreen& screen = UIScreen::mainScreen();
    EXPECT_EQ(screen.scale(), 2.0);
    EXPECT_EQ(screen.bounds(), CGRectMake(0, 0, 320, 568));
    screen.setScale(3.0);
    screen.setBounds(CGRectMake(0, 0, 768, 1024));
    EXPECT_EQ(UIScreen::mainScreen().scale(), 3.0);
    EXPECT_EQ(UIScreen::mainScreen().bounds().size, CGSizeMake(768, 1024));
    screen.reset();
    EXPECT_EQ(screen.scale(), 2.0);
    EXPECT_EQ(screen.bounds(), CGRectMake(0, 0, 320, 568));
}

TEST(UIDevice, SettingsAndReset) {
    UIDevice& device = UIDevice::currentDevice();
    EXPECT_EQ(device.userInterfaceIdiom(), UIUserInterfaceIdiom::Phone);
    EXPECT_EQ(device.systemVersion(), "8.0.2");
    device.setUserInterfaceIdiom(UIUserInterfaceIdiom::Pad);
    device.setSystemVersion("7.1");
    // The idiom macro reads the same shared device, so the Pad setting shows through it as well as
    // through currentDevice().
    EXPECT_EQ(UI_USER_INTERFACE_IDIOM(), UIUserInterfaceIdiom::Pad);
    EXPECT_EQ(UIDevice::currentDevice().systemVersion(), "7.1");
    device.reset();
    EXPECT_EQ(device.userInterfaceIdiom(), UIUserInterfaceIdiom::Phone);
    EXPECT_EQ(device.systemVersion(), "8.0.2");
}

}  // namespace
