#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dispatch/Dispatch.h"
#include "UIKit/UIMotionEffect.h"
#include "UIKit/UITestDriver.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"
#include "intake/ScanButton.h"
#include "support/DataRoot.h"
#include "support/ViewDrawing.h"

namespace {

class RecordingScanDelegate : public ScanButtonDelegate {
public:
    void scanButtonDidTapCameraButton(ScanButton&) override { taps.push_back("camera"); }
    void scanButtonDidTapLibraryButton(ScanButton&) override { taps.push_back("library"); }
    void scanButtonDidTapCloudButton(ScanButton&) override { taps.push_back("cloud"); }
    std::vector<std::string> taps;
};

class ScanButtonTest : public folivo::test::DataRootTest {
protected:
    void SetUp() override {
        DataRootTest::SetUp();
        DispatchClock::useVirtualTime();
        UITestDriver::reset();
        button = ScanButton::initWithFrame(CGRectMake(15, 400, 112, 56));
        button->setDelegate(delegate);
        root = std::make_shared<UIViewController>();
        window = std::make_shared<UIWindow>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        root->view()->addSubview(button);
        UITestDriver::pump();
    }
    void TearDown() override {
        UITestDriver::reset();
        window.reset();
        root.reset();
        button.reset();
        RunLoop::main().reset();
        DataRootTest::TearDown();
    }

    std::shared_ptr<RecordingScanDelegate> delegate = std::make_shared<RecordingScanDelegate>();
    std::shared_ptr<ScanButton> button;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UIWindow> window;
};

// One press: where it goes down, how long it is held, where it lifts.
TEST_F(ScanButtonTest, EachHalfReportsItsSource) {
    struct Case {
        const char* name;
        CGPoint down;
        double held;
        CGPoint up;
        std::vector<std::string> beforeLift;
        std::vector<std::string> afterLift;
    };
    const Case cases[] = {
        {"left half", {20, 28}, 0.1, {20, 28}, {}, {"camera"}},
        {"right half", {90, 28}, 0.1, {90, 28}, {}, {"library"}},
        {"just right of the middle, left of the divider", {58, 10}, 0.1, {58, 10}, {}, {"library"}},
        {"right half, lifted outside", {90, 28}, 0.1, {200, 28}, {}, {}},
        {"left half, lifted outside", {20, 28}, 0.1, {-40, 28}, {}, {}},
        {"right half held a second", {90, 28}, 1.0, {90, 28}, {"cloud"}, {"cloud"}},
        {"right half held a second, lifted outside", {90, 28}, 1.5, {200, 28}, {"cloud"}, {"cloud"}},
        {"left half held long", {20, 28}, 3.0, {20, 28}, {}, {"camera"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->taps.clear();
        button->performTouchDown(c.down);
        RunLoop::main().runFor(c.held);
        EXPECT_EQ(delegate->taps, c.beforeLift);
        button->performTouchUp(c.up);
        RunLoop::main().runFor(2);
        EXPECT_EQ(delegate->taps, c.afterLift);
        EXPECT_FALSE(button->cameraDown());
        EXPECT_FALSE(button->libraryDown());
        EXPECT_FALSE(button->libraryDownTimer());
    }
}

TEST_F(ScanButtonTest, APressShowsWhichHalfIsDown) {
    button->performTouchDown({20, 28});
    EXPECT_TRUE(button->cameraDown());
    EXPECT_FALSE(button->libraryDown());
    button->performTouchUp({20, 28});
    button->performTouchDown({90, 28});
    EXPECT_TRUE(button->libraryDown());
    EXPECT_TRUE(button->libraryDownTimer());
    RunLoop::main().runFor(1.0);
    EXPECT_FALSE(button->libraryDown()) << "the hold has opened the picker: the half is up again";
    button->performTouchUp({90, 28});
}

// A quick tap on the library half does not shorten the hold of the press that follows it.
TEST_F(ScanButtonTest, TheHoldCountsFromItsOwnPress) {
    button->performTouchDown({90, 28});
    RunLoop::main().runFor(0.3);
    button->performTouchUp({90, 28});
    RunLoop::main().runFor(0.2);
    button->performTouchDown({90, 28});
    RunLoop::main().runFor(0.9);
    EXPECT_EQ(delegate->taps, std::vector<std::string>{"library"});
    RunLoop::main().runFor(0.1);
    EXPECT_EQ(delegate->taps, (std::vector<std::string>{"library", "cloud"}));
    button->performTouchUp({90, 28});
}

TEST_F(ScanButtonTest, TheHalvesAreTwoButtonsForTheScreenReader) {
    ASSERT_EQ(button->accessibilityElementCount(), 2);
    const struct {
        const char* label;
        CGRect frame;
    } expected[] = {{"Scan from camera", CGRectMake(15, 400, 56, 56)}, {"Scan from library", CGRectMake(71, 400, 56, 56)}};
    for (long i = 0; i < 2; ++i) {
        auto element = button->accessibilityElementAtIndex(i);
        ASSERT_TRUE(element);
        EXPECT_EQ(element->accessibilityLabel(), expected[i].label);
        EXPECT_TRUE(element->isAccessibilityElement());
        EXPECT_EQ(element->accessibilityTraits() & UIAccessibilityTraitButton, UIAccessibilityTraitButton);
        EXPECT_TRUE(CGRectEqualToRect(element->accessibilityFrame(), expected[i].frame));
        EXPECT_EQ(element->accessibilityContainer(), button);
        EXPECT_EQ(button->indexOfAccessibilityElement(element), i);
    }
    EXPECT_FALSE(button->isAccessibilityElement());
    EXPECT_FALSE(button->accessibilityElementAtIndex(2));
    EXPECT_EQ(button->indexOfAccessibilityElement(std::make_shared<UIAccessibilityElement>(button)), -1);

    auto camera = button->accessibilityElementAtIndex(0);
    button->setFrame(CGRectMake(15, 356, 112, 56));
    EXPECT_EQ(button->accessibilityElementAtIndex(0), camera) << "the same elements";
    EXPECT_TRUE(CGRectEqualToRect(camera->accessibilityFrame(), CGRectMake(15, 356, 56, 56))) << "where the button now is";
}

TEST_F(ScanButtonTest, ItFloatsWithTheTilt) {
    ASSERT_EQ(button->motionEffects().size(), 1u);
    auto group = std::dynamic_pointer_cast<UIMotionEffectGroup>(button->motionEffects()[0]);
    ASSERT_TRUE(group);
    ASSERT_EQ(group->motionEffects().size(), 2u);
    const std::pair<const char*, UIInterpolatingMotionEffectType> axes[] = {
        {"center.x", UIInterpolatingMotionEffectType::TiltAlongHorizontalAxis},
        {"center.y", UIInterpolatingMotionEffectType::TiltAlongVerticalAxis}};
    for (std::size_t i = 0; i < 2; ++i) {
        auto effect = std::dynamic_pointer_cast<UIInterpolatingMotionEffect>(group->motionEffects()[i]);
        ASSERT_TRUE(effect);
        EXPECT_EQ(effect->keyPath(), axes[i].first);
        EXPECT_EQ(effect->type(), axes[i].second);
        EXPECT_EQ(effect->minimumRelativeValue(), -10);
        EXPECT_EQ(effect->maximumRelativeValue(), 10);
    }
}

// An orange capsule with white rim; the pressed half's shadow is tighter, so just outside its end
// the ground is lighter than beside a half that is up.
TEST_F(ScanButtonTest, ThePressedHalfSinks) {
    using folivo::test::pixel;
    auto idle = folivo::test::draw(*button);
    ASSERT_TRUE(idle);
    const auto middle = pixel(idle, 50, 10);
    EXPECT_EQ(middle.r, 255);
    EXPECT_NEAR(middle.g, 128, 2);
    EXPECT_EQ(middle.b, 0);
    EXPECT_EQ(pixel(idle, 5, 28).r, 255) << "the white rim at the capsule's end";
    EXPECT_EQ(pixel(idle, 5, 28).b, 255);
    EXPECT_LT(pixel(idle, 56, 0).a, 10) << "clear above the capsule";

    button->performTouchDown({20, 28});
    auto pressed = folivo::test::draw(*button);
    EXPECT_LT(pixel(pressed, 2, 28).a, pixel(idle, 2, 28).a) << "left end: shadow of a pressed half";
    EXPECT_EQ(pixel(pressed, 109, 28).a, pixel(idle, 109, 28).a) << "right end unchanged";
    button->performTouchUp({20, 28});
}

}  // namespace
