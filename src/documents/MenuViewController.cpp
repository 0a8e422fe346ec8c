/*
 * Builds the menu screen with a gear control that opens the settings as a form sheet and dismisses
 * it when the settings report they are closed. The gear exists twice, as a button at the view's
 * top left and as a bar item, and each time the screen appears only the one that fits its
 * container is shown. Both controls reach showSettings through a weak reference, so they never
 * keep the controller alive.
 */
#include "documents/MenuViewController.h"

#include "UIKit/UIColor.h"
#include "UIKit/UINavigationController.h"
#include "UIKit/UINavigationItem.h"

namespace {
// The gear button is a 44-point square, 10 points from the left edge and 20 from the top of the
// view.
constexpr CGFloat kMenuGearSize = 44;
constexpr CGFloat kMenuGearMargin = 10;
constexpr CGFloat kMenuGearTop = 20;
}  // namespace

MenuViewController::MenuViewController() { setTitle("Menu"); }

void MenuViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
    settingsButton_ = UIButton::buttonWithType(UIButtonType::Custom);
    settingsButton_->setImageForState(UIImage::imageNamed("gear"), UIControlStateNormal);
    settingsButton_->setAccessibilityLabel("Settings");
    settingsButton_->setFrame(CGRectMake(kMenuGearMargin, kMenuGearTop, kMenuGearSize, kMenuGearSize));
    // shared_from_this needs the controller to be owned by a shared_ptr by the time the view
    // loads; the weak copy lets a tap after the controller is gone do nothing.
    std::weak_ptr<MenuViewController> weak = std::static_pointer_cast<MenuViewController>(shared_from_this());
    settingsButton_->addTargetActionForControlEvents(
        [weak](UIControl&) {
            if (auto self = weak.lock()) self->showSettings();
        },
        UIControlEventTouchUpInside);
    view()->addSubview(settingsButton_);
    settingsItem_ = UIBarButtonItem::initWithImageStyleTargetAction(UIImage::imageNamed("gear"), UIBarButtonItemStyle::Plain,
                                                                    [weak](UIBarButtonItem&) {
                                                                        if (auto self = weak.lock()) self->showSettings();
                                                                    });
    settingsItem_->setAccessibilityLabel("Settings");
}

void MenuViewController::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    // With a navigation controller the view's button is hidden and the bar item shown; without one
    // the button shows and the bar item is cleared.
    const bool onBar = navigationController() != nullptr;
    settingsButton_->setHidden(onBar);
    navigationItem()->setLeftBarButtonItem(onBar ? settingsItem_ : nullptr);
}

void MenuViewController::showSettings() {
    auto settings = SettingsViewController::create();
    // The menu becomes the settings' delegate, which is how their close reaches
    // settingsViewControllerDidClose below.
    settings->setDelegate(std::static_pointer_cast<MenuViewController>(shared_from_this()));
    auto navigation = UINavigationController::initWithRootViewController(settings);
    navigation->setModalPresentationStyle(UIModalPresentationStyle::FormSheet);
    presentViewControllerAnimatedCompletion(navigation, true);
}

void MenuViewController::settingsViewControllerDidClose(SettingsViewController&) {
    dismissViewControllerAnimatedCompletion(true);
}
