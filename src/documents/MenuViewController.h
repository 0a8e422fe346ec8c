#pragma once
// The side menu, behind the front container. For now a titled screen that hears the root
// container's changes.

#include "Reveal/RevealViewController.h"
#include "UIKit/UIViewController.h"

class MenuViewController : public UIViewController, public RevealViewControllerDelegate {
public:
    MenuViewController();
    void viewDidLoad() override;
};
