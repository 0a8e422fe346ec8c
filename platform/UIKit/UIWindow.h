#pragma once
// A window: the top of a view tree, with a root controller, a level, and the key window among the
// visible ones. Windows are hidden when made; showing one (makeKeyAndVisible, setHidden(false))
// brings its root controller on screen. The visible windows, lowest level first, are what the app
// shows; a touch goes to the highest window whose hit test finds a view.
//
// Orientation: a window is shown in the interface orientation of the screen. When the device
// turns, the interface follows if the controller that rules it allows: the top controller of the
// key window (its root, or the controller presented over it full screen) must answer true to
// shouldAutorotate and list the orientation in supportedInterfaceOrientations. The visible
// windows' root controllers (and through them their children and presented controllers) hear
// willRotate…, then the screen-sized windows take the turned bounds (portrait and landscape swap
// width and height) and are laid out inside the rotation's animation, where willAnimateRotation…
// is sent; didRotate… follows once the animation has played on the dispatch clock. A hidden
// window takes the orientation when it is shown. A controller presented over the key window's
// top that cannot be shown the way the interface is turns it (to its preferred orientation), and
// its dismissal turns the interface back to the device when the uncovered controller allows.

#include <memory>
#include <vector>

#include "UIKit/UIInterfaceOrientation.h"
#include "UIKit/UIView.h"

class UIViewController;

using UIWindowLevel = CGFloat;
inline constexpr UIWindowLevel UIWindowLevelNormal = 0;
inline constexpr UIWindowLevel UIWindowLevelStatusBar = 1000;
inline constexpr UIWindowLevel UIWindowLevelAlert = 2000;

class UIWindow : public UIView {
public:
    // The size of the main screen.
    UIWindow();
    explicit UIWindow(CGRect frame);
    ~UIWindow() override;

    std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
    void setRootViewController(const std::shared_ptr<UIViewController>& controller);
    UIWindowLevel windowLevel() const { return windowLevel_; }
    void setWindowLevel(UIWindowLevel level) { windowLevel_ = level; }

    void makeKeyWindow();
    void makeKeyAndVisible();
    bool isKeyWindow() const;
    virtual void becomeKeyWindow() {}
    virtual void resignKeyWindow() {}
    void setHidden(bool hidden) override;

    static std::shared_ptr<UIWindow> keyWindow();
    // The visible windows, lowest level first (windows of one level in the order they were shown).
    static std::vector<std::shared_ptr<UIWindow>> windows();
    // The view that a touch at the screen point reaches: the highest visible window whose hit test
    // finds one.
    static UIViewPtr viewAtScreenPoint(CGPoint point);

    UIInterfaceOrientation interfaceOrientation() const { return interfaceOrientation_; }
    // The system turns the interface for a device held that way; false when it stays as it is (the
    // same orientation, face up or down, or refused by the ruling controller).
    static bool rotateInterfaceToDeviceOrientation(UIDeviceOrientation orientation);
    // The controller that rules the interface orientation: the key window's root, or the
    // controller presented over it that takes over (not a tablet's sheet or popover).
    static std::shared_ptr<UIViewController> orientationRulingController();
    // A controller comes to rule the orientation (presented, or uncovered by a dismissal): the
    // interface turns to the device when the ruler allows that, else to the ruler's preferred
    // orientation when it does not support the present one.
    static void settleInterfaceOrientationFor(const std::shared_ptr<UIViewController>& ruler);
    // A quarter turn takes 0.4 s, a half turn twice that, as on the platform.
    static double rotationDuration(UIInterfaceOrientation from, UIInterfaceOrientation to);

private:
    friend class UIView;
    void scheduleLayoutPass();
    void showRootController(bool appearing);
    static void rotateInterfaceTo(UIInterfaceOrientation orientation);
    // The controllers of the visible windows that hear a rotation, roots first.
    static std::vector<std::shared_ptr<UIViewController>> rotationReceivers();
    // Takes the screen's orientation: a window that filled the screen fills it turned.
    void adoptScreenOrientation(CGRect oldScreenBounds);

    std::shared_ptr<UIViewController> rootViewController_;
    UIWindowLevel windowLevel_ = UIWindowLevelNormal;
    bool layoutPassScheduled_ = false;
    unsigned long shownOrder_ = 0;
    UIInterfaceOrientation interfaceOrientation_;
};
