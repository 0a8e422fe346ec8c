#include "documents/MenuViewController.h"

#include "UIKit/UIColor.h"

MenuViewController::MenuViewController() { setTitle("Menu"); }

void MenuViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    view()->setBackgroundColor(UIColor::whiteColor());
}
