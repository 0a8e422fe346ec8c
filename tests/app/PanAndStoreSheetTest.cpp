/*
 * Tests the reveal container's pan gesture and the store sheet's parameters against a launched
 * app. The first test drives the pan recognizer through a table of menu states and velocities and
 * checks whether each pan may begin. The second drags the front screen open and shut, then opens
 * the menu through a screen's menu button. The third stores deployment tokens in the shared
 * settings and checks that a store sheet loads with them in place of the caller's own values.
 */
#include "StoreKit/SKStoreProductViewController.h"
#include "app/AppTestSupport.h"
#include "app/DeploymentSettings.h"
#include "app/FVRevealViewController.h"
#include "app/SKStoreProductViewController+Affiliate.h"
#include "documents/FVFrontViewController.h"
#include "store/Settings.h"
#include "ui/UIViewController+FV.h"

TEST_F(AppTest, PanBeginsOnlyToOpenTheMenuOrWhileItShows) {
    struct Case {
        bool menuShown;
        CGPoint velocity;
        bool begins;
    };
    // With the menu hidden, a pan begins only when its horizontal velocity is positive, whatever
    // its vertical part. With the menu shown, every direction begins, so any drag can take the
    // menu back.
    const Case cases[] = {
        {false, {250, 0}, true},   // a drag to the right opens the menu
        {false, {250, 400}, true},
        {false, {-250, 0}, false},
        {false, {0, 400}, false},  // straight down
        {false, {0, -400}, false},
        {false, {0, 0}, false},
        {true, {-250, 0}, true},
        {true, {0, 400}, true},
        {true, {250, 0}, true},
    };
    launch();
    auto reveal = app->revealController();
    auto pan = reveal->panGestureRecognizer();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "menu " << (c.menuShown ? "shown" : "hidden") << ", velocity " << c.velocity.x
                                          << "," << c.velocity.y);
        // Each case sets the menu state itself, so no case depends on where the one before left
        // the container.
        if (c.menuShown) reveal->showLeftViewAnimated(false);
        else reveal->showFrontViewControllerAnimated(false);
        UITestDriver::pump();
        ASSERT_EQ(reveal->isLeftViewShown(), c.menuShown);

        pan->setLocation({100, 300});
        pan->setVelocityInView(c.velocity, pan->view());
        // setState returns whether the recognizer was allowed to enter Began, and that is the
        // answer the table predicts.
        EXPECT_EQ(pan->setState(UIGestureRecognizerState::Began), c.begins);
        // A pan that began is cancelled, so the next case starts from an idle recognizer rather
        // than one still mid-gesture.
        if (c.begins) pan->setState(UIGestureRecognizerState::Cancelled);
        UITestDriver::pump();
    }
}

TEST_F(AppTest, ADragToTheRightOpensTheMenuAndADragBackClosesIt) {
    launch();
    auto reveal = app->revealController();
    auto pan = reveal->panGestureRecognizer();
    auto drag = [&](CGFloat dx) {
        pan->setLocation({100, 300});
        pan->setVelocityInView({dx, 0}, pan->view());
        ASSERT_TRUE(pan->setState(UIGestureRecognizerState::Began));
        pan->setTranslationInView({dx, 0}, pan->view());
        pan->setState(UIGestureRecognizerState::Changed);
        pan->setState(UIGestureRecognizerState::Ended);
        // Waiting one animation duration lets the container settle after the pan ends, before its
        // position is read.
        UITestDriver::wait(RevealViewController::kAnimationDuration);
    };
    drag(200);
    EXPECT_TRUE(reveal->isLeftViewShown());
    // Fully open means the front screen sits exactly the left view's maximum width to the right.
    EXPECT_EQ(reveal->frontPosition(), reveal->leftViewMaximumWidth());
    EXPECT_EQ(UITestDriver::topViewController(), app->menuViewController());
    drag(-200);
    EXPECT_FALSE(reveal->isLeftViewShown());
    EXPECT_EQ(reveal->frontPosition(), 0);
    EXPECT_FALSE(app->menuViewController()->view()->window()) << "the closed menu stays out of the window";

    // A screen's menu button reaches the container that holds it.
    auto list = std::dynamic_pointer_cast<FVFrontViewController>(reveal->frontViewController())->documentListController();
    UIViewControllerFV::revealToggle(*list);
    UITestDriver::wait(RevealViewController::kAnimationDuration);
    EXPECT_TRUE(reveal->isLeftViewShown());
}

TEST_F(AppTest, StoreSheetsCarryTheDeploymentTokens) {
    Settings::sharedSettings().setStringForKey("abc1234", kStoreAffiliateTokenSetting);
    Settings::sharedSettings().setStringForKey("spring-sale-2024", kStoreCampaignTokenSetting);
    SKStoreProductViewControllerAffiliate::load();
    SKStoreProductViewControllerAffiliate::load();  // once per process, however often asked

    auto sheet = std::make_shared<SKStoreProductViewController>();
    bool loaded = false;
    // The caller passes its own "at" and "ct" values. The expected result keeps "id" but swaps
    // both of them for the tokens stored above.
    sheet->loadProductWithParametersCompletionBlock(
        {{"id", Value("123456")}, {"at", Value("caller")}, {"ct", Value("caller-campaign")}},
        [&](bool result, const std::optional<NSError>&) { loaded = result; });
    // The completion arrives through the main run loop, so the loop must run until idle before
    // loaded is read.
    RunLoop::main().runUntilIdle();

    EXPECT_TRUE(loaded);
    const Value::Dictionary expected = {
        {"id", Value("123456")}, {"at", Value("abc1234")}, {"ct", Value("spring-sale-2024")}};
    EXPECT_EQ(sheet->loadedParameters(), expected);
}
