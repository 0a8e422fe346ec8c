#pragma once
// The side menu, behind the front container. For now a titled screen that hears the root
// container's changes and opens the settings from its gear button.

#include <memory>

#include "Reveal/RevealViewController.h"
#include "UIKit/UIBarButtonItem.h"
#include "UIKit/UIButton.h"
#include "UIKit/UIViewController.h"
#include "settings/SettingsViewController.h"

class MenuViewController : public UIViewController,
                           public RevealViewControllerDelegate,
                           public SettingsViewControllerDelegate {
public:
    MenuViewController();
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // The gear: the settings as a sheet.
    void showSettings();
    void settingsViewControllerDidClose(SettingsViewController& controller) override;

private:
    // On the navigation bar when the menu has one, else on the menu's top.
    std::shared_ptr<UIButton> settingsButton_;
    std::shared_ptr<UIBarButtonItem> settingsItem_;
};
