#pragma once
// What every screen shares: the way to the app's side-menu container, the menu button, a popover
// slot, the modal test and a dismissal that always completes.
//
// The container belongs to the application delegate, which this library does not know: start-up
// sets the two hooks below (the container, and what makes a container show its side menu).

#include <functional>
#include <memory>

#include "UIKit/UIPopoverController.h"
#include "UIKit/UIViewController.h"
#include "UIKit/UIWindow.h"

namespace UIViewControllerFV {

// The app's side-menu container (AppDelegate::revealController); set at start-up.
inline std::function<std::shared_ptr<UIViewController>()> revealControllerProvider;
// Given a controller, shows its side menu and answers true when it is a side-menu container;
// answers false for any other controller. Set at start-up.
inline std::function<bool(UIViewController& candidate)> revealToggleHandler;
// The app's window (the application delegate's); set at start-up. Without it, the key window.
inline std::function<std::shared_ptr<UIWindow>()> applicationWindowProvider;

// The app's side-menu container, or null before start-up set it.
std::shared_ptr<UIViewController> revealController();
// The app delegate's window, else the key window.
std::shared_ptr<UIWindow> applicationWindow();

// The popover kept for the controller under "kFVPopoverController".
std::shared_ptr<UIPopoverController> fvPopoverController(const UIViewController& controller);
void setFvPopoverController(UIViewController& controller, std::shared_ptr<UIPopoverController> popover);

// Presented by itself or as the root of a presented navigation controller; also true for a
// controller neither presented nor in a navigation controller.
bool isModal(const UIViewController& controller);

// The "menu" button on the left of the navigation item (not for modal screens, nor for table
// screens that are not main screens).
void setupRevealToggle(UIViewController& controller);
// The side-menu container that holds the controller (it, else the nearest parent that is one)
// shows its side menu.
void revealToggle(UIViewController& controller);

// Dismisses what the controller presents and then runs the completion; with nothing presented,
// runs it before returning. Runs it exactly once either way. The completion must be given.
void dismissViewControllerAnimatedAlwaysCompletion(UIViewController& controller, bool animated,
                                                   std::function<void()> completion);

}  // namespace UIViewControllerFV
